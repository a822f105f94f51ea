// Hands operations from any thread to the main thread and waits for them.

#include "main_thread_queue.h"

#include <exception>
#include <utility>

namespace lexavo {

MainThreadQueue::MainThreadQueue(std::function<void()> wake)
    : main_thread_(std::this_thread::get_id()), wake_(std::move(wake)) {}

void MainThreadQueue::call(Operation operation) {
    if (on_main_thread()) {
        operation();
        return;
    }
    auto pending = std::make_unique<Pending>();
    pending->operation = std::move(operation);
    std::future<void> done = pending->done.get_future();
    {
        std::lock_guard lock(mutex_);
        if (ended_) throw MainThreadEnded();
        pending_.push_back(std::move(pending));
        // Woken under the lock so that end() cannot slip in between: once
        // end() has returned, nothing touches the event loop any more.
        if (!woken_ && wake_) {
            woken_ = true;
            wake_();
        }
    }
    done.get();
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
        std::unique_ptr<Pending> next;
        {
            std::lock_guard lock(mutex_);
            // end() from inside an operation may have failed the rest.
            if (pending_.empty()) break;
            next = std::move(pending_.front());
            pending_.pop_front();
        }
        try {
            next->operation();
            next->done.set_value();
        } catch (...) {
            next->done.set_exception(std::current_exception());
        }
    }
    return ran;
}

void MainThreadQueue::end() {
    std::deque<std::unique_ptr<Pending>> failed;
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        failed.swap(pending_);
    }
    for (auto& pending : failed) {
        pending->done.set_exception(std::make_exception_ptr(MainThreadEnded()));
    }
}

bool MainThreadQueue::ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

}  // namespace lexavo
