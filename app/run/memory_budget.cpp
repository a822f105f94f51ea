// SPDX-License-Identifier: AGPL-3.0-or-later
// The memory budget of the program's searches and the estimates it is fed.

#include "memory_budget.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "lexavo/formats.h"
#include "thread_pool.h"

namespace lexavo {

Reservation::Reservation(Reservation&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

Reservation& Reservation::operator=(Reservation&& other) noexcept {
    if (this != &other) {
        reset();
        budget_ = std::exchange(other.budget_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

void Reservation::reset() noexcept {
    if (budget_ == nullptr) return;
    MemoryBudget* budget = std::exchange(budget_, nullptr);
    budget->release(std::exchange(bytes_, 0));
}

MemoryBudget::MemoryBudget(std::uint64_t shared, std::uint64_t small_limit)
    : shared_(shared), small_limit_(small_limit) {}

std::optional<Reservation> MemoryBudget::reserve_or_wait(std::uint64_t estimate, Resume resume) {
    if (estimate <= small_limit_) return Reservation();
    const std::uint64_t bytes = std::min(estimate, shared_);
    std::lock_guard lock(mutex_);
    // First come, first served: nothing overtakes a request that waits, so
    // the largest one gets its turn once those before it have finished.
    if (waiting_.empty() && reserved_ + bytes <= shared_) {
        reserved_ += bytes;
        return Reservation(this, bytes);
    }
    waiting_.push_back({bytes, std::move(resume)});
    return std::nullopt;
}

std::uint64_t MemoryBudget::reserved() const {
    std::lock_guard lock(mutex_);
    return reserved_;
}

std::size_t MemoryBudget::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_.size();
}

void MemoryBudget::release(std::uint64_t bytes) noexcept {
    std::unique_lock lock(mutex_);
    reserved_ -= bytes;
    while (!waiting_.empty() && reserved_ + waiting_.front().bytes <= shared_) {
        Waiting next = std::move(waiting_.front());
        waiting_.pop_front();
        reserved_ += next.bytes;
        // Outside the lock: the request's owner takes its own locks, and a
        // reservation it drops at once comes back here.
        lock.unlock();
        next.resume(Reservation(this, next.bytes));
        lock.lock();
    }
}

std::uint64_t memory_budget_total(std::uint64_t physical) {
    constexpr std::uint64_t most = std::uint64_t{2} << 30;
    return physical == 0 ? most : std::min(most, physical / 4);
}

MemoryBudgetParts memory_budget_parts(std::uint64_t total, std::size_t pool_size) {
    const std::uint64_t slots = std::max<std::size_t>(1, pool_size);
    const std::uint64_t small_limit = total / 4 / slots;
    return {total - small_limit * slots, small_limit};
}

MemoryBudget& program_memory_budget() {
    static MemoryBudget budget = [] {
        const MemoryBudgetParts parts =
            memory_budget_parts(memory_budget_total(physical_memory_bytes()), default_pool_size());
        return MemoryBudget(parts.shared, parts.small_limit);
    }();
    return budget;
}

namespace {

// Peak bytes of memory per byte of file, measured on large files of each
// format searched alone, rounded up with some room, and for a format read
// in bounded pieces the most one file takes at any size. Every ordinary
// format of the format table has a row (the tests check it).
struct FormatCost {
    std::string_view extension;
    std::uint64_t per_byte;
    std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
};

// A text is decoded, lowered and searched in chunks. One 1 GiB text on one
// thread grew the process by 22 to 23 MiB (ASCII, Cyrillic in UTF-8 and in
// windows-1251, as .txt, .csv and .html alike) and by 32 MiB at most (a run
// of capital sigmas, where a chunk finds no place to be cut): twice that.
constexpr std::uint64_t text_most = std::uint64_t{64} << 20;

constexpr FormatCost format_costs[] = {
    // The bytes and the decoded text at once, and the lowering's chunks: a
    // single-byte encoding of Cyrillic or Greek letters doubles in UTF-8.
    // Past some megabytes the chunks' bound holds instead.
    {".txt", 4, text_most},
    {".csv", 4, text_most},
    {".html", 4, text_most},
    // The parts are read as streams; the package itself is kept.
    {".docx", 2},
    {".pptx", 2},
    // The shared strings are kept while the sheets are read.
    {".xlsx", 4},
    {".xls", 4},
    {".pdf", 2},
};

}  // namespace

std::uint64_t estimated_search_memory(std::string_view path, std::uint64_t size) {
    const Format* format = format_of(path);
    if (format == nullptr || format->kind != FormatKind::ordinary) return 0;
    for (const FormatCost& cost : format_costs) {
        if (cost.extension != format->extension) continue;
        if (size > cost.most / cost.per_byte) return cost.most;
        return size * cost.per_byte;
    }
    return 0;
}

std::uint64_t estimated_search_memory(const std::string& path) {
    const std::optional<std::uint64_t> size = file_size_bytes(path);
    return size ? estimated_search_memory(path, *size) : 0;
}

}  // namespace lexavo
