// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Screen pixels for every size and position of the program's windows.

namespace lexavo::app {

// Declares the process DPI-aware and turns Qt's own high-DPI scaling off, so
// the system does not stretch the windows and Qt does not scale them. Call
// before the application object is created. Does nothing where the system
// never stretches windows.
void use_screen_pixels();

}  // namespace lexavo::app
