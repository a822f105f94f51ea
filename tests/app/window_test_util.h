// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Set-up shared by the window tests: the program's own application set-up
// and its main window.

#include <QApplication>
#include <QtTest>
#include <utility>

#include "main_window.h"
#include "search_run.h"
#include "stderr_capture.h"
#include "theme.h"

namespace lexavo::testing {

// Sets the test's application up as the program sets up its own: the theme
// on every window, and only the main window's closing ends the event loop.
inline void use_program_setup() {
    app::apply_theme(*static_cast<QApplication*>(QCoreApplication::instance()));
    QApplication::setQuitOnLastWindowClosed(false);
}

// Builds a fresh main window whose search button runs `search_command` (the
// program's own unless a test gives another) and waits until it is on
// screen; false when it never appears.
inline bool open_main_window(app::SearchCommand search_command = app::check_and_start_search) {
    return QTest::qWaitForWindowExposed(app::build_main_window(std::move(search_command)));
}

}  // namespace lexavo::testing
