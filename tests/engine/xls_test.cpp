// SPDX-License-Identifier: AGPL-3.0-or-later
// Tests of the .xls search on files a spreadsheet program wrote: cell text
// forms, the outer error texts, damaged copies and workbooks on many threads.
#include "xls.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "compound_file_fixture.h"
#include "damaged_copies.h"
#include "lexavo/search.h"
#include "test_util.h"
#include "workbook_expect.h"

namespace lexavo {
namespace {

namespace fs = std::filesystem;
using lexavo::testing::file_bytes;

// Tests the .xls reader at two levels. The BiffParser tests assemble workbook streams in memory
// from small byte-string helpers, parse them and compare a flat text dump of the cells or the
// failure reason. The XlsSearch tests run fixture files through the compound-file reader or the
// whole file search, including damaged copies and parallel searches. The helpers nest: integers go
// into records, records into sheets, and workbook() joins the sheets and computes their stream
// offsets. The constants here are read-only, so the threaded test can share them.
const fs::path xls_dir = fs::path(LEXAVO_TEST_DATA_DIR) / "xls";

struct Expected {
    const char* why;
    const char* file;
    const char* search;
    const char* sheet;  // null: no match
};

TEST(XlsSearch, CellTextFormsInRealWorkbooks) {
    // Numbers are matched as text with a decimal part, so both "42.0" and "42" find the stored 42.
    // The search words are lower case although the cells hold "Plain Text" and the like.
    const Expected cases[] = {
        {"whole number reads as a real", "values.xls", "42.0", "Values"},
        {"so 42 matches too", "values.xls", "42", "Values"},
        {"real number", "values.xls", "3.25", "Values"},
        {"a date is its serial number", "values.xls", "45306.0", "Values"},
        {"not its date text", "values.xls", "2024-01-15", nullptr},
        {"shared string, lowered", "values.xls", "plain text", "Values"},
        {"formula string result", "values.xls", "formulaplain text", "Values"},
        {"an error is its code, a boolean 1 or 0", "values.xls", "true", nullptr},
        {"after an empty row", "values.xls", "after a gap", "Values"},
        {"a match in the second sheet names it", "values.xls", "needle in the second",
         "Second Sheet"},
        {"hidden sheets are searched", "values.xls", "hidden needle", "Hidden"},
        {"no match", "values.xls", "nowhere", nullptr},
        {"a string split across records", "long_sst.xls", "tail-marker", "Strings"},
        {"Cyrillic after the split", "long_sst.xls", "строка 0399", "Strings"},
        {"last cell", "long_sst.xls", "after the long one", "Strings"},
        {"chart sheet is passed over", "chart_sheet.xls", "only in the chart sheet", nullptr},
        {"the sheet after it is read", "chart_sheet.xls", "after the chart sheet", "After"},
        {"Excel 95 code page text, lowered", "excel95.xls", "привет, мир", "Лист1"},
        {"Excel 95 RK number", "excel95.xls", "7.0", "Лист1"},
        {"Excel 95 formula text", "excel95.xls", "формула", "Лист1"},
        {"Excel 95 second sheet", "excel95.xls", "второй лист", "Лист2"},
    };
    for (const auto& c : cases)
        lexavo::testing::expect_workbook_result((xls_dir / c.file).string(), c.search, c.sheet,
                                                c.why);
}

TEST(XlsSearch, FailuresGiveTheOuterErrorText) {
    lexavo::testing::TempDir dir;
    const std::string renamed =
        dir.write("renamed.xls", std::string("PK\x03\x04", 4) + std::string(100, '\0'));
    const std::string empty = dir.write("empty.xls", "");
    const std::string folder = (dir.path() / "folder.xls").string();
    fs::create_directory(folder);
    const std::string encrypted = (xls_dir / "encrypted.xls").string();
    // A password-protected .xlsx given the .xls ending.
    const std::string sealed = dir.write("sealed.xls", lexavo::testing::encrypted_package());

    struct Case {
        std::string path;
        std::string expected;  // a prefix of the error text
    };
    const Case cases[] = {
        {renamed, "Error reading " + renamed + ": not an OLE2 compound file"},
        {empty, "Error reading " + empty + ": not an OLE2 compound file"},
        {encrypted, "Error reading " + encrypted + ": encrypted workbook"},
        {sealed, "Error reading " + sealed + ": encrypted workbook"},
        {folder, "Error reading " + folder + ": "},
    };
    for (const auto& c : cases) {
        ResultMap map;
        const SearchResult result = search_string_in_file(c.path, "secret", map);
        ASSERT_TRUE(result.has_value()) << c.path;
        EXPECT_TRUE(result->is_error()) << c.path;
        EXPECT_EQ(result->text.substr(0, c.expected.size()), c.expected);
        EXPECT_EQ(map.count(), 0u);
    }
}

// Damaged copies of every fixture: cut short at many lengths and with bytes
// changed. A copy cut before the words' text (in the shared strings, or in
// the cell of an Excel 95 workbook) must fail, a longer one gives a result
// line; the records carry no checksum, so a changed byte may give anything.
TEST(XlsSearch, DamagedCopies) {
    using lexavo::testing::DamagePlan;
    using lexavo::testing::end_of;
    std::vector<DamagePlan> plans;
    const auto add = [&](const char* file, const char* search, std::string_view stored) {
        const std::string bytes = file_bytes(xls_dir / file);
        const std::size_t intact = stored.empty() ? DamagePlan::never : end_of(bytes, stored);
        plans.push_back({file, ".xls", bytes, search, intact, {}});
    };
    add("values.xls", "needle in the second", "Needle in the second");
    add("long_sst.xls", "tail-marker", "tail-marker");
    add("chart_sheet.xls", "after the chart sheet", "after the chart sheet");
    add("excel95.xls", "второй лист",
        "\xc2\xf2\xee\xf0\xee\xe9 \xeb\xe8\xf1\xf2");  // code page 1251
    add("encrypted.xls", "secret", "");
    // Every fixture has its plan.
    std::size_t fixtures = 0;
    for (const auto& entry : fs::directory_iterator(xls_dir))
        fixtures += entry.path().extension() == ".xls";
    EXPECT_EQ(plans.size(), fixtures);
    lexavo::testing::expect_damaged_copies(plans, "Error reading ");
}

// Pool threads search different workbooks at the same time. Not a suite for
// the thread sanitizer: glib's allocator and locks are not instrumented, so
// every compound file opened on two threads shows as a race there.
TEST(XlsSearch, SeveralWorkbooksAtOnce) {
    const std::pair<const char*, const char*> jobs[] = {
        {"values.xls", "needle in the second"},
        {"long_sst.xls", "tail-marker"},
        {"chart_sheet.xls", "only in the chart sheet"},
        {"excel95.xls", "второй лист"},
        {"encrypted.xls", "secret"}};
    // Answers found on one thread, each with a map of its own, serve as the reference for the
    // parallel runs.
    std::vector<SearchResult> expected;
    for (const auto& [file, search] : jobs) {
        ResultMap map;
        expected.push_back(search_string_in_file((xls_dir / file).string(), search, map));
    }
    ResultMap shared;
    // One slot per thread, so counting needs no lock. The vector must keep its size while the
    // threads run.
    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < mismatches.size(); ++t) {
        // t is copied because the loop changes it while threads are running; the rest is captured
        // by reference and outlives them through the joins below.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 10; ++round) {
                for (std::size_t j = 0; j < std::size(jobs); ++j) {
                    // Each thread starts at a different place in the list: thread 1 begins with
                    // job 1 and ends with job 0. With eight threads and five jobs, some also start
                    // on the same file.
                    const std::size_t k = (j + t) % std::size(jobs);
                    const auto& [file, search] = jobs[k];
                    if (search_string_in_file((xls_dir / file).string(), search, shared) !=
                        expected[k])
                        ++mismatches[t];
                }
            }
        });
    }
    // Joining comes first, since the counters and the final map may be read only after the writers
    // have finished.
    for (auto& thread : threads) thread.join();
    for (int m : mismatches) EXPECT_EQ(m, 0);
    // Three of the five jobs match; the chart text is not found and the encrypted file fails.
    // Eighty searches per file still leave one entry each.
    EXPECT_EQ(shared.count(), 3u);
}

}  // namespace
}  // namespace lexavo
