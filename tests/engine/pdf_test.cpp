// SPDX-License-Identifier: AGPL-3.0-or-later
// Tests of the .pdf search: page text, page order, failures, damaged files and
// many threads at once. The documents are written here in plain PDF syntax;
// only the encrypted ones come from tests/data/pdf.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "search.h"
#include "test_util.h"

namespace lexavo {
namespace {

using lexavo::testing::TempDir;

// A PDF whose pages have the given content streams. Every page can use the
// font /F1 (Helvetica) and the 2x2 grey image /Im1.
std::string make_pdf(const std::vector<std::string>& contents) {
    const std::string image_data("\x00\xff\xff\x00", 4);
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "",  // the page tree, filled in below
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8 /Length 4 >>\nstream\n" +
            image_data + "\nendstream",
    };
    std::string kids;
    for (const std::string& content : contents) {
        const std::size_t page = objects.size() + 1;
        kids += std::to_string(page) + " 0 R ";
        objects.push_back(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources "
            "<< /Font << /F1 3 0 R >> /XObject << /Im1 4 0 R >> >> /Contents " +
            std::to_string(page + 1) + " 0 R >>");
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" +
                          content + "\nendstream");
    }
    objects[1] =
        "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(contents.size()) + " >>";

    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char entry[21];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// A content stream that shows each text on its own line, top down. The texts
// must not hold parentheses or backslashes.
std::string text_lines(const std::vector<std::string>& lines) {
    std::string content = "BT /F1 12 Tf 72 720 Td";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) content += " 0 -20 Td";
        content += " (" + lines[i] + ") Tj";
    }
    return content + " ET";
}

const std::string image_only = "q 200 0 0 200 72 400 cm /Im1 Do Q";

std::string read_fixture(const std::string& name) {
    std::ifstream in(std::string(LEXAVO_TEST_DATA_DIR) + "/pdf/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct PageCase {
    const char* name;
    std::vector<std::string> pages;  // content streams
    const char* search_string;
    bool found;
    MatchContext context;  // when found
};

class PdfPages : public ::testing::TestWithParam<PageCase> {};

TEST_P(PdfPages, FindsTheFirstMatchingPageAndCutsItsContext) {
    const PageCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.write("doc.pdf", make_pdf(c.pages));
    ResultMap map;
    const SearchResult result = search_string_in_file(path, c.search_string, map);
    if (!c.found) {
        EXPECT_EQ(result, std::nullopt);
        EXPECT_EQ(map.count(), 0u);
        return;
    }
    ASSERT_EQ(result, ResultLine::match(path));
    const auto entries = map.snapshot();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].first, path);
    EXPECT_EQ(entries[0].second, c.context);
}

INSTANTIATE_TEST_SUITE_P(
    Pdf, PdfPages,
    ::testing::Values(PageCase{"MatchOnThirdPageTakesContextFromThatPageAlone",
                               {text_lines({"first page text"}), text_lines({"second page text"}),
                                text_lines({"third page has the needle here"})},
                               "needle",
                               true,
                               {"third page has the ", "needle", " here"}},
                      PageCase{"EarlierPageWins",
                               {text_lines({"nothing"}), text_lines({"a needle on two"}),
                                text_lines({"a needle on three"})},
                               "needle",
                               true,
                               {"a ", "needle", " on two"}},
                      PageCase{"LinesAreSeparatedByALineFeed",
                               {text_lines({"alpha beta", "gamma delta"})},
                               "beta",
                               true,
                               {"alpha ", "beta", "\ngamma delta"}},
                      PageCase{"NoLineFeedAfterTheLastLine",
                               {text_lines({"alpha", "omega"})},
                               "omega",
                               true,
                               {"alpha\n", "omega", ""}},
                      PageCase{"OneLineFeedBetweenTwoBlocks",
                               {"BT /F1 12 Tf 72 720 Td (top block) Tj ET "
                                "BT /F1 12 Tf 72 100 Td (bottom block) Tj ET"},
                               "block",
                               true,
                               {"top ", "block", "\nbottom block"}},
                      PageCase{"CapitalsAreLowered",
                               {text_lines({"Say HELLO World"})},
                               "hello world",
                               true,
                               {"say ", "hello world", ""}},
                      PageCase{"AccentedCapitalsAreLowered",
                               {"BT /F1 12 Tf 72 720 Td (CAF\311 cr\350me) Tj ET"},
                               "café",
                               true,
                               {"", "café", " crème"}},
                      PageCase{"GapBetweenShownWordsReadsAsABlank",
                               {"BT /F1 12 Tf 72 720 Td [(split) -400 (words)] TJ ET"},
                               "split words",
                               true,
                               {"", "split words", ""}},
                      PageCase{"StringBrokenOverTwoLinesIsNotFound",
                               {text_lines({"the end of one", "line and the next"})},
                               "one line",
                               false,
                               {}},
                      PageCase{"StringSpanningTwoPagesIsNotFound",
                               {text_lines({"ends with half"}), text_lines({"way through"})},
                               "halfway",
                               false,
                               {}},
                      PageCase{
                          "ImageOnlyPagesHaveNoText", {image_only, image_only}, "a", false, {}},
                      PageCase{"ImagePageBeforeATextPage",
                               {image_only, text_lines({"after the picture"})},
                               "picture",
                               true,
                               {"after the ", "picture", ""}},
                      PageCase{"PageWithNoContent", {""}, "x", false, {}},
                      PageCase{"NoPages", {}, "x", false, {}}),
    [](const ::testing::TestParamInfo<PageCase>& info) { return info.param.name; });

