// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The memory budget of the program's searches: what keeps many large files,
// searched at once, from taking more than the machine can give.
//
// Each file's memory is estimated before it is read, from its size and what
// its format is known to take per byte. A small file (an estimate up to the
// budget's small limit) asks for nothing: a share of the budget is set aside
// for as many of them as a pool runs at once. A larger one reserves its
// estimate, capped at the rest of the budget, so a file larger than the
// whole budget still runs, alone among the large ones. Reservations are
// granted in the order they were asked for: a large file that waits is not
// overtaken by later large ones, and once the ones before it have finished
// it runs.
//
// Platform variants of the system queries: memory_budget_posix.cpp,
// memory_budget_windows.cpp.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace lexavo {

class MemoryBudget;

// A granted share of a MemoryBudget, given back when it is destroyed or
// reset. Move-only; an empty one holds nothing.
class Reservation {
public:
    Reservation() = default;
    Reservation(Reservation&& other) noexcept;
    Reservation& operator=(Reservation&& other) noexcept;
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;
    ~Reservation() { reset(); }

    // Gives the share back, which may grant waiting requests on this thread.
    void reset() noexcept;
    [[nodiscard]] std::uint64_t bytes() const { return bytes_; }

private:
    friend class MemoryBudget;
    Reservation(MemoryBudget* budget, std::uint64_t bytes) : budget_(budget), bytes_(bytes) {}
    MemoryBudget* budget_ = nullptr;
    std::uint64_t bytes_ = 0;
};

class MemoryBudget {
public:
    // Called with the reservation once a waiting request is granted, on the
    // thread whose release made room. Must not throw.
    using Resume = std::function<void(Reservation)>;

    // `shared`: the bytes that the reservations of large files share.
    // `small_limit`: an estimate up to this needs no reservation.
    // The budget must outlive every user: a waiting request is never dropped.
    MemoryBudget(std::uint64_t shared, std::uint64_t small_limit);
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    // A reservation for `estimate` bytes at once (an empty one for a small
    // estimate), or, when it must wait, none: `resume` then gets it later.
    // Throws only what allocating the waiting request throws.
    [[nodiscard]] std::optional<Reservation> reserve_or_wait(std::uint64_t estimate, Resume resume);

    [[nodiscard]] std::uint64_t shared() const { return shared_; }
    [[nodiscard]] std::uint64_t small_limit() const { return small_limit_; }
    // The bytes reserved now, and the requests waiting now.
    [[nodiscard]] std::uint64_t reserved() const;
    [[nodiscard]] std::size_t waiting() const;

private:
    friend class Reservation;
    struct Waiting {
        std::uint64_t bytes;
        Resume resume;
    };
    void release(std::uint64_t bytes) noexcept;

    const std::uint64_t shared_;
    const std::uint64_t small_limit_;
    mutable std::mutex mutex_;
    std::uint64_t reserved_ = 0;
    std::deque<Waiting> waiting_;
};

// The whole budget for a machine with `physical` bytes of memory (0 when it
// is unknown): 2 GiB or a quarter of the memory, whichever is smaller.
[[nodiscard]] std::uint64_t memory_budget_total(std::uint64_t physical);

struct MemoryBudgetParts {
    std::uint64_t shared;
    std::uint64_t small_limit;
};

// How a budget of `total` bytes is split for pools of up to `pool_size`
// searches: a quarter is set aside for the small files, which run without a
// reservation, pool_size of them at most; the rest is shared by the large
// ones.
[[nodiscard]] MemoryBudgetParts memory_budget_parts(std::uint64_t total, std::size_t pool_size);

// The program's one budget, shared by every run, so that the large files of
// overlapping runs share it too. Sized from the machine's memory and the
// default pool size on first use.
[[nodiscard]] MemoryBudget& program_memory_budget();

// The bytes of memory that searching a file of `size` bytes at `path` is
// expected to take at its peak, by the path's ending (case-sensitive, as the
// search's dispatch); 0 for an ending that is not searched in a pool.
[[nodiscard]] std::uint64_t estimated_search_memory(std::string_view path, std::uint64_t size);

// The same for the file at `path` as it is now; 0 when its size cannot be
// read (its search then reports why on its own).
[[nodiscard]] std::uint64_t estimated_search_memory(const std::string& path);

// The machine's physical memory in bytes, 0 when it cannot be determined.
[[nodiscard]] std::uint64_t physical_memory_bytes();

// The size of the file at `path` in bytes, links followed; none when it
// cannot be read.
[[nodiscard]] std::optional<std::uint64_t> file_size_bytes(const std::string& path);

}  // namespace lexavo
