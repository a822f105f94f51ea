// SPDX-License-Identifier: AGPL-3.0-or-later
// Hands operations from any thread to the main thread and waits for them.

#include "main_thread_queue.h"

#include <exception>
#include <utility>

namespace lexavo {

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

void MainThreadQueue::Pending::wait_and_rethrow() {
    std::exception_ptr outcome;
    {
        std::unique_lock lock(mutex);
        finished.wait(lock, [this] { return done; });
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
    {
        std::lock_guard lock(mutex_);
        if (ended_) throw MainThreadEnded();
        pending_.push_back(pending);
        // Woken under the lock so that end() cannot slip in between: once
        // end() has returned, nothing touches the event loop any more.
        if (!woken_ && wake_) {
            woken_ = true;
            wake_();
        }
    }
    pending->wait_and_rethrow();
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
    std::size_t count;
    {
        std::lock_guard lock(mutex_);
        woken_ = false;
        count = pending_.size();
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
