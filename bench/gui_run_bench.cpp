// SPDX-License-Identifier: AGPL-3.0-or-later
// lexavo-gui-bench: one whole run of the program as a user starts it: the
// main window, the two entries filled in, the search button pressed, timed
// until the results dialog is complete. Measures what the windows cost a
// run (progress log, progress bar, result area), which lexavo-bench leaves
// out, and how long the results dialog takes once the last file is counted
// (the moment the main window's bar reaches its maximum).
//
//   lexavo-gui-bench [--files N] [--search WORDS] [FOLDER]
//
// Without FOLDER the files go into a fresh temporary folder, removed at the
// end. A FOLDER that does not exist yet is made and filled (and kept, so that
// repeated runs search the same files); an existing one is searched as it
// is. The files are N (default 5000) small .txt files, one in ten holding
// "needle", the search words unless --search gives others. Run it headless
// with QT_QPA_PLATFORM=offscreen, or under Xvfb to include real drawing.

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "dpi.h"
#include "main_window.h"
#include "program.h"
#include "progress_bar.h"

namespace fs = std::filesystem;
namespace app = lexavo::app;

namespace {

constexpr const char default_search_words[] = "needle";
const QString results_title = QStringLiteral("Результаты поиска - Lexavo");
const QString close_results_text = QStringLiteral("Закрыть результаты");

void fill_folder(const fs::path& folder, int files) {
    fs::create_directories(folder);
    for (int i = 0; i < files; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "file_%05d.txt", i);
        std::ofstream out(folder / name, std::ios::binary);
        out << "Line one of file " << i << ".\nSome ordinary words fill the second line.\n";
        if (i % 10 == 0) out << "Here is the Needle of this file.\n";
    }
}

// The results dialog once it is complete (its close button, added after the
// listing, is there), or null.
QWidget* complete_results_dialog() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || w->windowTitle() != results_title) continue;
        for (auto* button : w->findChildren<QPushButton*>()) {
            if (button->text() == close_results_text) return w;
        }
    }
    return nullptr;
}

// The number of files with a match that the dialog states: the run's own
// results map is gone with the run.
std::size_t stated_matches(const QWidget* dialog) {
    const auto* stats = dialog->findChild<QLabel*>(QStringLiteral("stats_label"));
    if (stats == nullptr) return 0;
    return stats->text().section(QLatin1Char(' '), -1).toULongLong();
}

int usage() {
    std::fprintf(stderr, "usage: lexavo-gui-bench [--files N] [--search WORDS] [FOLDER]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int files = 5000;
    std::string search_words = default_search_words;
    std::string folder_arg;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--files" && i + 1 < argc) {
            files = std::atoi(argv[++i]);
            if (files <= 0) return usage();
        } else if (arg == "--search" && i + 1 < argc) {
            search_words = argv[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            return usage();
        } else if (folder_arg.empty()) {
            folder_arg = arg;
        } else {
            return usage();
        }
    }

    fs::path folder;
    bool remove_folder = false;
    if (folder_arg.empty()) {
        folder = fs::temp_directory_path() /
                 ("lexavo-gui-bench-" + std::to_string(QCoreApplication::applicationPid()));
        remove_folder = true;
        fill_folder(folder, files);
    } else {
        folder = folder_arg;
        if (!fs::exists(folder)) fill_folder(folder, files);
    }

    std::size_t searched = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) ++searched;
    }

    app::use_screen_pixels();
    QApplication application(argc, argv);

    QElapsedTimer clock;
    qint64 elapsed_ms = -1;
    std::size_t matches = 0;
    qint64 last_count_ms = -1;
    QTimer::singleShot(0, [&] {
        app::MainWindow* window = app::root();
        window->entry_directory()->setText(QString::fromStdString(folder.string()));
        window->entry_search_string()->setText(QString::fromStdString(search_words));
        // The bar reaches its maximum when the run's last file is counted.
        QProgressBar* bar = window->progress_bar();
        QObject::connect(bar, &QProgressBar::valueChanged, [&, bar](int value) {
            if (last_count_ms < 0 && clock.isValid() && value > 0 && value == bar->maximum())
                last_count_ms = clock.elapsed();
        });
        clock.start();
        window->findChild<QPushButton*>(QStringLiteral("button_search"))->click();
    });
    // A light poll: a filter on every event would itself slow the main thread.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (elapsed_ms >= 0 || !clock.isValid()) return;
        if (QWidget* dialog = complete_results_dialog()) {
            elapsed_ms = clock.elapsed();
            matches = stated_matches(dialog);
            // The run's worker thread may still be logging its last lines.
            QTimer::singleShot(200, [] {
                if (app::MainWindow* window = app::root()) window->close();
            });
        }
    });
    poll.start(5);

    const int status = app::run_program(application);
    std::error_code ignored;
    if (remove_folder) fs::remove_all(folder, ignored);
    if (status != 0 || elapsed_ms < 0) {
        std::fprintf(stderr, "lexavo-gui-bench: the run did not reach the results dialog\n");
        return 1;
    }

    const double seconds = static_cast<double>(elapsed_ms) / 1000.0;
    // -1 when the bar never showed the last count.
    const double after_last_count =
        last_count_ms < 0 ? -1.0 : static_cast<double>(elapsed_ms - last_count_ms) / 1000.0;
    std::printf(
        "files %zu  matches %zu  seconds %.3f  files/s %.0f  dialog_after_last_count %.3f\n",
        searched, matches, seconds, seconds > 0 ? static_cast<double>(searched) / seconds : 0.0,
        after_last_count);
    return 0;
}
