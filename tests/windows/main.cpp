// SPDX-License-Identifier: AGPL-3.0-or-later
// The Windows test program's entry: the task allocator spy goes in before
// COM is first used, and OLE's string cache must be off for it to see BSTRs.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>

#include "malloc_spy.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GetEnvironmentVariableW(L"OANOCACHE", nullptr, 0) == 0) {
        std::fprintf(stderr, "OANOCACHE=1 must be set: cached BSTRs would count as leaks\n");
        return 2;
    }
    if (!lexavo::wine::install_malloc_spy()) {
        std::fprintf(stderr, "the task allocator spy cannot be installed\n");
        return 2;
    }
    return RUN_ALL_TESTS();
}
