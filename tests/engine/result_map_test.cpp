// SPDX-License-Identifier: AGPL-3.0-or-later
#include "lexavo/result_map.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace lexavo {
namespace {

// Checks the map that keeps one match context for each path, and the functions that make contexts.
// result_add_to_dic finds the first occurrence of a string in a text, cuts up to twenty code
// points on each side and stores the three pieces under the path. snapshot returns the entries in
// the order their paths were first stored. The last test stores, clears and reads from several
// threads without a lock of its own.
struct ContextCase {
    const char* why;
    const char* search;
    const char* text;
    MatchContext expected;
};

TEST(ResultAddToDic, CutsTwentyCodePointsEachSide) {
    // Lengths count code points, not bytes: the four-byte character and the 19 digits after it
    // make exactly twenty, so nothing is cut.
    const ContextCase cases[] = {
        {"match at the start",
         "ab",
         "abcdefghijklmnopqrstuvwxyz0123",
         {"", "ab", "cdefghijklmnopqrstuv"}},
        {"match at the end",
         "yz",
         "abcdefghijklmnopqrstuvwxyz",
         {"efghijklmnopqrstuvwx", "yz", ""}},
        {"seven characters before", "x", "1234567x", {"1234567", "x", ""}},
        {"first of two occurrences", "cat", "a cat and a cat", {"a ", "cat", " and a cat"}},
        {"overlapping: leftmost start wins", "aa", "aaaa", {"", "aa", "aa"}},
        {"line feed kept", "b", "a\nb\tc", {"a\n", "b", "\tc"}},
        {"code point outside the BMP counts as one",
         "x",
         "\xF0\x9F\x93\x84"
         "1234567890123456789x",
         {"\xF0\x9F\x93\x84"
          "1234567890123456789",
          "x", ""}},
        {"multi-byte letters count as one",
         "м",
         "ааааааааааааааааааааааааам",
         {"аааааааааааааааааааа", "м", ""}},
    };
    for (const auto& c : cases) {
        ResultMap map;
        result_add_to_dic(c.search, "f", c.text, map);
        const auto entries = map.snapshot();
        ASSERT_EQ(entries.size(), 1u) << c.why;
        EXPECT_EQ(entries[0].second, c.expected) << c.why;
    }
}

TEST(ResultAddToDic, NoOccurrenceStoresNothing) {
    ResultMap map;
    result_add_to_dic("zzz", "f", "abc", map);
    EXPECT_EQ(map.count(), 0u);
}

TEST(ResultMap, StoreKeepsPlaceAndClearRestartsOrder) {
    ResultMap map;
    map.store("A", {"1", "x", "1"});
    map.store("B", {"2", "x", "2"});
    // Storing a known path again replaces its context but keeps its place, so A stays ahead of B.
    map.store("A", {"3", "x", "3"});
    auto entries = map.snapshot();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].first, "A");
    EXPECT_EQ(entries[0].second.before, "3");
    EXPECT_EQ(entries[1].first, "B");

    // Clearing also forgets the places, so B, stored first afterwards, now leads.
    map.clear();
    map.store("B", {});
    map.store("A", {});
    entries = map.snapshot();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].first, "B");
    EXPECT_EQ(entries[1].first, "A");
}

TEST(WorkbookContext, KeepsSheetNameAsStored) {
    EXPECT_EQ(workbook_match_context("42", "Лист Two"),
              (MatchContext{"Нашел первый ", "42", " в sheet Лист Two."}));
}

TEST(ResultMapConcurrency, StoresWhileClearingAndReading) {
    ResultMap map;
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                const std::string v = std::to_string(i);
                // Each of the four writers uses 50 paths of its own, which gives the limit of 200
                // checked at the end.
                map.store("path" + std::to_string(t) + "-" + std::to_string(i % 50), {v, v, v});
            }
        });
    }
    std::thread reader([&] {
        while (!stop) {
            // Every entry is seen whole: its three texts come from one store.
            for (const auto& [path, ctx] : map.snapshot()) {
                ASSERT_EQ(ctx.before, ctx.term);
                ASSERT_EQ(ctx.term, ctx.after);
            }
            (void)map.count();
        }
    });
    for (int i = 0; i < 200; ++i) map.clear();
    for (auto& w : writers) w.join();
    // Set only after the writers are joined, so that the reader runs alongside them, and before
    // its own join, which would otherwise never return.
    stop = true;
    reader.join();
    EXPECT_LE(map.count(), 200u);
}

}  // namespace
}  // namespace lexavo
