// SPDX-License-Identifier: AGPL-3.0-or-later
// The default font on Windows: the system's own, left as it is.

#include "default_font.h"

namespace lexavo::app {

void use_default_font(QApplication&) {}

}  // namespace lexavo::app
