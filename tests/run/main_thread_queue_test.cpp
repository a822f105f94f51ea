// SPDX-License-Identifier: AGPL-3.0-or-later
#include "main_thread_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace lexavo {
namespace {

using namespace std::chrono_literals;

// Stands in for the event loop: wake() posts a "drain" the way the GUI posts
// an event, and pump() on the main thread runs those drains.
class FakeLoop {
public:
    FakeLoop() : queue([this] { wake(); }) {}

    // Drains on every wake until `done` holds; fails the test after 20 s.
    template <class Done>
    void pump(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!done()) {
            {
                std::unique_lock lock(mutex_);
                cv_.wait_for(lock, 10ms, [this] { return wakes_ > 0; });
                wakes_ = 0;
            }
            queue.drain();
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the loop never finished";
        }
    }

    void end() {
        loop_ended = true;
        queue.end();
    }
    int wakes_after_end() const { return wakes_after_end_; }
    int wakes() const { return total_wakes_; }

    MainThreadQueue queue;

private:
    // Runs under the queue's lock, so it must not call back into the queue.
    void wake() {
        if (loop_ended) ++wakes_after_end_;
        ++total_wakes_;
        std::lock_guard lock(mutex_);
        ++wakes_;
        cv_.notify_one();
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    int wakes_ = 0;
    std::atomic<bool> loop_ended = false;
    std::atomic<int> wakes_after_end_ = 0;
    std::atomic<int> total_wakes_ = 0;
};

TEST(MainThreadQueueConcurrency, KeepsEachThreadsOrderAndRunsOnTheMainThread) {
    constexpr int threads = 16;
    constexpr int per_thread = 300;
    FakeLoop loop;
    const auto main_id = std::this_thread::get_id();
    // Touched only by operations, so only by the main thread: no lock.
    std::vector<std::pair<int, int>> ran;
    int off_main = 0;
    std::atomic<int> finished = 0;
    std::vector<std::thread> issuers;
    for (int t = 0; t < threads; ++t) {
        issuers.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i) {
                loop.queue.call([&, t, i] {
                    ran.emplace_back(t, i);
                    if (std::this_thread::get_id() != main_id) ++off_main;
                });
            }
            ++finished;
        });
    }
    loop.pump([&] { return finished == threads; });
    for (auto& issuer : issuers) issuer.join();

    EXPECT_EQ(off_main, 0);
    ASSERT_EQ(ran.size(), std::size_t{threads * per_thread});
    std::vector<int> next(threads, 0);
    for (const auto& [t, i] : ran) {
        ASSERT_EQ(i, next[t]) << "thread " << t << " out of order";
        ++next[t];
    }
}

TEST(MainThreadQueueConcurrency, CarriesTheFailureBackToTheIssuer) {
    FakeLoop loop;
    std::string caught;
    bool try_ok = true;
    bool try_failed = false;
    int after = 0;
    std::atomic<bool> finished = false;
    std::thread issuer([&] {
        try {
            loop.queue.call([] { throw std::invalid_argument("widget gone"); });
        } catch (const std::invalid_argument& e) {
            caught = e.what();
        }
        try_ok = loop.queue.try_call([] {});
        try_failed = !loop.queue.try_call([] { throw 42; });
        // A failure does not spoil the thread's later operations.
        loop.queue.call([&] { after = 1; });
        finished = true;
    });
    loop.pump([&] { return finished.load(); });
    issuer.join();
    EXPECT_EQ(caught, "widget gone");
    EXPECT_TRUE(try_ok);
    EXPECT_TRUE(try_failed);
    EXPECT_EQ(after, 1);
}

TEST(MainThreadQueueConcurrency, RunsAtOnceOnTheMainThreadEvenAfterTheEnd) {
    int wakes = 0;
    MainThreadQueue queue([&] { ++wakes; });
    int ran = 0;
    queue.call([&] { ++ran; });
    queue.end();
    queue.call([&] { ++ran; });
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(wakes, 0);
    EXPECT_THROW(queue.call([] { throw std::runtime_error("x"); }), std::runtime_error);
    EXPECT_FALSE(queue.try_call([] { throw std::runtime_error("x"); }));
}

