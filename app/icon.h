// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The window icon, embedded in the program.

#include <string>

class QIcon;

namespace lexavo::app::icon {

// The icon as a Windows icon file, in standard base64 text without line breaks.
[[nodiscard]] std::string img();

}  // namespace lexavo::app::icon

namespace lexavo::app {

// Decodes base64 text of an icon file into an icon, without writing any file.
// Throws std::runtime_error when the text is not base64 or not an icon.
[[nodiscard]] QIcon decode_window_icon(const std::string& base64);

}  // namespace lexavo::app
