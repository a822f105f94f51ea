// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The result queue of one search run: result lines travel from the pool and
// worker threads to the main thread's result poller.

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace lexavo {

// Unbounded first-in-first-out queue of texts. Any number of threads may put;
// one consumer takes. A put never waits for the consumer and never fails
// (short of running out of memory); a take never waits for a producer.
class ResultQueue {
public:
    // Appends `line` at the back.
    void put(std::string line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }

    // The oldest line, removed from the queue; no value when the queue is empty.
    [[nodiscard]] std::optional<std::string> try_take() {
        std::lock_guard lock(mutex_);
        if (lines_.empty()) return std::nullopt;
        std::string line = std::move(lines_.front());
        lines_.pop_front();
        return line;
    }

    [[nodiscard]] bool empty() const {
        std::lock_guard lock(mutex_);
        return lines_.empty();
    }

private:
    mutable std::mutex mutex_;
    std::deque<std::string> lines_;
};

}  // namespace lexavo
