// SPDX-License-Identifier: AGPL-3.0-or-later
// Tests of the matcher that every reader's units go to.

#include "unit_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"
#include "text_chunks.h"

namespace lexavo {
namespace {

const std::string path = "dir/file";

// The units a reader would push, and what the search does with them.
TEST(UnitSearch, KeepsTheFirstMatchingUnitAndWantsNoMore) {
    const std::string term = "needle";
    ResultMap map;
    UnitSearch search(path, term, map);
    EXPECT_TRUE(search.unit("hay"));
    // Lowered before the test; the context is cut from the lowered text.
    EXPECT_FALSE(search.unit("A NEEDLE in the hay"));
    EXPECT_FALSE(search.wants_more());
    // A later unit neither replaces the match nor is tested.
    EXPECT_FALSE(search.unit("the second needle"));
    // Nothing is stored until the reader is done.
    EXPECT_EQ(map.count(), 0u);
    EXPECT_EQ(search.result(), ResultLine::match(path));
    EXPECT_EQ(map.snapshot(),
              (std::vector<ResultMap::Entry>{{path, {"a ", "needle", " in the hay"}}}));
}

TEST(UnitSearch, NoMatchGivesNoResultAndStoresNothing) {
    const std::string term = "needle";
    ResultMap map;
    UnitSearch search(path, term, map);
    // A match split over two units is no match.
    EXPECT_TRUE(search.unit("nee"));
    EXPECT_TRUE(search.unit("dle"));
    EXPECT_TRUE(search.wants_more());
    EXPECT_EQ(search.result(), std::nullopt);
    EXPECT_EQ(map.count(), 0u);
}

TEST(UnitSearch, ACellMatchNamesItsSheet) {
    const std::string term = "42";
    ResultMap map;
    UnitSearch search(path, term, map);
    EXPECT_TRUE(search.cell("Лист1", "41"));
    EXPECT_FALSE(search.cell("Данные", "x 42 y"));
    EXPECT_FALSE(search.cell("Последний", "42"));
    EXPECT_EQ(search.result(), ResultLine::match(path));
    EXPECT_EQ(map.snapshot(),
              (std::vector<ResultMap::Entry>{{path, {"Нашел первый ", "42", " в sheet Данные."}}}));
}

// The bound counts code points, whatever way they are appended.
TEST(UnitText, HoldsUpToTheBoundInCodePoints) {
    UnitText text("page");
    const std::string letters(4096, 'a');
    for (std::size_t i = 0; i < max_unit_characters / 4096 - 1; ++i) text.append(letters);
    // The last 4,096: two-byte letters, a four-byte one and single bytes.
    for (int i = 0; i < 4093; ++i) text.append("ж");
    text.append_code_point(U'😀');
    text.append('\n');
    text.append(std::string_view("\xC3\xA9"));  // é
    EXPECT_EQ(text.text().size(), max_unit_characters + 4093 + 3 + 1);
    EXPECT_EQ(lexavo::testing::error_of([&] { text.append('x'); }),
              "a page holds more than 4194304 characters");
    text.clear();
    text.append(letters);
    EXPECT_EQ(text.text(), letters);
}

TEST(UnitSearch, AWholeTextIsOneUnit) {
    const std::string term = "ß";
    ResultMap map;
    EXPECT_EQ(search_text("Straße", path, term, map), ResultLine::match(path));
    EXPECT_EQ(map.snapshot(), (std::vector<ResultMap::Entry>{{path, {"stra", "ß", "e"}}}));
    ResultMap none;
    EXPECT_EQ(search_text("strasse", path, term, none), std::nullopt);
    EXPECT_EQ(none.count(), 0u);
}

}  // namespace
}  // namespace lexavo
