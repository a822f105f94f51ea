// SPDX-License-Identifier: AGPL-3.0-or-later
// Hands operations from any thread to the main thread and waits for them.

#include "main_thread_queue.h"

#include <exception>
#include <utility>

namespace lexavo {
namespace {

// Waits until `ready()` or until `limit` has passed, giving the processor to
// any other thread that wants it meanwhile; returns `ready()`.
template <class Ready>
bool look_for(Ready ready, std::chrono::microseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace

MainThreadQueue::MainThreadQueue(std::function<void()> wake)
    : main_thread_(std::this_thread::get_id()), wake_(std::move(wake)) {}

void MainThreadQueue::Pending::finish(std::exception_ptr outcome) {
    {
        std::lock_guard lock(mutex);
        failure = std::move(outcome);
        done = true;
    }
    finished.notify_one();
}

void MainThreadQueue::Pending::wait_and_rethrow(bool look) {
    if (look) (void)look_for([this] { return done.load(); }, spin_for);
    std::exception_ptr outcome;
    {
        std::unique_lock lock(mutex);
        finished.wait(lock, [this] { return done.load(); });
        outcome = std::move(failure);
    }
    if (outcome) std::rethrow_exception(std::move(outcome));
}

void MainThreadQueue::call(Operation operation) {
    if (on_main_thread()) {
        operation();
        return;
    }
    auto pending = std::make_shared<Pending>();
    pending->operation = std::move(operation);
    bool next_in_line = false;
    {
        std::lock_guard lock(mutex_);
        if (ended_) throw MainThreadEnded();
        pending_.push_back(pending);
        next_in_line = pending_.size() == 1;
        has_waiting_ = true;
        // Woken under the lock so that end() cannot slip in between: once
        // end() has returned, nothing touches the event loop any more.
        if (!woken_ && wake_) {
            woken_ = true;
            wake_();
        }
    }
    pending->wait_and_rethrow(next_in_line);
}

bool MainThreadQueue::try_call(Operation operation) noexcept {
    try {
        call(std::move(operation));
        return true;
    } catch (...) {
        return false;
    }
}

std::size_t MainThreadQueue::drain() {
    const bool outermost = drains_running_ == 0;
    struct Running {
        int& drains;
        explicit Running(int& d) : drains(++d) {}
        ~Running() { --drains; }
    } running(drains_running_);

    std::size_t round = run_waiting();
    std::size_t ran = round;
    const auto stop = std::chrono::steady_clock::now() + longest_drain;
    while (outermost && round > 0 && std::chrono::steady_clock::now() < stop) {
        {
            std::lock_guard lock(mutex_);
            if (ended_) break;
            // What comes while the main thread looks needs no wake.
            woken_ = true;
        }
        (void)look_for([this] { return has_waiting_.load(); }, spin_for);
        {
            std::lock_guard lock(mutex_);
            if (pending_.empty()) {
                woken_ = false;
                break;
            }
        }
        round = run_waiting();
        ran += round;
    }
    // Past the limit, what came during the last round has woken the main
    // thread again: its issuers found woken_ reset by run_waiting().
    return ran;
}

std::size_t MainThreadQueue::run_waiting() {
    std::size_t count;
    {
        std::lock_guard lock(mutex_);
        woken_ = false;
        count = pending_.size();
        has_waiting_ = false;
    }
    std::size_t ran = 0;
    for (; ran < count; ++ran) {
        std::shared_ptr<Pending> next;
        {
            std::lock_guard lock(mutex_);
            // end() from inside an operation may have failed the rest.
            if (pending_.empty()) break;
            next = std::move(pending_.front());
            pending_.pop_front();
            has_waiting_ = !pending_.empty();
        }
        // The failure is handed over only after its catch block has ended,
        // so this thread holds no reference to it any more.
        std::exception_ptr failure;
        try {
            next->operation();
        } catch (...) {
            failure = std::current_exception();
        }
        next->finish(std::move(failure));
    }
    return ran;
}

void MainThreadQueue::end() {
    std::deque<std::shared_ptr<Pending>> failed;
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        failed.swap(pending_);
        has_waiting_ = false;
    }
    for (auto& pending : failed) {
        pending->finish(std::make_exception_ptr(MainThreadEnded()));
    }
}

bool MainThreadQueue::ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

}  // namespace lexavo
