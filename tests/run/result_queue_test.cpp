// SPDX-License-Identifier: AGPL-3.0-or-later
#include "result_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace lexavo {
namespace {

// Checks that the queue gives lines back in the order they were put, first on one thread and then
// with eight producers against one consumer. try_take does not wait: an empty optional means that
// nothing was there at that moment, so the consumer has to poll.
TEST(ResultQueue, TakesInPutOrderAndNothingWhenEmpty) {
    ResultQueue queue;
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.try_take(), std::nullopt);
    queue.put("a");
    // An empty line is a real entry and must come back as "", distinct from the nullopt of an
    // empty queue.
    queue.put("");
    queue.put("c");
    EXPECT_FALSE(queue.empty());
    EXPECT_EQ(queue.try_take(), "a");
    EXPECT_EQ(queue.try_take(), "");
    EXPECT_EQ(queue.try_take(), "c");
    EXPECT_EQ(queue.try_take(), std::nullopt);
}

TEST(ResultQueueConcurrency, ManyProducersOneConsumerLoseNothing) {
    constexpr int producers = 8;
    constexpr int per_producer = 2000;
    ResultQueue queue;
    std::atomic<int> done = 0;
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back([&, p] {
            for (int i = 0; i < per_producer; ++i) {
                queue.put(std::to_string(p) + ":" + std::to_string(i));
            }
            ++done;
        });
    }
    // The consumer takes while the producers put, as the poller does.
    std::vector<int> next(producers, 0);
    int taken = 0;
    while (taken < producers * per_producer) {
        const auto line = queue.try_take();
        if (!line) {
            // A producer raises done only after its last put, so once all are done no line can
            // still arrive. A line put just after the failed take leaves the queue non-empty, and
            // the loop goes on.
            if (done == producers && queue.empty() && taken < producers * per_producer) {
                FAIL() << "lines lost: " << taken;
            }
            std::this_thread::yield();
            continue;
        }
        const auto colon = line->find(':');
        const int p = std::stoi(line->substr(0, colon));
        const int i = std::stoi(line->substr(colon + 1));
        // Producers may interleave, but each one's numbers must rise by one, so a gap or a repeat
        // fails as well.
        ASSERT_EQ(i, next[p]) << "producer " << p << " out of order";
        ++next[p];
        ++taken;
    }
    for (auto& t : threads) t.join();
    EXPECT_TRUE(queue.empty());
}

}  // namespace
}  // namespace lexavo
