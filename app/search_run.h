#pragma once
// The search button's handler.

namespace lexavo::app {

// Checks the main window's input and starts one search run over the folder.
// Runs on the main thread; failures that escape it are the caller's guard's.
void check_and_start_search();

}  // namespace lexavo::app