TEST(Pdf, EmptyUserPasswordOpensAndIsSearched) {
    TempDir dir;
    const std::string path = dir.write("open.pdf", read_fixture("empty-user-password.pdf"));
    ResultMap map;
    EXPECT_EQ(search_string_in_file(path, "needle", map), ResultLine::match(path));
    ASSERT_EQ(map.count(), 1u);
    EXPECT_EQ(map.snapshot()[0].second, (MatchContext{"locked ", "needle", " inside"}));
}

// The page tree says three pages but holds one, so asking for the second
// fails: the search must stop at a match on the first.
TEST(Pdf, PagesAfterTheMatchingPageAreNotRead) {
    std::string pdf = make_pdf({text_lines({"only page with the needle"})});
    const std::size_t count = pdf.find("/Count 1 >>");
    ASSERT_NE(count, std::string::npos);
    pdf[count + 7] = '3';  // same length, so the offsets still hold
    TempDir dir;
    const std::string path = dir.write("short.pdf", pdf);
    ResultMap map;
    EXPECT_EQ(search_string_in_file(path, "needle", map), ResultLine::match(path));

    const SearchResult missing = search_string_in_file(path, "absent", map);
    ASSERT_TRUE(missing.has_value());
    EXPECT_TRUE(missing->is_error());
    EXPECT_EQ(missing->text.rfind("Error reading " + path + ": ", 0), 0u) << missing->text;
    EXPECT_EQ(map.count(), 1u);
}

struct FailureCase {
    const char* name;
    std::string content;  // written as the file, unless a folder is made
    bool folder;
    const char* reason;  // exact, or empty: any non-empty reason
};

TEST(Pdf, FailuresGiveTheErrorTextWithTheReason) {
    const std::string good = make_pdf({text_lines({"needle"})});
    const std::vector<FailureCase> cases = {
        {"needs-password.pdf", read_fixture("needs-password.pdf"), false, "PDF needs a password"},
        {"not-a-pdf.pdf", "just some words, no objects at all\n", false, ""},
        {"empty.pdf", "", false, "empty file"},
        {"header-only.pdf", "%PDF-1.7\n", false, ""},
        {"folder.pdf", "", true, ""},
    };
    TempDir dir;
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path;
        if (c.folder) {
            std::filesystem::create_directories(dir.path() / c.name / "inside");
            path = (dir.path() / c.name).string();
        } else {
            path = dir.write(c.name, c.content);
        }
        ResultMap map;
        const SearchResult result = search_string_in_file(path, "needle", map);
        ASSERT_TRUE(result.has_value());
        EXPECT_TRUE(result->is_error());
        const std::string prefix = "Error reading " + path + ": ";
        ASSERT_EQ(result->text.substr(0, prefix.size()), prefix);
        if (*c.reason != '\0') {
            EXPECT_EQ(result->text.substr(prefix.size()), c.reason);
        } else {
            EXPECT_GT(result->text.size(), prefix.size());
        }
        EXPECT_EQ(map.count(), 0u);

        // The thread's reader is still sound after the failure.
        const std::string next = dir.write("good.pdf", good);
        EXPECT_EQ(search_string_in_file(next, "needle", map), ResultLine::match(next));
    }
}

TEST(Pdf, MissingFileGivesTheErrorText) {
    TempDir dir;
    const std::string path = (dir.path() / "gone.pdf").string();
    ResultMap map;
    const SearchResult result = search_string_in_file(path, "x", map);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->is_error());
    EXPECT_EQ(result->text.rfind("Error reading " + path + ": ", 0), 0u);
}

