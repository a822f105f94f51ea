// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The results dialog that ends a run: every entry of the run's results map
// with its match context.

#include <string>

namespace lexavo {
class ResultMap;
}

namespace lexavo::app {

// Opens the results dialog of a run that searched for `search_string`, as a
// window of the main window, listing one consistent copy of `resultdic`. Any
// thread: each step of the building is one operation on the main thread,
// issued in order, so a failure (the main window gone, the dialog closed
// meanwhile) ends the building at that step and reaches the caller; what was
// built stays on screen. The dialog then lives on its own until it is closed.
void show_results_dialog(const std::string& search_string, const lexavo::ResultMap& resultdic);

}  // namespace lexavo::app
