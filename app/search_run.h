// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The search button's handler: one search run from the input check to the
// start of its worker thread, and the poller that brings the run's result
// lines into the result area.

#include <QString>
#include <atomic>
#include <functional>
#include <memory>

namespace lexavo {
class ResultQueue;
}

namespace lexavo::app {

// Calls start_search(). Runs on the main thread; failures that escape it are
// the caller's guard's.
void check_and_start_search();

// Clears the result area, checks the two entries (a warning when either is
// empty), makes the run's own results map, walks the folder, opens the run's
// progress window, logs the counts, starts the run's worker thread (joined at
// the end of the process) and its result poller, and returns. Main thread only. A failure
// at any step ends it there and reaches the caller; what was done stays done.
void start_search();

// What the input check shows: given the title and the message, a modal
// warning that returns once the user has closed it. By default the
// toolkit's warning message box over the main window. For tests; an empty
// function restores the default.
using InputWarning = std::function<void(const QString& title, const QString& message)>;
void set_input_warning(InputWarning warning);

// Makes a run's result poller and calls it once: each call moves every line
// on `result_queue`, oldest first and each with a line feed, to the end of
// `text_results`, and then arms a 100 ms timer on `root` for the next call.
// Once `run_ended` was set before a call's drain, that drain is its last.
// A failure inside a call ends that poller, reported on standard error.
// `after_drain`, for tests, runs after each drain, before the call decides
// whether to arm the next: the moment where the worker's last line and its
// end may slip in.
void start_result_poller(std::shared_ptr<ResultQueue> result_queue,
                         std::shared_ptr<const std::atomic<bool>> run_ended,
                         std::function<void()> after_drain = {});

}  // namespace lexavo::app
