// SPDX-License-Identifier: AGPL-3.0-or-later
// Screen pixels: nothing to declare here; the windowing system leaves the
// program's windows alone.

#include "dpi.h"

namespace lexavo::app {

void use_screen_pixels() {}

}  // namespace lexavo::app
