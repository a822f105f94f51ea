// SPDX-License-Identifier: AGPL-3.0-or-later
// The registry of the runs' worker threads: main returns only after every
// one of them has ended.

#include "run_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace lexavo::app {
namespace {

// Checks that join_run_threads returns only after the registered threads have ended, even one
// registered during the join, and that it returns when there are none. The tests share one
// registry, so each ends by joining what it registered.
TEST(RunThreadsConcurrency, JoinWaitsForEveryRegisteredThread) {
    std::atomic<int> ended{0};
    for (int i = 0; i < 8; ++i) {
        register_run_thread(std::thread([&ended, i] {
            // Sleeps of 0, 5 and 10 ms make the threads end in another order than they were
            // registered.
            std::this_thread::sleep_for(std::chrono::milliseconds(5 * (i % 3)));
            ended.fetch_add(1);
        }));
    }
    join_run_threads();
    EXPECT_EQ(ended.load(), 8);
}

TEST(RunThreadsConcurrency, ThreadRegisteredWhileJoiningIsWaitedFor) {
    std::atomic<bool> late_ended{false};
    register_run_thread(std::thread([&late_ended] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Registered before the outer thread ends. A join that looked at the list only once would
        // return with late_ended still false.
        register_run_thread(std::thread([&late_ended] {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            late_ended = true;
        }));
    }));
    join_run_threads();
    EXPECT_TRUE(late_ended.load());
}

TEST(RunThreadsConcurrency, JoinWithNothingRegisteredReturns) {
    join_run_threads();
    join_run_threads();
}

}  // namespace
}  // namespace lexavo::app
