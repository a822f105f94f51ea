// SPDX-License-Identifier: AGPL-3.0-or-later
#include "memory_budget.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "../engine/test_util.h"
#include "lexavo/formats.h"

namespace lexavo {
namespace {

constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
constexpr std::uint64_t GiB = std::uint64_t{1} << 30;

TEST(MemoryBudget, TotalIsTwoGiBOrAQuarterOfTheMemoryWhicheverIsSmaller) {
    const struct {
        const char* name;
        std::uint64_t physical;
        std::uint64_t total;
    } cases[] = {
        {"unknown memory", 0, 2 * GiB},
        {"1 GiB machine", 1 * GiB, 256 * MiB},
        {"7 GiB machine", 7 * GiB, 7 * GiB / 4},
        {"8 GiB machine: both limits meet", 8 * GiB, 2 * GiB},
        {"64 GiB machine", 64 * GiB, 2 * GiB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(memory_budget_total(c.physical), c.total);
    }
}

// The small files of a full pool, each at the small limit, and the large
// ones' share together never exceed the total; the small ones have a quarter.
TEST(MemoryBudget, PartsLeaveRoomForAFullPoolOfSmallFiles) {
    const struct {
        std::uint64_t total;
        std::size_t pool_size;
    } cases[] = {{2 * GiB, 32}, {2 * GiB, 5}, {256 * MiB, 6}, {1000, 7}, {2 * GiB, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.total) + " bytes, " + std::to_string(c.pool_size));
        const MemoryBudgetParts parts = memory_budget_parts(c.total, c.pool_size);
        const std::uint64_t slots = c.pool_size == 0 ? 1 : c.pool_size;
        EXPECT_LE(parts.shared + parts.small_limit * slots, c.total);
        EXPECT_LE(parts.small_limit * slots, c.total / 4);
        EXPECT_GE(parts.shared, c.total - c.total / 4);
    }
    EXPECT_EQ(memory_budget_parts(2 * GiB, 32).small_limit, 16 * MiB);
}

// Records the reservations that waiting requests get, in the order granted.
struct Granted {
    std::vector<std::string> order;
    std::vector<Reservation> held;

