// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Hands operations from any thread to the main thread and waits for them.
// Widgets may only be touched on the main thread; every other thread that has
// GUI work sends it through here.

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
class MainThreadQueue {
public:
    using Operation = std::function<void()>;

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
    // oldest first, and returns how many ran. Operations issued meanwhile are
    // left for the next drain (their issuers have woken the main thread again),
    // so a drain nested inside an operation cannot starve the outer one.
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
        bool done = false;
        std::exception_ptr failure;

        void finish(std::exception_ptr outcome);
        void wait_and_rethrow();
    };

    const std::thread::id main_thread_;
    const std::function<void()> wake_;
    mutable std::mutex mutex_;
    std::deque<std::shared_ptr<Pending>> pending_;
    bool woken_ = false;
    bool ended_ = false;
};

}  // namespace lexavo
