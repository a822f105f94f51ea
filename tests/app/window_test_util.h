// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Set-up shared by the window tests.

#include <QApplication>
#include <QtTest>

#include "main_window.h"
#include "stderr_capture.h"
#include "theme.h"

namespace lexavo::testing {

// Sets the test's application up as the program sets up its own: the theme
// on every window, and only the main window's closing ends the event loop.
inline void use_program_setup() {
    app::apply_theme(*static_cast<QApplication*>(QCoreApplication::instance()));
    QApplication::setQuitOnLastWindowClosed(false);
}

// Builds the main window and waits until it is on screen.
inline bool open_main_window() {
    app::build_main_window();
    return QTest::qWaitForWindowExposed(app::root);
}

}  // namespace lexavo::testing
