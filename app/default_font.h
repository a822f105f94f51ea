// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The application's default font, the one every widget uses unless it asks
// for another.

class QApplication;

namespace lexavo::app {

// Windows keeps its own default font, the one the windows' fixed sizes suit.
// Elsewhere the usual default is wider (DejaVu Sans at 9 points makes the
// main window's one-line note 877 pixels wide, past the window's 800), so a
// font close to the Windows one in width, Liberation Sans at 9 points, takes
// its place. Call after the application object is created.
void use_default_font(QApplication& app);

}  // namespace lexavo::app
