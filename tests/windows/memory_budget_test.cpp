// SPDX-License-Identifier: AGPL-3.0-or-later
// The system queries behind the memory budget's estimates.

#include "memory_budget.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "lexavo/win_text.h"
#include "win_test_util.h"

namespace lexavo::wine {
namespace {

// Checks file sizes and the search estimates built on them against real files in a temporary
// folder, including one locked by another handle, a missing one and a folder, then that the
// physical memory size is known.
TEST(FileSize, OfFilesByAnyNameEvenWhileAnotherHoldsThem) {
    TempFolder dir;
    const std::string named = dir.write("Отчёт 東京.txt", std::string(3000, 'x'));
    EXPECT_EQ(file_size_bytes(named), 3000u);
    EXPECT_EQ(estimated_search_memory(named), estimated_search_memory("a.txt", 3000));

    // Share mode 0 makes any other open for reading or writing fail until the handle is closed.
    HANDLE holder = CreateFileW(utf8_to_wide(named).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    EXPECT_EQ(file_size_bytes(named), 3000u) << "held without sharing";
    // Closed before dir goes out of scope, since the open handle would keep the folder from being
    // removed.
    CloseHandle(holder);

    EXPECT_FALSE(file_size_bytes(dir / "gone.txt"));
    EXPECT_EQ(estimated_search_memory(dir / "gone.txt"), 0u);
    EXPECT_FALSE(file_size_bytes(dir.make_folder("folder.txt"))) << "a folder has no size";
}

TEST(PhysicalMemory, IsKnown) { EXPECT_GT(physical_memory_bytes(), 0u); }

}  // namespace
}  // namespace lexavo::wine
