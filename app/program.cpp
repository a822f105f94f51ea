// SPDX-License-Identifier: AGPL-3.0-or-later
// The program from its main window to the end of its last run.

#include "program.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include "main_thread.h"
#include "main_window.h"
#include "run_threads.h"
#include "search_run.h"
#include "theme.h"

namespace lexavo::app {

int run_program(QApplication& application) {
    // Only the main window ends the loop, also while one of its own windows
    // (a progress window) is still open.
    application.setQuitOnLastWindowClosed(false);
    apply_theme(application);
    // Before any other thread exists: the runs' threads hand their window
    // work to this thread through it, until the loop ends.
    MainThreadHandoff handoff(application);
    QPointer<QWidget> window = build_main_window(check_and_start_search);
    QApplication::exec();
    // A window deleted on close may still be pending: no window of the
    // program stays on screen while the runs end.
    delete window.data();
    join_run_threads();
    return 0;
}

}  // namespace lexavo::app
