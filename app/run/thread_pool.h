// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The thread pool of a run's ordinary searches.
//
// Threads are started lazily, only when a submission finds none idle, up to
// the pool's size. Submitted work waits in one unbounded FIFO queue. Each
// submission gives a pending result that stores the work's value or its
// failure. A completion handler is attached to a pending result afterwards:
// if the work has finished it runs at once on the attaching thread,
// otherwise on the pool thread right after the work, before that thread
// takes its next piece. Every handler runs exactly once; a failure that
// escapes one is reported on standard error and goes no further, except the
// main thread's refusal once its loop has ended, which is dropped quietly.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "main_thread_ended.h"

namespace lexavo {

// min(32, processors + 4), with one processor when the number is unknown.
[[nodiscard]] inline std::size_t default_pool_size() {
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    return std::min<std::size_t>(32, processors + 4);
}

template <typename T>
class ThreadPool {
    struct Task;

public:
    using Handler = std::function<void(const std::shared_future<T>&)>;

    class Pending {
    public:
        // The outcome; valid from the start, ready once the work has finished.
        [[nodiscard]] const std::shared_future<T>& future() const { return task_->future; }

    private:
        friend class ThreadPool;
        explicit Pending(std::shared_ptr<Task> task) : task_(std::move(task)) {}
        std::shared_ptr<Task> task_;
    };

    explicit ThreadPool(std::size_t size = default_pool_size())
        : size_(std::max<std::size_t>(1, size)) {}
    ~ThreadPool() { shutdown(); }
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Queues the work. Throws std::runtime_error after shutdown, and
    // std::system_error when a needed thread cannot be started (the work then
    // stays queued for the threads there are).
    Pending submit(std::function<T()> work) {
        auto task = std::make_shared<Task>(std::move(work));
        std::lock_guard lock(mutex_);
        if (stopping_) throw std::runtime_error("the thread pool has been shut down");
        queue_.push_back(task);
        // Every waiting thread takes one queued piece; start one more only
        // when the queue holds more than the waiting threads will take.
        if (waiting_ < queue_.size() && started_ < size_) {
            threads_.emplace_back([this] { run(); });
            ++started_;
        } else {
            wake_.notify_one();
        }
        return Pending(task);
    }

    // Attaches the completion handler of `pending`; at most once per result.
    // Runs it here and now when the work has already finished.
    void attach(const Pending& pending, Handler handler) {
        Task& task = *pending.task_;
        {
            std::lock_guard lock(mutex_);
            if (task.handler_attached) throw std::logic_error("a handler is already attached");
            task.handler_attached = true;
            if (!task.finished) {
                task.handler = std::move(handler);
                return;
            }
        }
        run_handler(handler, task.future);
    }

    // Lets every queued piece of work and its handler finish, then ends the
    // pool's threads. Further submissions fail. Safe to call more than once.
    void shutdown() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(mutex_);
            threads.swap(threads_);
        }
        for (auto& thread : threads) thread.join();
    }

    // The number of pool threads started so far.
    [[nodiscard]] std::size_t thread_count() const {
        std::lock_guard lock(mutex_);
        return started_;
    }

    // The number of pool threads waiting for work.
    [[nodiscard]] std::size_t idle_threads() const {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

    [[nodiscard]] std::size_t size() const { return size_; }

private:
    struct Task {
        explicit Task(std::function<T()> w)
            : work(std::move(w)), future(promise.get_future().share()) {}
        std::function<T()> work;
        std::promise<T> promise;
        std::shared_future<T> future;
        Handler handler;
        bool handler_attached = false;
        bool finished = false;
    };

    static void run_handler(const Handler& handler, const std::shared_future<T>& future) {
        try {
            handler(future);
        } catch (const MainThreadEnded&) {
            // The program is closing: every later file would say the same.
        } catch (const std::exception& e) {
            std::cerr << "lexavo: a completion handler failed: " << e.what() << '\n';
        } catch (...) {
            std::cerr << "lexavo: a completion handler failed\n";
        }
    }

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (queue_.empty()) {
                if (stopping_) return;
                ++waiting_;
                wake_.wait(lock);
                --waiting_;
                continue;
            }
            std::shared_ptr<Task> task = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();

            try {
                task->promise.set_value(task->work());
            } catch (...) {
                task->promise.set_exception(std::current_exception());
            }
            task->work = nullptr;

            Handler handler;
            lock.lock();
            task->finished = true;
            handler = std::move(task->handler);
            lock.unlock();
            if (handler) run_handler(handler, task->future);
            lock.lock();
        }
    }

    const std::size_t size_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Task>> queue_;
    std::vector<std::thread> threads_;
    std::size_t waiting_ = 0;
    std::size_t started_ = 0;
    bool stopping_ = false;
};

}  // namespace lexavo