// Every fixture, cut short at several lengths and with bytes flipped: each
// copy gives a result line or none, never a crash or a hang.
TEST(Pdf, DamagedCopiesGiveOnlyResultLines) {
    const std::vector<std::string> originals = {
        make_pdf({text_lines({"one"}), text_lines({"two"}), text_lines({"three needle"})}),
        make_pdf({image_only, text_lines({"needle", "below"})}),
        read_fixture("needs-password.pdf"),
        read_fixture("empty-user-password.pdf"),
    };
    TempDir dir;
    std::mt19937 random(20240601);
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < originals.size(); ++i) {
        const std::string& pdf = originals[i];
        ASSERT_GT(pdf.size(), 100u);
        const std::string stem = dir.path().string() + "/" + std::to_string(i);
        for (std::size_t length : {std::size_t{1}, std::size_t{9}, std::size_t{40}, pdf.size() / 4,
                                   pdf.size() / 2, pdf.size() - 30, pdf.size() - 1}) {
            paths.push_back(
                dir.write(stem + "-cut" + std::to_string(length) + ".pdf", pdf.substr(0, length)));
        }
        for (int copy = 0; copy < 24; ++copy) {
            std::string damaged = pdf;
            const int flips = 1 + copy % 8;
            for (int f = 0; f < flips; ++f) {
                damaged[random() % damaged.size()] ^= static_cast<char>(1 + random() % 255);
            }
            paths.push_back(dir.write(stem + "-flip" + std::to_string(copy) + ".pdf", damaged));
        }
    }
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        ResultMap map;
        const SearchResult result = search_string_in_file(path, "needle", map);
        if (!result) {
            EXPECT_EQ(map.count(), 0u);
        } else if (result->is_error()) {
            EXPECT_EQ(result->text.rfind("Error reading " + path + ": ", 0), 0u);
            EXPECT_GT(result->text.size(), ("Error reading " + path + ": ").size());
            EXPECT_EQ(map.count(), 0u);
        } else {
            EXPECT_EQ(result->text, path);
            EXPECT_EQ(map.count(), 1u);
        }
    }
}

// Many threads extracting from different documents at once, good and failing
// ones mixed, each thread with its own reader.
TEST(PdfConcurrency, ManyThreadsSearchDifferentDocuments) {
    constexpr int thread_count = 12;
    constexpr int files_per_thread = 12;
    TempDir dir;
    const std::string locked = read_fixture("needs-password.pdf");
    struct File {
        std::string path;
        SearchResult expected;
        std::string after;  // of the context, when found
    };
    std::vector<std::vector<File>> work(thread_count);
    for (int t = 0; t < thread_count; ++t) {
        for (int f = 0; f < files_per_thread; ++f) {
            const std::string name = "t" + std::to_string(t) + "f" + std::to_string(f);
            const std::string tag = "doc " + name;
            File file;
            switch (f % 4) {
                case 0:
                case 1: {  // the match on page 1, 2 or 3
                    std::vector<std::string> pages = {text_lines({"cover " + tag}), image_only,
                                                      text_lines({"plain words"})};
                    pages[static_cast<std::size_t>(f % 3)] = text_lines({"needle " + tag});
                    file.path = dir.write(name + ".pdf", make_pdf(pages));
                    file.expected = ResultLine::match(file.path);
                    file.after = " " + tag;
                    break;
                }
                case 2:
                    file.path = dir.write(name + ".pdf", make_pdf({text_lines({"no " + tag})}));
                    break;
                default:
                    file.path = dir.write(name + ".pdf", locked);
                    file.expected =
                        ResultLine::error("Error reading " + file.path + ": PDF needs a password");
                    break;
            }
            work[static_cast<std::size_t>(t)].push_back(file);
        }
    }

    ResultMap map;
    std::vector<std::vector<SearchResult>> results(thread_count);
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([&, t] {
            for (const File& file : work[static_cast<std::size_t>(t)]) {
                results[static_cast<std::size_t>(t)].push_back(
                    search_string_in_file(file.path, "needle", map));
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    std::size_t matches = 0;
    const auto entries = map.snapshot();
    for (int t = 0; t < thread_count; ++t) {
        for (int f = 0; f < files_per_thread; ++f) {
            const File& file = work[static_cast<std::size_t>(t)][static_cast<std::size_t>(f)];
            EXPECT_EQ(results[static_cast<std::size_t>(t)][static_cast<std::size_t>(f)],
                      file.expected)
                << file.path;
            if (file.expected && !file.expected->is_error()) {
                ++matches;
                bool stored = false;
                for (const auto& [path, context] : entries) {
                    if (path == file.path) {
                        stored = true;
                        EXPECT_EQ(context, (MatchContext{"", "needle", file.after}));
                    }
                }
                EXPECT_TRUE(stored) << file.path;
            }
        }
    }
    EXPECT_EQ(entries.size(), matches);
}

}  // namespace
}  // namespace lexavo
