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
//
// With a memory budget, a piece of work may carry an estimate of the memory
// it takes, asked on the pool thread that takes it from the queue. When the
// budget cannot give that yet, the piece is set aside without holding the
// thread, which goes on with the queue, so small files are not held back by
// a large one that waits. Once granted, it runs on the next free thread of
// the pool, before the queue's next piece, and its share is given back as
// soon as the work has returned.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "main_thread_ended.h"
#include "memory_budget.h"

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
    // The bytes of memory a piece of work is expected to take.
    using Estimate = std::function<std::uint64_t()>;

    class Pending {
    public:
        // The outcome; valid from the start, ready once the work has finished.
        [[nodiscard]] const std::shared_future<T>& future() const { return task_->future; }

    private:
        friend class ThreadPool;
        explicit Pending(std::shared_ptr<Task> task) : task_(std::move(task)) {}
        std::shared_ptr<Task> task_;
    };

    // `budget`, when given, must outlive the pool.
    explicit ThreadPool(std::size_t size = default_pool_size(), MemoryBudget* budget = nullptr)
        : size_(std::max<std::size_t>(1, size)), budget_(budget) {}
    ~ThreadPool() { shutdown(); }
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Queues the work. Throws std::runtime_error after shutdown, and
    // std::system_error when a needed thread cannot be started (the work then
    // stays queued for the threads there are). `estimate` matters only with
    // a budget; it should not throw, and the work runs without a share of the
    // budget when it or the request for the share fails.
    Pending submit(std::function<T()> work, Estimate estimate = {}) {
        auto task = std::make_shared<Task>(std::move(work));
        if (budget_ != nullptr) task->estimate = std::move(estimate);
        std::lock_guard lock(mutex_);
        if (stopping_) throw std::runtime_error("the thread pool has been shut down");
        queue_.push_back(task);
        // Every waiting thread takes one piece; start one more only when
        // there are more pieces than the waiting threads will take.
        if (waiting_ < queue_.size() + ready_count_ && started_ < size_) {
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

    // Lets every piece of work, queued or set aside, and its handler finish,
    // then ends the pool's threads. Further submissions fail. Safe to call
    // more than once.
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
        Estimate estimate;  // cleared once asked
        Reservation reservation;
        std::shared_ptr<Task> next_ready;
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
            std::shared_ptr<Task> task;
            if (ready_first_) {
                task = pop_ready();
            } else if (!queue_.empty()) {
                task = std::move(queue_.front());
                queue_.pop_front();
            } else {
                if (stopping_ && set_aside_ == 0) {
                    // The others may wait only because a piece was set
                    // aside then: they must see that nothing is left.
                    wake_.notify_all();
                    return;
                }
                ++waiting_;
                wake_.wait(lock);
                --waiting_;
                continue;
            }
            lock.unlock();
            if (admit(task)) execute(*task);
            lock.lock();
        }
    }

    // Reserves the piece's share of the budget. False when the piece has
    // been set aside until the budget can give it.
    bool admit(const std::shared_ptr<Task>& task) {
        if (!task->estimate) return true;
        const Estimate estimate = std::move(task->estimate);
        task->estimate = nullptr;
        bool counted = false;
        try {
            const std::uint64_t bytes = estimate();
            {
                // Counted before the request: the budget may grant it on
                // another thread before the request returns here.
                std::lock_guard lock(mutex_);
                ++set_aside_;
                counted = true;
            }
            std::optional<Reservation> granted = budget_->reserve_or_wait(
                bytes,
                [this, task](Reservation reservation) { resume(task, std::move(reservation)); });
            if (!granted) return false;
            task->reservation = std::move(*granted);
        } catch (...) {
            // Runs all the same: its result must not depend on the budget.
        }
        if (counted) {
            std::lock_guard lock(mutex_);
            --set_aside_;
        }
        return true;
    }

    // A piece set aside has its share: it goes before the queue's next piece.
    void resume(const std::shared_ptr<Task>& task, Reservation reservation) noexcept {
        std::lock_guard lock(mutex_);
        task->reservation = std::move(reservation);
        task->next_ready = nullptr;
        if (ready_last_ != nullptr) {
            ready_last_->next_ready = task;
        } else {
            ready_first_ = task;
        }
        ready_last_ = task.get();
        ++ready_count_;
        --set_aside_;
        // Inside the lock: once it is released the pool may end at any time.
        wake_.notify_one();
    }

    std::shared_ptr<Task> pop_ready() {
        std::shared_ptr<Task> task = std::move(ready_first_);
        ready_first_ = std::move(task->next_ready);
        if (!ready_first_) ready_last_ = nullptr;
        --ready_count_;
        return task;
    }

    void execute(Task& task) {
        try {
            task.promise.set_value(task.work());
        } catch (...) {
            task.promise.set_exception(std::current_exception());
        }
        task.work = nullptr;
        // The work's memory is free again; pieces waiting for it may start.
        task.reservation.reset();

        Handler handler;
        {
            std::lock_guard lock(mutex_);
            task.finished = true;
            handler = std::move(task.handler);
        }
        if (handler) run_handler(handler, task.future);
    }

    const std::size_t size_;
    MemoryBudget* const budget_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Task>> queue_;
    // The pieces set aside that have their share, oldest first: a list
    // through the tasks, so that adding one never allocates.
    std::shared_ptr<Task> ready_first_;
    Task* ready_last_ = nullptr;
    std::size_t ready_count_ = 0;
    // The pieces set aside that still wait for their share.
    std::size_t set_aside_ = 0;
    std::vector<std::thread> threads_;
    std::size_t waiting_ = 0;
    std::size_t started_ = 0;
    bool stopping_ = false;
};

}  // namespace lexavo
