// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Hands operations from any thread to the main thread and waits for them.
// Widgets may only be touched on the main thread; every other thread that has
// GUI work sends it through here.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "main_thread_ended.h"

namespace lexavo {

// Operations issued by other threads wait in one first-in-first-out queue
// until the main thread drains it. Each issuer waits for its own operation,
// so one thread's operations run in the order it issued them. No lock of this
// queue is held while an operation runs or while an issuer waits.
//
// A run hands over an operation per file, one after another, each waited
// for: putting a thread to sleep and waking it costs far more than the
// operation itself (an empty round trip took 12 to 40 us here). So an issuer
// whose operation is next in line looks for its end for a little while before
// it sleeps, and the main thread, having run operations, looks for the next
// one a little while before it goes back to its loop: an empty round trip then
// takes 2 to 6 us.
class MainThreadQueue {
public:
    using Operation = std::function<void()>;

    // How long an issuer, and the main thread after a drain, look before
    // they sleep; longer than the usual operation and the usual gap between
    // two of one thread's operations (a few us each).
    static constexpr std::chrono::microseconds spin_for{50};
    // The longest a drain goes on taking new operations: the main thread's
    // timers, redraws and input are served at least this often.
    static constexpr std::chrono::milliseconds longest_drain{5};

    // The constructing thread becomes the main thread. `wake` is called, on
    // the issuing thread, when the queue has new work and the main thread has
    // not been woken for it yet; it must ask the main thread to call drain()
    // soon, and must neither wait for that nor call into this queue (it runs
    // under the queue's lock). It is never called once end() has returned.
    explicit MainThreadQueue(std::function<void()> wake = {});

    MainThreadQueue(const MainThreadQueue&) = delete;
    MainThreadQueue& operator=(const MainThreadQueue&) = delete;

    // Runs `operation` on the main thread and returns once it has run. On the
    // main thread itself it simply runs. Rethrows the operation's failure on
    // the calling thread; throws MainThreadEnded once end() has been called,
    // at once for a new operation and also for one that was still waiting.
    void call(Operation operation);

    // call(), reporting success as a value instead: false when the operation
    // failed or could not run.
    [[nodiscard]] bool try_call(Operation operation) noexcept;

    // Main thread: runs the operations that were waiting when it was called,
    // oldest first, and returns how many ran. An outermost drain then also
    // runs the operations that come within spin_for of the last it ran, for
    // at most longest_drain in all; their issuers need not wake the main
    // thread. A drain nested inside an operation leaves what comes meanwhile
    // for the next drain (its issuers have woken the main thread again), so
    // it cannot starve the operation it interrupts.
    std::size_t drain();

    // The event loop has ended: every waiting operation fails with
    // MainThreadEnded, and so does every later call from another thread.
    // Any thread; calling it again changes nothing.
    void end();

    [[nodiscard]] bool ended() const;
    [[nodiscard]] bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

private:
    // One handed-over operation, shared by its issuer and the queue. The
    // failure is moved out by the issuer, so the exception object is owned,
    // read and finally released by that one thread: the main thread keeps no
    // reference to it once it has handed it over.
    struct Pending {
        Operation operation;
        std::mutex mutex;
        std::condition_variable finished;
        // Set under `mutex`, read without it by an issuer looking for the end.
        std::atomic<bool> done = false;
        std::exception_ptr failure;

        void finish(std::exception_ptr outcome);
        // `look` first for spin_for: the operation is next in line.
        void wait_and_rethrow(bool look);
    };

    // Runs the operations waiting now, as drain() describes for a nested one.
    std::size_t run_waiting();

    const std::thread::id main_thread_;
    const std::function<void()> wake_;
    mutable std::mutex mutex_;
    std::deque<std::shared_ptr<Pending>> pending_;
    // Mirrors !pending_.empty(), for the main thread to look at without the lock.
    std::atomic<bool> has_waiting_ = false;
    // True while the main thread has been woken, or is looking, for what waits.
    bool woken_ = false;
    bool ended_ = false;
    // Main thread only: how many drains are running, nested.
    int drains_running_ = 0;
};

}  // namespace lexavo
