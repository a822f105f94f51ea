// SPDX-License-Identifier: AGPL-3.0-or-later
// Tests of the handle template: every value owned is given back exactly once.

#include "lexavo/handle.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace lexavo {
namespace {

// Descriptor-like values: -1 owns nothing; each release is recorded.
struct Recording {
    using Value = int;
    std::vector<int>* released = nullptr;
    static constexpr Value none() noexcept { return -1; }
    void release(Value value) const noexcept { released->push_back(value); }
};
using Recorded = Handle<Recording>;

TEST(Handle, GivesEachValueBackOnce) {
    std::vector<int> released;
    {
        Recorded a(0, {&released});  // 0 is a value like any other
        Recorded b(7, {&released});
        Recorded none;
        EXPECT_TRUE(a);
        EXPECT_FALSE(none);

        Recorded moved(std::move(b));  // the new owner gives 7 back, not b
        EXPECT_FALSE(b);
        EXPECT_EQ(moved.get(), 7);

        a = std::move(moved);  // a gives back 0 at once and takes 7
        EXPECT_EQ(released, (std::vector<int>{0}));

        a.reset(8);
        EXPECT_EQ(released, (std::vector<int>{0, 7}));

        Recorded kept(9, {&released});
        EXPECT_EQ(kept.take(), 9);  // the caller owns 9 now
        EXPECT_FALSE(kept);
    }
    EXPECT_EQ(released, (std::vector<int>{0, 7, 8}));
}

int freed_count = 0;
void count_free(int* pointer) noexcept {
    ++freed_count;
    delete pointer;
}

TEST(Handle, OwnedPointersAreFreedByTheirFunction) {
    freed_count = 0;
    {
        const Owned<int, count_free> owned(new int(3));
        EXPECT_EQ(*owned.get(), 3);
        const Owned<int, count_free> empty;
        EXPECT_FALSE(empty);
    }
    EXPECT_EQ(freed_count, 1);  // never for the empty one
}

}  // namespace
}  // namespace lexavo
