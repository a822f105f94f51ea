// SPDX-License-Identifier: AGPL-3.0-or-later
// The run's controller: progress window, progress log, completion handler
// and counting.

#include "result_handler.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QString>
#include <QTextCursor>
#include <QVBoxLayout>
#include <QWidget>
#include <exception>
#include <stdexcept>
#include <utility>

#include "context_menu.h"
#include "guarded.h"
#include "main_thread.h"
#include "main_window.h"
#include "progress_text.h"
#include "text_area.h"
#include "theme.h"
#include "throttled_window.h"
#include "window_font.h"

namespace lexavo::app {
namespace {

constexpr int window_x = 200;
constexpr int window_y = 200;
constexpr int window_width = 700;
constexpr int window_height = 500;
constexpr int log_columns = 80;
constexpr int log_lines = 22;
constexpr int label_pady = 5;
constexpr int log_padx = 10;
constexpr int log_pady = 5;
constexpr int buttons_pady = 5;
constexpr int button_padx = 5;
// At most one redraw of the progress window per frame of a 60 Hz screen.
constexpr std::chrono::milliseconds redraw_interval{16};

const std::string match_prefix = "  ✓ Найдено совпадение в: ";
const std::string failure_prefix = "  ✗ ";

}  // namespace

ResultHandler::ResultHandler(std::shared_ptr<ResultQueue> result_queue, QProgressBar* progress_bar,
                             int total_files, std::string search_string,
                             lexavo::ResultMap& resultdic)
    : result_queue(std::move(result_queue)),
      progress_bar(progress_bar),
      total_files(total_files),
      processed_files(0),
      search_string(std::move(search_string)),
      resultdic(resultdic) {
    // The worker thread hands over the log lines of one file after another,
    // each waiting for the main thread: a redraw per line would set the pace
    // of the whole run, so the window redraws at most once per interval.
    auto* window =
        new ThrottledWindow(root, Qt::Window | Qt::WindowStaysOnTopHint, redraw_interval);
    debug_window = window;
    window->setObjectName(QStringLiteral("debug_window"));
    // Closing it, by its close box or its button, destroys it.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("Прогресс поиска - Lexavo"));
    window->resize(window_width, window_height);
    window->move(window_x, window_y);

    auto* column = new QVBoxLayout(window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* title_label = new QLabel(QStringLiteral("Прогресс поиска"), window);
    title_label->setObjectName(QStringLiteral("title_label"));
    title_label->setFont(window_font("Arial", 12, true));
    column->addSpacing(label_pady);
    column->addWidget(title_label, 0, Qt::AlignHCenter);
    column->addSpacing(label_pady);

    auto* text = new PlainTextArea(log_columns, log_lines, window);
    debug_text = text;
    text->setObjectName(QStringLiteral("debug_text"));
    text->setFont(window_font("Consolas", 9, false));
    auto* text_row = new QHBoxLayout;
    text_row->setContentsMargins(log_padx, log_pady, log_padx, log_pady);
    text_row->addWidget(text);
    column->addLayout(text_row, 1);
    bind_right_click_menu(text);

    auto* button_frame = new QWidget(window);
    button_frame->setObjectName(QStringLiteral("button_frame"));
    auto* row = new QHBoxLayout(button_frame);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    column->addSpacing(buttons_pady);
    column->addWidget(button_frame, 0, Qt::AlignHCenter);
    column->addSpacing(buttons_pady);

    auto* close_button = new QPushButton(QStringLiteral("Закрыть окно"), button_frame);
    close_button->setObjectName(QStringLiteral("close_button"));
    close_button->setAutoDefault(false);
    set_color_role(close_button, ColorRole::danger);
    QObject::connect(
        close_button, &QPushButton::clicked, window,
        guarded("progress window's close button", [window](bool) { window->close(); }));
    row->addSpacing(button_padx);
    row->addWidget(close_button);
    row->addSpacing(button_padx);

    auto* clear_button = new QPushButton(QStringLiteral("Очистить журнал"), button_frame);
    clear_button->setObjectName(QStringLiteral("clear_button"));
    clear_button->setAutoDefault(false);
    QObject::connect(clear_button, &QPushButton::clicked, window,
                     guarded("progress window's clear button", [text](bool) { text->clear(); }));
    row->addSpacing(button_padx);
    row->addWidget(clear_button);
    row->addSpacing(button_padx);

    window->show();
}

void ResultHandler::log_debug(const std::string& message) {
    try {
        const std::string line = progress_log_line(local_time_stamp(clock_()), message);
        const bool handed_over = !is_main_thread();
        run_on_main_thread([this, &line, handed_over] {
            QPlainTextEdit* text = debug_text.data();
            if (text == nullptr || debug_window.isNull() || debug_window->isHidden()) return;
            QTextCursor end(text->document());
            end.movePosition(QTextCursor::End);
            end.insertText(QString::fromStdString(line));
            // Lay the new text out now, so the scroll range already covers it.
            (void)text->document()->size();
            QScrollBar* bar = text->verticalScrollBar();
            bar->setValue(bar->maximum());
            // Called on the main thread, the pending events (button commands,
            // the result poller, other threads' operations) run before the
            // call returns. A line handed over by another thread is already
            // being run by the event loop, which serves the rest as soon as
            // the waiting operations are done.
            if (!handed_over) QCoreApplication::processEvents();
        });
    } catch (...) {
        // The log must never stop the run.
    }
}

void ResultHandler::callback(const std::shared_future<lexavo::SearchResult>& future) {
    try {
        const lexavo::SearchResult& result = future.get();
        if (result && !result->text.empty()) {
            result_queue->put(result->text);
            // An error text must never read as a match.
            log_debug((result->is_error() ? failure_prefix : match_prefix) + result->text);
        }
    } catch (...) {
        std::string error_msg = "Error: ";
        try {
            throw;
        } catch (const std::exception& e) {
            error_msg += e.what();
        } catch (...) {
            // A failure without a message.
        }
        result_queue->put(error_msg);
        log_debug(failure_prefix + error_msg);
    }
    count_file();
}

void ResultHandler::doc_file_completed() { count_file(); }

void ResultHandler::ppt_file_completed() { count_file(); }

void ResultHandler::count_file() {
    const int n = processed_files.fetch_add(1) + 1;
    const bool last = n == total_files;
    run_on_main_thread([this, n] {
        QProgressBar* bar = progress_bar.data();
        if (bar == nullptr) throw std::runtime_error("the progress bar no longer exists");
        // The main window's bar keeps the run's value even where an
        // overlapping run has set a smaller maximum.
        if (bar == app::progress_bar) {
            set_progress_value(n);
        } else {
            bar->setValue(n);
        }
    });
    log_debug(progress_line(n, total_files));
    if (last) show_completion_dialog();
}

}  // namespace lexavo::app
