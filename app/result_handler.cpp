// SPDX-License-Identifier: AGPL-3.0-or-later
// The run's controller: progress log, completion handler and counting.

#include "result_handler.h"

#include <QCoreApplication>
#include <QString>
#include <exception>
#include <stdexcept>
#include <utility>

#include "lexavo/failure.h"
#include "main_thread.h"
#include "main_window.h"
#include "progress_text.h"
#include "results_dialog.h"

namespace lexavo::app {

ResultHandler::ResultHandler(std::shared_ptr<ResultQueue> result_queue, ProgressBar* progress_bar,
                             int total_files, std::string search_string,
                             lexavo::ResultMap& resultdic)
    : result_queue_(std::move(result_queue)),
      progress_bar_(progress_bar),
      total_files_(total_files),
      search_string_(std::move(search_string)),
      resultdic_(resultdic) {
    auto* window = new ProgressWindow(root());
    debug_window_ = window;
    window->show();
}

QPlainTextEdit* ResultHandler::debug_text() const {
    ProgressWindow* window = debug_window_.data();
    return window != nullptr ? window->debug_text() : nullptr;
}

std::string ResultHandler::stamped(const std::string& message) const {
    return progress_log_line(local_time_stamp(clock_()), message);
}

bool ResultHandler::append_to_log(const std::string& lines, bool handed_over) noexcept {
    try {
        ProgressWindow* window = debug_window_.data();
        if (window == nullptr || window->isHidden() || lines.empty()) return false;
        if (handed_over) {
            window->append_lines_soon(QString::fromStdString(lines));
        } else {
            window->append_lines(QString::fromStdString(lines));
        }
        return true;
    } catch (...) {
        // The log must never stop the run.
        return false;
    }
}

void ResultHandler::log_debug(const std::string& message) {
    try {
        const std::string line = stamped(message);
        const bool handed_over = !is_main_thread();
        run_on_main_thread([this, &line, handed_over] {
            // Called on the main thread, the pending events (button commands,
            // the result poller, other threads' operations) run before the
            // call returns. A line handed over by another thread is already
            // being run by the event loop, which serves the rest as soon as
            // the waiting operations are done.
            if (append_to_log(line, handed_over) && !handed_over) {
                QCoreApplication::processEvents();
            }
        });
    } catch (...) {
        // The log must never stop the run.
    }
}

void ResultHandler::callback(const std::shared_future<lexavo::SearchResult>& future) {
    std::optional<std::string> outcome_message;
    try {
        const lexavo::SearchResult& result = future.get();
        if (result && !result->text.empty()) {
            result_queue_->put(result->text);
            // An error text must never read as a match.
            outcome_message = (result->is_error() ? failure_prefix : match_prefix) + result->text;
        }
    } catch (...) {
        // A failure without a message leaves the text at "Error: ".
        const std::string error_msg =
            "Error: " + failure_message(std::current_exception()).value_or("");
        result_queue_->put(error_msg);
        outcome_message = failure_prefix + error_msg;
    }
    count_file(outcome_message);
}

void ResultHandler::doc_file_completed(const std::optional<std::string>& outcome_message) {
    count_file(outcome_message);
}

void ResultHandler::ppt_file_completed(const std::optional<std::string>& outcome_message) {
    count_file(outcome_message);
}

void ResultHandler::count_file(const std::optional<std::string>& outcome_message) {
    // Each line is stamped when its step comes, as if logged on its own.
    std::string outcome_line;
    try {
        if (outcome_message) outcome_line = stamped(*outcome_message);
    } catch (...) {
        // The log must never stop the run.
    }
    const int n = processed_files_.fetch_add(1) + 1;
    const bool last = n == total_files_;
    std::string progress;
    try {
        progress = stamped(progress_line(n, total_files_));
    } catch (...) {
        // As above.
    }
    // One operation per file, not one per step: the main thread serves every
    // file of the run, and each hand-off costs it and the waiting thread a
    // wake-up. No redraw can come between the steps, so the bar is set first
    // and the two lines go in together.
    const bool handed_over = !is_main_thread();
    run_on_main_thread([&] {
        ProgressBar* bar = progress_bar_.data();
        if (bar == nullptr) {
            (void)append_to_log(outcome_line, handed_over);
            throw std::runtime_error("the progress bar no longer exists");
        }
        // The bar keeps the run's value even where an overlapping run has
        // set a smaller maximum.
        bar->set_value(n);
        if (append_to_log(outcome_line + progress, handed_over) && !handed_over) {
            QCoreApplication::processEvents();
        }
    });
    if (last) show_completion_dialog();
}

void ResultHandler::show_completion_dialog() {
    // The progress window goes first; it may be gone already.
    (void)try_run_on_main_thread([this] {
        if (ProgressWindow* window = debug_window_.data()) window->close();
    });
    show_results_dialog(search_string_, resultdic_);
}

}  // namespace lexavo::app
