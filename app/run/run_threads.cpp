// SPDX-License-Identifier: AGPL-3.0-or-later
// The registry of the runs' worker threads.

#include "run_threads.h"

#include <mutex>
#include <utility>
#include <vector>

namespace lexavo::app {
namespace {

std::mutex threads_mutex;
std::vector<std::thread> threads;

}  // namespace

void register_run_thread(std::thread worker) {
    std::lock_guard lock(threads_mutex);
    threads.push_back(std::move(worker));
}

std::size_t run_threads_to_join() {
    std::lock_guard lock(threads_mutex);
    return threads.size();
}

void join_run_threads() {
    for (;;) {
        std::vector<std::thread> batch;
        {
            std::lock_guard lock(threads_mutex);
            batch.swap(threads);
        }
        if (batch.empty()) return;
        // Joined without the lock, so a thread that starts another run's
        // thread while it ends cannot deadlock against us.
        for (auto& t : batch) {
            if (t.joinable()) t.join();
        }
    }
}

}  // namespace lexavo::app