    MemoryBudget::Resume keep(std::string name) {
        return [this, name](Reservation r) {
            order.push_back(name + ":" + std::to_string(r.bytes()));
            held.push_back(std::move(r));
        };
    }
};

TEST(MemoryBudget, FirstComeFirstServedAndSmallEstimatesNeverWait) {
    MemoryBudget budget(100, 10);
    Granted granted;
    std::optional<Reservation> a = budget.reserve_or_wait(60, granted.keep("a"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->bytes(), 60u);
    EXPECT_FALSE(budget.reserve_or_wait(50, granted.keep("b"))) << "60 + 50 is over 100";
    EXPECT_FALSE(budget.reserve_or_wait(30, granted.keep("c")))
        << "30 would fit, but b asked first";
    EXPECT_EQ(budget.waiting(), 2u);

    std::optional<Reservation> small = budget.reserve_or_wait(10, granted.keep("small"));
    ASSERT_TRUE(small) << "a small file passes the waiting ones";
    EXPECT_EQ(small->bytes(), 0u);
    EXPECT_EQ(budget.reserved(), 60u);

    a->reset();
    EXPECT_EQ(granted.order, (std::vector<std::string>{"b:50", "c:30"}))
        << "both fit once a is back, and come in the order asked";
    EXPECT_EQ(budget.reserved(), 80u);
    EXPECT_EQ(budget.waiting(), 0u);
    granted.held.clear();
    EXPECT_EQ(budget.reserved(), 0u);
}

TEST(MemoryBudget, AnEstimateOverTheShareTakesAllOfItOnceTheOthersAreBack) {
    MemoryBudget budget(100, 10);
    Granted granted;
    std::optional<Reservation> first = budget.reserve_or_wait(20, granted.keep("first"));
    ASSERT_TRUE(first);
    EXPECT_FALSE(
        budget.reserve_or_wait(std::numeric_limits<std::uint64_t>::max(), granted.keep("huge")));
    EXPECT_FALSE(budget.reserve_or_wait(20, granted.keep("after")));
    first.reset();
    EXPECT_EQ(granted.order, (std::vector<std::string>{"huge:100"}))
        << "alone, and the one after it still waits";
    Reservation huge = std::move(granted.held.front());
    huge.reset();
    EXPECT_EQ(granted.order, (std::vector<std::string>{"huge:100", "after:20"}));
}

// A granted request whose owner gives the share back at once, on the
// releasing thread, lets the next one in: the release is re-entered without
// its lock held.
TEST(MemoryBudget, AShareGivenBackInsideItsGrantGoesToTheNext) {
    MemoryBudget budget(100, 0);
    std::vector<std::string> order;
    std::optional<Reservation> all = budget.reserve_or_wait(100, {});
    ASSERT_TRUE(all);
    for (const char* name : {"b", "c", "d"}) {
        EXPECT_FALSE(budget.reserve_or_wait(70, [&order, name](Reservation r) {
            order.push_back(name);
            r.reset();
        }));
    }
    all->reset();
    EXPECT_EQ(order, (std::vector<std::string>{"b", "c", "d"}));
    EXPECT_EQ(budget.reserved(), 0u);
}

// Every format the pool searches has its estimate, and no other path has
// one: .doc and .ppt are searched one at a time by another program, and
// endings are matched as the dispatch matches them, case and all.
TEST(MemoryBudget, EstimatesEveryFormatThePoolSearchesAndNothingElse) {
    for (const Format& format : supported_formats()) {
        const std::string path = "/d/a" + std::string(format.extension);
        SCOPED_TRACE(path);
        if (format.kind != FormatKind::ordinary) {
            EXPECT_EQ(estimated_search_memory(path, 100 * MiB), 0u);
            continue;
        }
        // A search holds at least the file's bytes.
        EXPECT_GE(estimated_search_memory(path, 10 * MiB), 10 * MiB);
        EXPECT_EQ(estimated_search_memory(path, 0), 0u);
        // Far beyond any file: the product must not wrap round to a small one.
        EXPECT_GE(estimated_search_memory(path, std::numeric_limits<std::uint64_t>::max() / 2),
                  estimated_search_memory(path, GiB));
    }
    for (const char* path : {"A.TXT", "page.htm", "notes.md", "b.xlsx.bak", "txt", "r.Pdf"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(estimated_search_memory(path, 100 * MiB), 0u);
    }
}

// What a file of a given size is expected to take. A text is read in chunks
// of a fixed bound, so past some megabytes its estimate stops growing; the
// other formats hold what grows with the file.
TEST(MemoryBudget, EstimatesByFormatAndSize) {
    constexpr std::uint64_t huge = std::numeric_limits<std::uint64_t>::max() / 2;
    const struct {
        const char* path;
        std::uint64_t size;
        std::uint64_t estimate;
    } cases[] = {
        {"a.txt", 1 * MiB, 4 * MiB},       {"a.txt", 16 * MiB, 64 * MiB},
        {"a.txt", 16 * MiB + 1, 64 * MiB}, {"a.txt", 3 * GiB, 64 * MiB},
        {"a.txt", huge, 64 * MiB},         {"a.csv", 1 * GiB, 64 * MiB},
        {"a.html", 1 * GiB, 64 * MiB},     {"a.html", 2 * MiB, 8 * MiB},
        {"a.xlsx", 1 * GiB, 4 * GiB},      {"a.pdf", 1 * GiB, 2 * GiB},
        {"a.docx", huge, 2 * huge},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(estimated_search_memory(c.path, c.size), c.estimate)
            << c.path << ", " << c.size << " bytes";
    }
}

TEST(MemoryBudget, EstimatesAFileFromItsSizeOnDisk) {
    testing::TempDir dir;
    const std::string text = dir.write("a.txt", std::string(5000, 'x'));
    EXPECT_EQ(file_size_bytes(text), 5000u);
    EXPECT_EQ(estimated_search_memory(text), estimated_search_memory("a.txt", 5000));
    // A file gone since the walk asks for nothing: its search says why.
    const std::string gone = (dir.path() / "gone.txt").string();
    EXPECT_FALSE(file_size_bytes(gone));
    EXPECT_EQ(estimated_search_memory(gone), 0u);
    EXPECT_GT(physical_memory_bytes(), 0u);
}

}  // namespace
}  // namespace lexavo
