// Lexavo's start-up: the main window, the event loop, and the wait for every
// run still going once the window is closed.

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "dpi.h"
#include "guarded.h"
#include "main_thread.h"
#include "main_window.h"
#include "result_map.h"
#include "run_threads.h"
#include "theme.h"

namespace {

// Qt ends the process itself on a fatal error (no display, for instance),
// which would give another exit status: a start-up failure ends with 1.
void message_handler(QtMsgType type, const QMessageLogContext&, const QString& message) {
    const std::string text = message.toLocal8Bit().toStdString();
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "lexavo: start-up failed: %s\n", text.c_str());
        std::fflush(stderr);
        std::_Exit(1);
    }
    std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    namespace app = lexavo::app;
    qInstallMessageHandler(message_handler);
    try {
        // The results map is the engine's global: it exists, empty, already.
        lexavo::resultdic.clear();
        app::use_screen_pixels();
        QApplication application(argc, argv);
        // Before any run's thread exists; once the loop has ended, their GUI
        // work fails at once instead of waiting, so the join below ends.
        app::MainThreadHandoff handoff(application);
        // Only the main window ends the loop, also while one of its own
        // windows (a progress window) is still open.
        application.setQuitOnLastWindowClosed(false);
        app::apply_theme(application);
        QPointer<QWidget> window = app::build_main_window();
        application.exec();
        // A window deleted on close may still be pending: no window of the
        // program stays on screen while the runs end.
        delete window.data();
        app::join_run_threads();
        return 0;
    } catch (...) {
        app::report_failure("start-up failed", std::current_exception());
        return 1;
    }
}
