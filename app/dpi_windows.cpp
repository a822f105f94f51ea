// SPDX-License-Identifier: AGPL-3.0-or-later
// Screen pixels on Windows: the process is DPI-aware before any window
// exists, and Qt's own scaling is off.

#include <windows.h>

#include <cstdlib>

#include "dpi.h"

namespace lexavo::app {

void use_screen_pixels() {
    SetProcessDPIAware();
    // Read by Qt when the application object is created.
    _wputenv_s(L"QT_ENABLE_HIGHDPI_SCALING", L"0");
}

}  // namespace lexavo::app
