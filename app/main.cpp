// SPDX-License-Identifier: AGPL-3.0-or-later
// Lexavo's start-up: screen pixels, the application object, then the main
// window and its event loop. A start-up failure ends the process with 1.

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "dpi.h"
#include "guarded.h"
#include "program.h"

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
    qInstallMessageHandler(message_handler);
    try {
        lexavo::app::use_screen_pixels();
        QApplication application(argc, argv);
        return lexavo::app::run_program(application);
    } catch (...) {
        lexavo::app::report_failure("start-up failed", std::current_exception());
        return 1;
    }
}
