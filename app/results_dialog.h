// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// What the results dialog (ResultHandler::show_completion_dialog) leaves in
// its text area besides the text itself.

#include <QTextFormat>

namespace lexavo::app {

// Every piece of the results listing carries the name of its tag ("title",
// "highlight", "content", "separator" or "filepath") in this property of its
// character format, next to the tag's font and colours.
inline constexpr int text_tag_property = QTextFormat::UserProperty + 1;

}  // namespace lexavo::app
