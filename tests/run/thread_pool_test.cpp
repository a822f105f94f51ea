// SPDX-License-Identifier: AGPL-3.0-or-later
#include "thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "main_thread_ended.h"
#include "memory_budget.h"

namespace lexavo {
namespace {

using namespace std::chrono_literals;

// Holds pieces of work until the test opens it.
class Gate {
public:
    void wait() {
        std::unique_lock lock(mutex_);
        // The condition lets a thread that arrives after the opening pass at once, and sends one
        // woken without cause back to sleep.
        open_cv_.wait(lock, [&] { return open_; });
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            // Set under the lock, so the change cannot fall between a waiter's check and its
            // sleep, where the notification would be lost.
            open_ = true;
        }
        // Several pieces may be held at the same gate, so all of them are woken. The gate does not
        // close again.
        open_cv_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable open_cv_;
    bool open_ = false;
};

// A log that several threads append to.
class Events {
public:
    void add(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    // A copy taken under the lock, so a test can sort or index it while pool threads go on adding.
    std::vector<std::string> get() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // Goes through get() and so takes the lock, which makes it fit for polling.
    std::size_t size() const { return get().size(); }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

// For states that nothing announces, such as a thread becoming idle. It polls about every
// millisecond, 2000 times, so a true condition returns early and a false one costs at least two
// seconds. The condition runs many times and should only look.
template <typename Pred>
bool eventually(Pred pred) {
    for (int i = 0; i < 2000; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return pred();
}

// Given more work than it can run at once, a pool of the default size runs
// min(32, processors + 4) pieces side by side, each on a thread of its own,
// and starts no thread beyond them for the rest.
TEST(ThreadPoolConcurrency, DefaultSizeIsTheThreadsSeenUnderLoad) {
    // hardware_concurrency may return 0 when the number is unknown; that is taken as one
    // processor, which gives 5 threads. 8 processors give 12, and 64 reach the cap of 32.
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t expected = std::min<std::size_t>(32, processors + 4);
    ThreadPool<int> pool;
    Gate gate;
    std::atomic<std::size_t> running = 0;
    std::mutex mutex;
    std::set<std::thread::id> threads;
    // Twice as many pieces as threads: the first half fills every thread, the rest has to wait
    // behind it.
    for (std::size_t i = 0; i < 2 * expected; ++i) {
        (void)pool.submit([&] {
            {
                std::lock_guard lock(mutex);
                threads.insert(std::this_thread::get_id());
            }
            // Not lowered again, so it shows the held pieces while the gate is shut and the total
            // once the pool has ended.
            ++running;
            gate.wait();
            return 0;
        });
    }
    ASSERT_TRUE(eventually([&] { return running == expected; }));
    EXPECT_EQ(pool.thread_count(), expected);
    gate.open();
    pool.shutdown();
    EXPECT_EQ(running, 2 * expected);
    // The second half added no thread id, so it ran on the threads already there.
    EXPECT_EQ(threads.size(), expected);
}

TEST(ThreadPoolConcurrency, StoresValuesAndFailures) {
    ThreadPool<int> pool(4);
    auto value = pool.submit([] { return 7; });
    auto failure = pool.submit([]() -> int { throw std::runtime_error("boom"); });
    // Ends the pool before the results are read: the futures keep value and failure without it.
    pool.shutdown();
    EXPECT_EQ(value.future().get(), 7);
    try {
        (void)failure.future().get();
        // Reached just when get() returns normally instead of throwing the stored failure.
        ADD_FAILURE() << "the failure was lost";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "boom");
    }
}

TEST(ThreadPoolConcurrency, StartsThreadsOnlyWhenNoneIsIdle) {
    // There is room for eight threads, so a count of one at the end comes from reuse and not from
    // the limit.
    ThreadPool<int> pool(8);
    for (int i = 0; i < 5; ++i) {
        auto pending = pool.submit([i] { return i; });
        // The value can be ready a moment before the thread counts as idle, which is why a wait
        // follows.
        EXPECT_EQ(pending.future().get(), i);
        // Wait until the thread is idle again before the next submission.
        ASSERT_TRUE(eventually([&] { return pool.idle_threads() == 1; }));
    }
    EXPECT_EQ(pool.thread_count(), 1u);

    // Declared before the pool that uses it, so it outlives the pieces that the pool's destructor
    // waits for.
    Gate gate;
    ThreadPool<int> few(8);
    // The gate keeps the first piece's thread busy, so the second submission finds none idle and
    // has to start another.
    for (int i = 0; i < 2; ++i)
        (void)few.submit([&] {
            gate.wait();
            return 0;
        });
    EXPECT_EQ(few.thread_count(), 2u) << "never more threads than pieces of work";
    // Must come before the pool's destructor, which would otherwise wait for pieces that cannot
    // finish.
    gate.open();
}

TEST(ThreadPoolConcurrency, NeverMoreThanItsSizeAtOnceAndStartsInOrder) {
    constexpr int pieces = 12;
    Gate gate;
    Events started;
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    ThreadPool<int> pool(3);
    std::vector<ThreadPool<int>::Pending> pending;
    for (int i = 0; i < pieces; ++i) {
        pending.push_back(pool.submit([&, i] {
            started.add(std::to_string(i));
            const int now = ++running;
            int seen = most.load();
            // Raises the maximum without a lock. A failed exchange loads the current value into
            // seen, so the loop ends as soon as this thread has stored its number or another has
            // stored one at least as high.
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            gate.wait();
            --running;
            return i;
        }));
    }
    ASSERT_TRUE(eventually([&] { return started.size() == 3; }));
    // Nothing signals that a fourth piece did not start, so a wrong one is given a little time to
    // show up.
    std::this_thread::sleep_for(20ms);
    auto first = started.get();
    // The first three pieces log from different threads, so their order among themselves is open;
    // which three they are is not.
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, (std::vector<std::string>{"0", "1", "2"})) << "the oldest three start first";
    gate.open();
    pool.shutdown();
    EXPECT_EQ(most.load(), 3);
    EXPECT_EQ(pool.thread_count(), 3u);
    for (int i = 0; i < pieces; ++i)
        EXPECT_EQ(pending[static_cast<std::size_t>(i)].future().get(), i);

    // One thread: exactly submission order.
    ThreadPool<int> single(1);
    Events order;
    for (int i = 0; i < 6; ++i)
        (void)single.submit([&, i] {
            order.add(std::to_string(i));
            return i;
        });
    // Ends the thread before the log is read, so the six entries are complete.
    single.shutdown();
    EXPECT_EQ(order.get(), (std::vector<std::string>{"0", "1", "2", "3", "4", "5"}));
}

TEST(ThreadPoolConcurrency, HandlerOfAFinishedPieceRunsAtOnceOnTheAttachingThread) {
    ThreadPool<int> pool(2);
    auto pending = pool.submit([] { return 5; });
    pending.future().wait();
    // Once the thread is idle it has finished with the piece, so the handler attached next cannot
    // run there.
    ASSERT_TRUE(eventually([&] { return pool.idle_threads() == 1; }));
    // A default id stands for no thread, so the comparison below also fails if the handler did not
    // run at all.
    std::thread::id ran_on;
    int got = 0;
    pool.attach(pending, [&](const std::shared_future<int>& f) {
        ran_on = std::this_thread::get_id();
        got = f.get();
    });
    EXPECT_EQ(ran_on, std::this_thread::get_id()) << "ran inside attach";
    EXPECT_EQ(got, 5);
}

TEST(ThreadPoolConcurrency, HandlerOfAPendingPieceRunsOnItsPoolThreadBeforeTheNextPiece) {
    Gate gate;
    Events events;
    std::thread::id work_thread;
    std::thread::id handler_thread;
    // One thread and a shut gate keep a unfinished and b queued until both handlers are attached.
    ThreadPool<int> pool(1);
    auto a = pool.submit([&] {
        gate.wait();
        work_thread = std::this_thread::get_id();
        events.add("work a");
        return 1;
    });
    auto b = pool.submit([&] {
        events.add("work b");
        return 2;
    });
    pool.attach(a, [&](const std::shared_future<int>& f) {
        handler_thread = std::this_thread::get_id();
        events.add("handler a " + std::to_string(f.get()));
    });
    pool.attach(b, [&](const std::shared_future<int>& f) {
        events.add("handler b " + std::to_string(f.get()));
    });
    gate.open();
    pool.shutdown();
    // The handler of a comes before the work of b although b was already queued: the thread
    // completes a piece with its handler before it takes the next.
    EXPECT_EQ(events.get(),
              (std::vector<std::string>{"work a", "handler a 1", "work b", "handler b 2"}));
    // The ids are plain variables written on the pool thread; they are read after shutdown, when
    // that thread has finished its work.
    EXPECT_EQ(handler_thread, work_thread);
    EXPECT_NE(handler_thread, std::this_thread::get_id());
}

TEST(ThreadPoolConcurrency, HandlerFailuresAreContained) {
    Gate gate;
    std::atomic<int> handled{0};
    ThreadPool<int> pool(1);
    auto pending = pool.submit([&] {
        gate.wait();
        return 1;
    });
    auto next = pool.submit([] { return 2; });
    // Adds 1 and then throws, while the next piece's handler adds its value 2, so a sum of 3 needs
    // both to have run.
    pool.attach(pending, [&](const std::shared_future<int>&) {
        ++handled;
        throw std::runtime_error("handler failed");
    });
    pool.attach(next, [&](const std::shared_future<int>& f) { handled += f.get(); });
    gate.open();
    // The future is ready before the handler has necessarily run, so the sum is polled afterwards.
    next.future().wait();
    ASSERT_TRUE(eventually([&] { return handled.load() == 3; })) << "the pool thread went on";

    // A finished piece: the failing handler runs in attach, which returns normally.
    EXPECT_NO_THROW(pool.attach(pool.submit([] { return 0; }),
                                [](const std::shared_future<int>&) { throw 42; }));
}

// What standard error gets for a failing handler, on the pool thread and on
// the attaching thread alike: the failure, unless it is the main thread's
// loop refusing work, which the closing program drops without a word.
TEST(ThreadPoolConcurrency, HandlerFailuresReportedUnlessTheLoopHasEnded) {
    const struct {
        const char* name;
        std::function<void()> fail;
        const char* report;  // empty: nothing at all
    } cases[] = {
        {"failure with a message", [] { throw std::runtime_error("handler failed"); },
         "lexavo: a completion handler failed: handler failed\n"},
        {"failure without one", [] { throw 42; }, "lexavo: a completion handler failed\n"},
        {"loop ended", [] { throw MainThreadEnded(); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStderr();
        {
            Gate gate;
            ThreadPool<int> pool(1);
            auto pending = pool.submit([&] {
                gate.wait();
                return 1;
            });
            // The gate is still shut, so this handler is attached to a pending piece and fails on
            // the pool thread.
            pool.attach(pending, [&](const std::shared_future<int>&) { c.fail(); });
            gate.open();
            // Waits for the handler too, so its report is written before the capture ends.
            pool.shutdown();
            // Finished before its handler is attached: it runs in attach.
            ThreadPool<int> other(1);
            auto finished = other.submit([] { return 2; });
            finished.future().wait();
            other.attach(finished, [&](const std::shared_future<int>&) { c.fail(); });
        }
        const std::string report = ::testing::internal::GetCapturedStderr();
        // Each of the two pools reports once, so the text is expected twice; for the ended loop,
        // twice nothing is still nothing.
        EXPECT_EQ(report, std::string(c.report) + c.report);
    }
}

TEST(ThreadPoolConcurrency, EveryHandlerRunsExactlyOnce) {
    constexpr int pieces = 400;
    // Sized once here, because atomics can be neither copied nor moved and the vector could not
    // grow.
    std::vector<std::atomic<int>> runs(pieces);
    {
        // The pool lives in an inner block, so its destructor has waited for the handlers before
        // the counters are read.
        ThreadPool<int> pool(8);
        std::vector<ThreadPool<int>::Pending> pending;
        for (int i = 0; i < pieces; ++i) {
            pending.push_back(pool.submit([i]() -> int {
                // Pieces 0, 7, 14 and so on fail, 58 of the 400; their handlers must run as well.
                if (i % 7 == 0) throw std::runtime_error("odd file");
                return i;
            }));
        }
        // Attaching goes on while pieces finish, so a handler may run here or on a pool thread.
        // Neither side may skip it or run it again.
        for (int i = 0; i < pieces; ++i) {
            pool.attach(pending[static_cast<std::size_t>(i)],
                        [&runs, i](const std::shared_future<int>&) {
                            ++runs[static_cast<std::size_t>(i)];
                        });
        }
        // A piece takes one handler; a second attach is refused with an exception, whether or not
        // the first has run.
        EXPECT_THROW(pool.attach(pending[0], [](const std::shared_future<int>&) {}),
                     std::logic_error);
    }
    for (int i = 0; i < pieces; ++i) EXPECT_EQ(runs[static_cast<std::size_t>(i)].load(), 1) << i;
}

TEST(ThreadPoolConcurrency, ShutdownWaitsForEveryPieceAndHandlerOnEveryWayOut) {
    std::atomic<int> handled{0};
    // Leaves either through shutdown or through an exception, where the pool's destructor alone
    // does the waiting. Locals go in reverse order, so the pending handles are gone before that
    // wait.
    const auto phase = [&](bool fail) {
        ThreadPool<int> pool(4);
        std::vector<ThreadPool<int>::Pending> pending;
        for (int i = 0; i < 16; ++i) {
            pending.push_back(pool.submit([] {
                // Sixteen pieces of 2 ms on four threads keep work outstanding when the phase
                // ends.
                std::this_thread::sleep_for(2ms);
                return 0;
            }));
        }
        for (auto& p : pending) {
            pool.attach(p, [&](const std::shared_future<int>&) {
                std::this_thread::sleep_for(1ms);
                // Counted after the sleep, so a handler that was started but not waited for would
                // be missing.
                ++handled;
            });
        }
        if (fail) throw std::runtime_error("a step of the phase failed");
        pool.shutdown();
    };
    phase(false);
    EXPECT_EQ(handled.load(), 16);
    EXPECT_THROW(phase(true), std::runtime_error);
    // The counter is shared by both phases: 16 from the first and 16 from the failed one.
    EXPECT_EQ(handled.load(), 32) << "the pool's end waited on the way out by a failure too";
}

TEST(ThreadPoolConcurrency, NoSubmissionAfterShutdown) {
    ThreadPool<int> pool(2);
    pool.shutdown();
    EXPECT_THROW((void)pool.submit([] { return 0; }), std::runtime_error);
    // A second shutdown must be harmless, since a pool's owner and its destructor may both end it.
    pool.shutdown();
    // Threads start with submissions, and the refused one started none.
    EXPECT_EQ(pool.thread_count(), 0u);
}

// Work that holds a share of a budget: it counts the bytes its estimate
// charges while it runs, and the most ever charged at once.
class Charges {
public:
    explicit Charges(const MemoryBudget& budget) : budget_(budget) {}

    // What the budget's policy charges for an estimate.
    [[nodiscard]] std::uint64_t charged(std::uint64_t estimate) const {
        // With a shared part of 100 and a small limit of 10, an estimate of 10 is charged 0, 40 is
        // charged 40 and 1000 is charged 100.
        return estimate <= budget_.small_limit() ? 0 : std::min(estimate, budget_.shared());
    }
    void start(std::uint64_t estimate) {
        std::lock_guard lock(mutex_);
        now_ += charged(estimate);
        most_ = std::max(most_, now_);
        ++large_running_;
        // Takes the increment back for a piece that is charged nothing, so that the count covers
        // large pieces alone.
        if (charged(estimate) == 0) --large_running_;
    }
    // Needs the same estimate as the matching start; a larger one could take the unsigned sum
    // below zero and wrap it round.
    void stop(std::uint64_t estimate) {
        std::lock_guard lock(mutex_);
        now_ -= charged(estimate);
        if (charged(estimate) != 0) --large_running_;
    }
    [[nodiscard]] std::uint64_t most() const {
        std::lock_guard lock(mutex_);
        return most_;
    }
    [[nodiscard]] int large_running() const {
        std::lock_guard lock(mutex_);
        return large_running_;
    }

private:
    const MemoryBudget& budget_;
    mutable std::mutex mutex_;
    std::uint64_t now_ = 0;
    std::uint64_t most_ = 0;
    int large_running_ = 0;
};

// The fault this guards against: a large file waiting for its share on a
// pool thread, so that a few of them stop every small file behind them.
TEST(ThreadPoolConcurrency, SmallPiecesPassALargeOneThatWaitsForTheBudget) {
    MemoryBudget budget(100, 10);
    Gate hold_first;
    std::atomic<int> small_done{0};
    std::atomic<bool> second_ran{false};
    ThreadPool<int> pool(2, &budget);
    (void)pool.submit(
        [&] {
            hold_first.wait();
            return 0;
        },
        [] { return std::uint64_t{80}; });
    // The first piece must hold its 80 before the second asks, or the two could change places.
    ASSERT_TRUE(eventually([&] { return budget.reserved() == 80; }));
    (void)pool.submit(
        [&] {
            second_ran = true;
            return 0;
        },
        [] { return std::uint64_t{80}; });
    // 80 and 80 do not fit in 100, so the second piece is now known to be waiting before the small
    // ones arrive.
    ASSERT_TRUE(eventually([&] { return budget.waiting() == 1; }));
    // An estimate of 1 is under the small limit of 10, so these pieces need no share and do not
    // queue for one.
    for (int i = 0; i < 6; ++i) {
        (void)pool.submit(
            [&] {
                ++small_done;
                return 0;
            },
            [] { return std::uint64_t{1}; });
    }
    EXPECT_TRUE(eventually([&] { return small_done == 6; }))
        << "one thread is held by the first piece; the other must not be held by the second";
    // The first piece still holds its 80 here, so the second cannot have started, whatever the
    // small ones did.
    EXPECT_FALSE(second_ran);
    hold_first.open();
    pool.shutdown();
    EXPECT_TRUE(second_ran);
    // The waiting piece did not lead to a thread beyond the pool's size.
    EXPECT_EQ(pool.thread_count(), 2u);
}

// Two large pieces that fit together run side by side; a third that does
// not fit waits; a piece larger than the budget waits for the ones before it
// and then runs alone, and the one asked after it does not overtake it.
TEST(ThreadPoolConcurrency, LargePiecesShareTheBudgetInTheOrderTheyAsk) {
    MemoryBudget budget(100, 10);
    Charges charges(budget);
    Gate hold;
    Events started;
    ThreadPool<int> pool(4, &budget);
    // Name and estimate are captured by value, because the piece runs after this call has
    // returned.
    const auto piece = [&](std::string name, std::uint64_t estimate) {
        (void)pool.submit(
            [&, name, estimate] {
                charges.start(estimate);
                // The number includes the piece itself, so "with 1" means that no other large
                // piece was running.
                started.add(name + " with " + std::to_string(charges.large_running()));
                // a and b stay inside the gate and keep 80 of the 100 reserved while the others
                // line up.
                if (name == "a" || name == "b") hold.wait();
                charges.stop(estimate);
                return 0;
            },
            [estimate] { return estimate; });
    };
    piece("a", 40);
    piece("b", 40);
    ASSERT_TRUE(eventually([&] { return started.size() == 2; })) << "40 and 40 fit in 100";
    piece("c", 40);
    // 80 and 40 make 120, so c waits. Waiting for the count after each submission fixes the order
    // of asking, which several threads could otherwise change.
    ASSERT_TRUE(eventually([&] { return budget.waiting() == 1; }));
    // 1000 is cut to the whole 100, so this piece can start when nothing else is reserved.
    piece("huge", 1000);
    ASSERT_TRUE(eventually([&] { return budget.waiting() == 2; }));
    piece("d", 20);
    ASSERT_TRUE(eventually([&] { return budget.waiting() == 3; })) << "20 would fit; it queues";
    hold.open();
    pool.shutdown();
    const std::vector<std::string> order = started.get();
    ASSERT_EQ(order.size(), 5u);
    // Its number is left out: c can start once a or b has finished, so the other may still be
    // running.
    EXPECT_EQ(order[2].substr(0, 2), "c ");
    EXPECT_EQ(order[3], "huge with 1") << "alone, once a, b and c had finished";
    EXPECT_EQ(order[4], "d with 1");
    // The whole budget is reached by the huge piece alone; the 40s make at most 80 together.
    EXPECT_EQ(charges.most(), 100u);
}

// Many large pieces of every size, from two pools sharing one budget as
// overlapping runs do: what they hold at once never exceeds the budget, and
// every piece runs once, with its handler.
TEST(ThreadPoolConcurrency, NeverMoreThanTheBudgetAcrossPools) {
    MemoryBudget budget(1000, 20);
    Charges charges(budget);
    std::atomic<int> handled{0};
    // The fixed seed gives the same estimates in every run; the timing of the threads still
    // varies.
    std::mt19937 random(15);
    std::vector<std::uint64_t> estimates;
    for (int i = 0; i < 300; ++i) {
        const auto roll = random() % 10;
        // Three rolls in ten give an estimate below the small limit of 20, six give one up to 899,
        // and one gives 5000, more than the whole budget.
        estimates.push_back(roll < 3 ? random() % 20 : roll < 9 ? random() % 900 : 5000);
    }
    const auto run_pool = [&](std::size_t first) {
        ThreadPool<std::size_t> pool(8, &budget);
        std::vector<ThreadPool<std::size_t>::Pending> pending;
        // One call takes the even indexes and the other the odd ones, 150 pieces each, so the two
        // pools share the list without overlap.
        for (std::size_t i = first; i < estimates.size(); i += 2) {
            const std::uint64_t estimate = estimates[i];
            pending.push_back(pool.submit(
                [&charges, estimate, i] {
                    charges.start(estimate);
                    std::this_thread::yield();
                    charges.stop(estimate);
                    return i;
                },
                [estimate] { return estimate; }));
        }
        for (std::size_t k = 0; k < pending.size(); ++k) {
            pool.attach(pending[k], [&handled, k, first](const std::shared_future<std::size_t>& f) {
                // The k-th piece of a pool was made from index first + 2k: with first 1 and k 3,
                // its value must be 7. A handler given another piece's result is not counted.
                if (f.get() == first + 2 * k) ++handled;
            });
        }
    };
    // The second pool runs on a thread of its own, so that both compete for the one budget at the
    // same time.
    std::thread other(run_pool, 1);
    run_pool(0);
    other.join();
    EXPECT_EQ(handled.load(), 300);
    EXPECT_LE(charges.most(), 1000u);
    EXPECT_EQ(budget.reserved(), 0u);
    EXPECT_EQ(budget.waiting(), 0u);
}

// The pool's end waits for a piece that is still waiting for its share, and
// the piece then runs.
TEST(ThreadPoolConcurrency, ShutdownWaitsForAPieceWaitingForTheBudget) {
    MemoryBudget budget(100, 0);
    // The whole budget is taken outside the pool. The request is granted at once, so the empty
    // callback is not needed.
    std::optional<Reservation> elsewhere = budget.reserve_or_wait(100, {});
    ASSERT_TRUE(elsewhere);
    std::thread releaser([&] {
        // Gives the budget back after the piece has been seen waiting, so the pool's end meets a
        // piece without its share rather than one already running.
        if (eventually([&] { return budget.waiting() == 1; })) elsewhere->reset();
    });
    ThreadPool<int> pool(1, &budget);
    auto pending = pool.submit([] { return 9; }, [] { return std::uint64_t{50}; });
    pool.shutdown();
    releaser.join();
    // Asks without waiting: a piece dropped by the shutdown fails the test here instead of
    // blocking it in get().
    ASSERT_EQ(pending.future().wait_for(0s), std::future_status::ready);
    EXPECT_EQ(pending.future().get(), 9);
}

}  // namespace
}  // namespace lexavo
