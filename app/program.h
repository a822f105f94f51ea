// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The program's life once its application object exists.

class QApplication;

namespace lexavo::app {

// Applies the theme, builds the main window and runs the event loop until
// the window is closed; then, with no window of the program left on screen,
// waits for the worker thread of every run still going. Returns 0. Throws
// on a start-up failure (the window icon does not decode), before the loop.
int run_program(QApplication& application);

}  // namespace lexavo::app
