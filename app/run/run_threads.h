// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The worker threads of every run of the process, so that the program ends
// only after the last of them has ended.

#include <cstddef>
#include <thread>

namespace lexavo::app {

// Keeps `worker` (a joinable thread) until join_run_threads(). Thread-safe.
void register_run_thread(std::thread worker);

// Waits for every registered thread, also those registered while it waits,
// and forgets them. Call it from the main thread after the event loop.
void join_run_threads();

// The number of registered threads not yet joined, ended or not.
[[nodiscard]] std::size_t run_threads_to_join();

}  // namespace lexavo::app
