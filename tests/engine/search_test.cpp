// SPDX-License-Identifier: AGPL-3.0-or-later
// The dispatch by ending and its outer error guard.

#include "lexavo/search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "test_util.h"

namespace lexavo {
namespace {

using lexavo::testing::TempDir;

TEST(Dispatch, EndingsAreCaseSensitiveLiterals) {
    TempDir dir;
    for (const char* name : {"A.TXT", "b.Txt", "c.htm", "notes_txt", "d.CSV", "e.Html"}) {
        const std::string path = dir.write(name, "needle");
        ResultMap map;
        EXPECT_FALSE(search_string_in_file(path, "needle", map).has_value()) << name;
    }
}

TEST(Dispatch, FilesThatCannotBeReadGiveTheGuardsErrorText) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "folder.txt");
    const std::string fifo = (dir.path() / "pipe.csv").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        const char* reason;
    } cases[] = {
        {(dir.path() / "folder.txt").string(), "Is a directory"},
        {(dir.path() / "missing.html").string(), "No such file or directory"},
        {fifo, "not a regular file"},  // must not block waiting for a writer
    };
    for (const auto& c : cases) {
        ResultMap map;
        const SearchResult result = search_string_in_file(c.path, "x", map);
        ASSERT_TRUE(result.has_value()) << c.path;
        EXPECT_EQ(*result, ResultLine::error("Error reading " + c.path + ": " + c.reason));
    }
}

// The legacy endings are searched through automation by the run, never by
// the dispatch, which does not even read such a file.
TEST(Dispatch, LegacyEndingsHaveNoOrdinarySearch) {
    TempDir dir;
    for (const std::string& path : {dir.write("a.doc", "needle"), dir.write("b.ppt", "needle"),
                                    (dir.path() / "missing.doc").string()}) {
        ResultMap map;
        EXPECT_EQ(search_string_in_file(path, "needle", map), std::nullopt) << path;
        EXPECT_EQ(map.count(), 0u) << path;
    }
}

}  // namespace
}  // namespace lexavo
