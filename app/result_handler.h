// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The controller of one search run: its progress log, the completion handler
// of every pooled search, the count of finished files, and the results dialog
// at the end.

#include <QPointer>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "lexavo/result_map.h"
#include "lexavo/search.h"
#include "progress_bar.h"
#include "progress_window.h"
#include "result_queue.h"

class QPlainTextEdit;

namespace lexavo::app {

// One per run, shared (std::shared_ptr) by the main thread, the run's worker
// thread and its pool threads. Every widget operation it issues runs on the
// main thread through run_on_main_thread(), in the order its thread issued it.
class ResultHandler {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // Main thread only. Opens the run's progress window as a child of the
    // main window. `progress_bar` is the main window's bar, whose maximum the
    // run has already set to `total_files`; `resultdic` is the map the
    // searches write, not a copy. A failure to build the window reaches the
    // caller.
    ResultHandler(std::shared_ptr<ResultQueue> result_queue, ProgressBar* progress_bar,
                  int total_files, std::string search_string, lexavo::ResultMap& resultdic);

    ResultHandler(const ResultHandler&) = delete;
    ResultHandler& operator=(const ResultHandler&) = delete;

    // Any thread. Appends "[HH:MM:SS] " + message + line feed to the progress
    // log, the time taken on the calling thread, and scrolls to it, then has
    // the main thread process its pending events. Never fails: a closed
    // progress window, or an event loop that has ended, drops the line.
    void log_debug(const std::string& message);

    // The completion handler of one pooled search, whose outcome `future`
    // holds (get() does not wait). A path is queued, then logged as a match;
    // an error text is queued, then logged behind "  ✗ "; a failure becomes
    // "Error: " + its message, queued and logged the same way; no result
    // queues and logs nothing. Then the file is counted. The outcome's line,
    // the bar and the progress line reach the windows as one operation of the
    // main thread. A failure of the counting reaches the caller, with the
    // file counted.
    void callback(const std::shared_future<lexavo::SearchResult>& future);

    // Count one finished .doc / .ppt file: the counting step, after the log
    // line of the file's outcome when there is one, in one operation of the
    // main thread as for callback(). A failure (the main window gone) reaches
    // the caller, with the file counted.
    void doc_file_completed(const std::optional<std::string>& outcome_message = std::nullopt);
    void ppt_file_completed(const std::optional<std::string>& outcome_message = std::nullopt);

    // Closes the progress window (a failure to do so is ignored) and opens
    // the results dialog over `resultdic`. Called once, by the counting step
    // that counted the run's last file, on its thread; any failure after the
    // first step reaches the caller.
    void show_completion_dialog();

    // Where log_debug takes the time from; the system clock unless a test
    // sets another. Set it before the handler is shared with other threads.
    void set_clock(Clock clock) { clock_ = std::move(clock); }

    // The run's state. Any thread: the queue, the total, the count, the
    // search string and the map.
    [[nodiscard]] const std::shared_ptr<ResultQueue>& result_queue() const { return result_queue_; }
    [[nodiscard]] int total_files() const { return total_files_; }
    // The files counted so far.
    [[nodiscard]] int processed_files() const { return processed_files_.load(); }
    [[nodiscard]] const std::string& search_string() const { return search_string_; }
    [[nodiscard]] lexavo::ResultMap& resultdic() const { return resultdic_; }
    // The widgets, for the main thread only; null once they are gone. The
    // log holds every line logged so far.
    [[nodiscard]] ProgressBar* progress_bar() const { return progress_bar_.data(); }
    [[nodiscard]] ProgressWindow* debug_window() const { return debug_window_.data(); }
    [[nodiscard]] QPlainTextEdit* debug_text() const;

private:
    // "[HH:MM:SS] " + message + line feed, the time taken now on this thread.
    [[nodiscard]] std::string stamped(const std::string& message) const;

    // Main thread: appends `lines` to the log unless the progress window is
    // gone or hidden, and says whether it did; lines handed over by another
    // thread go in within 16 ms. Never fails.
    bool append_to_log(const std::string& lines, bool handed_over) noexcept;

    // Adds 1 to the count and compares it with the total in one atomic step;
    // then, in one operation of the main thread, logs the outcome's line if
    // there is one, shows n on the bar and logs the progress line; and opens
    // the results dialog when n is the total.
    void count_file(const std::optional<std::string>& outcome_message);

    const std::shared_ptr<ResultQueue> result_queue_;
    const QPointer<ProgressBar> progress_bar_;
    const int total_files_;
    std::atomic<int> processed_files_{0};
    const std::string search_string_;
    lexavo::ResultMap& resultdic_;
    QPointer<ProgressWindow> debug_window_;
    Clock clock_ = [] { return std::chrono::system_clock::now(); };
};

}  // namespace lexavo::app
