// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The check both workbook searches' tests make: searching a file gives its
// path and the workbook match context naming the sheet, or nothing at all.

#include <gtest/gtest.h>

#include <string>

#include "lexavo/search.h"

namespace lexavo::testing {

// `sheet` null: no result line and nothing stored.
inline void expect_workbook_result(const std::string& path, const std::string& search,
                                   const char* sheet, const std::string& why) {
    ResultMap map;
    const SearchResult result = search_string_in_file(path, search, map);
    if (!sheet) {
        EXPECT_FALSE(result.has_value()) << why << ": " << (result ? result->text : "");
        EXPECT_EQ(map.count(), 0u) << why;
        return;
    }
    ASSERT_TRUE(result.has_value()) << why;
    EXPECT_EQ(*result, ResultLine::match(path)) << why << ": " << result->text;
    ASSERT_EQ(map.count(), 1u) << why;
    EXPECT_EQ(map.snapshot()[0].second, workbook_match_context(search, sheet)) << why;
}

}  // namespace lexavo::testing