TEST(MainThreadQueueConcurrency, EndFailsWaitingOperationsAndLaterOnes) {
    constexpr int threads = 8;
    FakeLoop loop;
    std::atomic<int> waiting = 0;
    std::atomic<int> ended_failures = 0;
    int ran = 0;
    std::vector<std::future<void>> issuers;
    for (int t = 0; t < threads; ++t) {
        issuers.push_back(std::async(std::launch::async, [&] {
            ++waiting;
            try {
                loop.queue.call([&] { ++ran; });
            } catch (const MainThreadEnded&) {
                ++ended_failures;
            }
        }));
    }
    // The main thread never drains, as when its loop has returned. Every
    // issuer must be waiting at once: none holds a lock that keeps the others out.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (waiting < threads && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(20ms);
    loop.end();
    for (auto& issuer : issuers) {
        ASSERT_EQ(issuer.wait_for(20s), std::future_status::ready) << "an issuer hangs";
    }
    EXPECT_EQ(ended_failures, threads);
    EXPECT_EQ(ran, 0);

    auto late = std::async(std::launch::async, [&] { return loop.queue.try_call([&] { ++ran; }); });
    ASSERT_EQ(late.wait_for(20s), std::future_status::ready);
    EXPECT_FALSE(late.get());
    EXPECT_EQ(loop.queue.drain(), 0u);
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(loop.wakes_after_end(), 0);
}

TEST(MainThreadQueueConcurrency, NestedDrainInsideAnOperationRunsTheOthers) {
    // An operation that processes pending events (as the progress log does)
    // runs other threads' operations inside it without deadlock.
    FakeLoop loop;
    std::atomic<bool> second_waiting = false;
    std::vector<int> order;
    std::atomic<int> finished = 0;
    std::thread second;
    std::thread first([&] {
        loop.queue.call([&] {
            order.push_back(1);
            second = std::thread([&] {
                second_waiting = true;
                loop.queue.call([&] { order.push_back(2); });
                ++finished;
            });
            while (order.size() < 2) {
                if (second_waiting) loop.queue.drain();
                std::this_thread::yield();
            }
            order.push_back(3);
        });
        ++finished;
    });
    loop.pump([&] { return finished == 2; });
    first.join();
    second.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// One thread's operations, one after another, each waited for: the main
// thread, having run one, finds the next without being woken for it.
TEST(MainThreadQueueConcurrency, BackToBackOperationsNeedFewWakes) {
    constexpr int operations = 400;
    FakeLoop loop;
    int ran = 0;
    std::atomic<bool> finished = false;
    std::thread issuer([&] {
        for (int i = 0; i < operations; ++i) loop.queue.call([&] { ++ran; });
        finished = true;
    });
    loop.pump([&] { return finished.load(); });
    issuer.join();
    EXPECT_EQ(ran, operations);
    EXPECT_LT(loop.wakes(), operations / 2);
}

// However fast operations keep coming, a drain returns, so that the main
// thread serves its timers, redraws and input in between; nothing is lost.
TEST(MainThreadQueueConcurrency, ADrainEndsWhileOperationsKeepComing) {
    FakeLoop loop;
    std::atomic<bool> stop = false;
    std::atomic<int> issued = 0;
    int ran = 0;
    std::vector<std::thread> issuers;
    for (int t = 0; t < 4; ++t) {
        issuers.emplace_back([&] {
            while (!stop) {
                ++issued;
                loop.queue.call([&] { ++ran; });
            }
        });
    }
    // The first drain that finds work keeps finding more, but it ends.
    while (loop.queue.drain() == 0) std::this_thread::yield();
    stop = true;
    loop.pump([&] { return ran == issued; });
    for (auto& issuer : issuers) issuer.join();
    EXPECT_EQ(ran, issued);
}

}  // namespace
}  // namespace lexavo
