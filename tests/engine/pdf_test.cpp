// SPDX-License-Identifier: AGPL-3.0-or-later
// Tests of the .pdf search: page text, page order, failures, damaged files and
// many threads at once. The documents are written here in plain PDF syntax;
// only the encrypted ones and one damaged file come from tests/data/pdf.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "damaged_copies.h"
#include "lexavo/search.h"
#include "pdf_fixture.h"
#include "test_util.h"

namespace lexavo {
namespace {

using lexavo::testing::make_pdf;
using lexavo::testing::TempDir;

// A content stream that shows each text on its own line, top down. The texts
// must not hold parentheses or backslashes.
std::string text_lines(const std::vector<std::string>& lines) {
    // Td moves relative to the start of the current line, so the first move places the text near
    // the top left and each later one goes 20 points down. The lines one and two give "(one) Tj 0
    // -20 Td (two) Tj" after the font and the first move.
    std::string content = "BT /F1 12 Tf 72 720 Td";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) content += " 0 -20 Td";
        content += " (" + lines[i] + ") Tj";
    }
    return content + " ET";
}

// Scales the image to a square of 200 points and shows no text at all, so a page with this content
// has nothing to search.
const std::string image_only = "q 200 0 0 200 72 400 cm /Im1 Do Q";

std::string read_fixture(const std::string& name) {
    return lexavo::testing::file_bytes(std::filesystem::path(LEXAVO_TEST_DATA_DIR) / "pdf" / name);
}

// One document and one search. `name` also becomes the name of the test, so it may hold only
// letters, digits and underscores.
struct PageCase {
    const char* name;
    std::vector<std::string> pages;  // content streams
    const char* search_string;
    bool found;
    MatchContext context;  // when found
};

// The case's name, not its bytes, in the test list and in failures.
void PrintTo(const PageCase& c, std::ostream* out) { *out << c.name; }

class PdfPages : public ::testing::TestWithParam<PageCase> {};

TEST_P(PdfPages, FindsTheFirstMatchingPageAndCutsItsContext) {
    const PageCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.write("doc.pdf", make_pdf(c.pages));
    ResultMap map;
    const SearchResult result = search_string_in_file(path, c.search_string, map);
    if (!c.found) {
        // Without a match there is no result line, and the map must stay empty too.
        EXPECT_EQ(result, std::nullopt);
        EXPECT_EQ(map.count(), 0u);
        return;
    }
    ASSERT_EQ(result, ResultLine::match(path));
    const auto entries = map.snapshot();
    // One entry per file, even when several pages hold the string, as in EarlierPageWins.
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
    // The digit follows the seven characters of "/Count ".
    pdf[count + 7] = '3';  // same length, so the offsets still hold
    TempDir dir;
    const std::string path = dir.write("short.pdf", pdf);
    ResultMap map;
    EXPECT_EQ(search_string_in_file(path, "needle", map), ResultLine::match(path));

    // A string that is not on the first page forces the search on to the second, which does not
    // exist. The result must then be an error and not a plain "not found", because part of the
    // document could not be read.
    const SearchResult missing = search_string_in_file(path, "absent", map);
    ASSERT_TRUE(missing.has_value());
    EXPECT_TRUE(missing->is_error());
    EXPECT_EQ(missing->text.rfind("Error reading " + path + ": ", 0), 0u) << missing->text;
    // The one entry is left from the successful search above; the failed search neither adds to it
    // nor removes it.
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
    // Only two reasons are compared word for word. The others may be any text, as long as
    // something follows the prefix.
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
            // A folder whose name ends in .pdf, with another folder inside so that it is not
            // empty.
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
        // ASSERT matters here: substr below throws if the text is shorter than the prefix.
        ASSERT_EQ(result->text.substr(0, prefix.size()), prefix);
        if (*c.reason != '\0') {
            EXPECT_EQ(result->text.substr(prefix.size()), c.reason);
        } else {
            EXPECT_GT(result->text.size(), prefix.size());
        }
        EXPECT_EQ(map.count(), 0u);

        // The thread's reader is still sound after the failure.
        const std::string next = dir.write("good.pdf", good);
        // Uses the same thread and the same map as the failed search, so anything the failure left
        // behind would show in this result.
        EXPECT_EQ(search_string_in_file(next, "needle", map), ResultLine::match(next));
    }
}

// A page that asks MuPDF for more than a page may hold fails with the page's
// number, once the pages before it have been searched; the next document on
// the thread is read as before.
TEST(Pdf, APageTooLargeForItsBudgetFails) {
    std::string nested;  // about 250 MB of graphics states
    for (int i = 0; i < 400'000; ++i) nested += "q\n";
    nested += text_lines({"deep needle"});
    for (int i = 0; i < 400'000; ++i) nested += "Q\n";
    // 2,500 lines of 1,000 characters, each in a text object of its own:
    // 180 MB of text structure.
    std::string line = "BT /F1 1 Tf 0 700 Td (";
    for (int i = 0; i < 100; ++i) line += "abcdefghi ";
    line += ") Tj ET\n";
    std::string long_text;
    for (int i = 0; i < 2'500; ++i) long_text += line;
    const struct {
        const char* name;
        std::string pdf;
    } cases[] = {
        {"nested.pdf", make_pdf({text_lines({"one needle"}), nested})},
        {"long.pdf", make_pdf({text_lines({"one"}), long_text})},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write(c.name, c.pdf);
        ResultMap map;
        EXPECT_EQ(search_string_in_file(path, "one", map), ResultLine::match(path));
        EXPECT_EQ(search_string_in_file(path, "absent", map),
                  ResultLine::error("Error reading " + path +
                                    ": page 2 is too large: its text structure passes 128 MiB"));
        const std::string next = dir.write("good.pdf", make_pdf({text_lines({"needle"})}));
        EXPECT_EQ(search_string_in_file(next, "needle", map), ResultLine::match(next));
    }
}

// The bytes of `pdf` with the first `from` replaced by `to`.
std::string with(std::string pdf, std::string_view from, std::string_view to) {
    const std::size_t at = pdf.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) pdf.replace(at, from.size(), to);
    return pdf;
}

// The bytes of `pdf` up to the first `marker` after `after`.
std::string cut_at(const std::string& pdf, std::string_view marker, std::string_view after = "") {
    const std::size_t at = pdf.find(marker, pdf.find(after));
    EXPECT_NE(at, std::string::npos) << marker;
    return pdf.substr(0, at);
}

// A cross-reference offset that points past the end, so the library must
// rebuild the table from the objects it finds.
std::string with_broken_xref(const std::string& pdf) {
    return with(pdf, "startxref\n", "startxref\n9");
}

// Marks object `number` free in the cross-reference table: a sound way to
// have no such object.
std::string with_object_freed(std::string pdf, int number) {
    std::size_t at = pdf.find("0000000000 65535 f \n");
    EXPECT_NE(at, std::string::npos);
    at += 20 * static_cast<std::size_t>(number);
    EXPECT_EQ(pdf.substr(at + 10, 9), " 00000 n ");
    pdf[at + 17] = 'f';
    return pdf;
}

// Objects: 1 catalog, 2 page tree, 3 font, 4 image, then page and content
// stream pairs: 5 and 6, 7 and 8, 9 and 10.
const std::string three_pages =
    make_pdf({text_lines({"one"}), text_lines({"two"}), text_lines({"three needle"})});

// The same with a long third page, the words on its last line, so that most
// of the file is that page's content.
std::string long_last_page() {
    std::vector<std::string> lines;
    for (int i = 10; i < 70; ++i) lines.push_back("filler " + std::to_string(i));
    lines.push_back("three needle");
    return make_pdf({text_lines({"one"}), text_lines({"two"}), text_lines(lines)});
}

// The three pages, page 2's content (8 0 R) a deflated stream whose first
// block has the invalid type 3. Adding the filter moves every object, so the
// library must also rebuild the cross-reference table.
std::string broken_deflate() {
    return with(make_pdf({text_lines({"one"}), std::string("x\x9c\x07\x00\x00\xff", 6),
                          text_lines({"three needle"})}),
                "<< /Length 6 >>", "<< /Length 6 /Filter /FlateDecode >>");
}

// The three pages, page 2's object (7 0 R) holding arrays nested deeper
// than MuPDF's parser goes, in a sound cross-reference table.
std::string deep_second_page() {
    const std::size_t depth = 1000;
    return make_pdf({text_lines({"one"}), text_lines({"two"}), text_lines({"three needle"})},
                    {"", " /Deep " + std::string(depth, '[') + std::string(depth, ']'), ""});
}

// What a search of a repaired document must give.
struct Expect {
    enum { nothing, match, error, error_starting } kind;
    MatchContext context;  // of a match
    std::string reason;    // of an error, or its start
};
Expect nothing() { return {Expect::nothing, {}, {}}; }
Expect found(MatchContext context) { return {Expect::match, std::move(context), {}}; }
Expect fails(std::string reason) { return {Expect::error, {}, std::move(reason)}; }
Expect fails_starting(std::string reason) {
    return {Expect::error_starting, {}, std::move(reason)};
}

struct RepairCase {
    const char* name;
    std::string pdf;
    const char* search_string;
    Expect expect;
};

// Documents the library could open only by repairing them: damage that
// loses pages or page content is an error text, unless the words were found
// before it; fonts, images and a rebuilt cross-reference table decide nothing.
TEST(Pdf, RepairedDocuments) {
    const std::string long_last = long_last_page();
    const std::size_t two_thirds = long_last.size() * 2 / 3;
    // The cut falls inside the third page's content, before the words.
    ASSERT_GT(two_thirds, long_last.find("stream", long_last.find("10 0 obj")));
    ASSERT_LT(two_thirds, long_last.find("three needle"));
    const std::string cut_two_thirds = long_last.substr(0, two_thirds);
    const std::string root_missing =
        cut_at(three_pages, "xref\n") + "trailer\n<< /Size 11 /Root 99 0 R >>\n%%EOF\n";
    const std::string content_two_gone = with(three_pages, "8 0 obj", "8 0 xyz");
    const std::string content_three_cut = cut_at(three_pages, "(three", "10 0 obj");
    const std::string words_then_cut = cut_at(three_pages, " ET", "(three");
    const std::string stream_two = "the content stream of page 2 (8 0 R)";
    const std::string deep = deep_second_page();
    const std::string page_two_unreadable =
        "damaged PDF: page 2 (7 0 R) cannot be read: exception stack overflow!";

    const std::vector<RepairCase> cases = {
        {"a stub with one broken object", "%PDF-1.4\n1 0 obj garbage", "needle",
         fails_starting("damaged PDF: no pages")},
        {"the trailer's root names a missing object", root_missing, "needle",
         fails_starting("damaged PDF: no pages")},
        {"a sound table, the trailer's root names a missing object",
         with(three_pages, "/Root 1 0 R", "/Root 99 0 R"), "needle",
         fails("damaged PDF: the document catalog is missing")},
        {"cut at two thirds, the words after the cut", cut_two_thirds, "needle",
         fails("damaged PDF: the content stream of page 3 (10 0 R) ends early")},
        {"cut at two thirds, the words before the damage", cut_two_thirds, "two",
         found({"", "two", ""})},
        {"the third page's object is gone", with(three_pages, "9 0 obj", "9 0 xyz"), "needle",
         fails("damaged PDF: page 3 is missing")},
        {"cut inside the third page's object", cut_at(three_pages, "/Contents", "9 0 obj"),
         "needle", fails_starting("")},
        {"page 2's content stream is gone", content_two_gone, "three",
         fails("damaged PDF: " + stream_two + " is missing or broken")},
        {"page 2's content stream is gone, the words before it", content_two_gone, "one",
         found({"", "one", ""})},
        {"page 2's content stream lacks its end keyword",
         cut_at(three_pages, "\nendstream", "8 0 obj"), "three",
         fails("damaged PDF: " + stream_two + " ends early")},
        {"page 2's content stream does not inflate", broken_deflate(), "three",
         fails_starting("damaged PDF: " + stream_two + " is broken: ")},
        {"page 2's content stream does not inflate, the words before it", broken_deflate(), "one",
         found({"", "one", ""})},
        {"page 3's content is cut before the words", content_three_cut, "needle",
         fails("damaged PDF: the content stream of page 3 (10 0 R) ends early")},
        {"page 3's content is cut after the words", words_then_cut, "needle",
         found({"three ", "needle", ""})},
        {"a rebuilt cross-reference table, the words found", with_broken_xref(three_pages),
         "needle", found({"three ", "needle", ""})},
        {"a rebuilt cross-reference table, no words", with_broken_xref(three_pages), "absent",
         nothing()},
        {"the font object is gone", with(three_pages, "3 0 obj", "3 0 xyz"), "absent", nothing()},
        {"the image object is gone",
         with(make_pdf({image_only, text_lines({"after"})}), "4 0 obj", "4 0 xyz"), "absent",
         nothing()},
        // A page object that does not load fails the page, repaired or not.
        {"page 2's object nests too deeply", deep, "three", fails(page_two_unreadable)},
        {"page 2's object nests too deeply, the words before it", deep, "one",
         found({"", "one", ""})},
        {"page 2's object nests too deeply, a rebuilt cross-reference table",
         with_broken_xref(deep), "three", fails(page_two_unreadable)},
        // Not damage: the table says the object is free, nothing is repaired.
        {"page 2's object freed", with_object_freed(three_pages, 7), "needle",
         found({"three ", "needle", ""})},
        {"page 2's content stream freed", with_object_freed(three_pages, 8), "absent", nothing()},
        {"page 2's content stream freed, the words after it", with_object_freed(three_pages, 8),
         "needle", found({"three ", "needle", ""})},
    };
    TempDir dir;
    for (const RepairCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write("repaired.pdf", c.pdf);
        ResultMap map;
        const SearchResult result = search_string_in_file(path, c.search_string, map);
        const std::string prefix = "Error reading " + path + ": ";
        const Expect& e = c.expect;
        if (e.kind == Expect::nothing) {
            EXPECT_EQ(result, std::nullopt) << result->text;
            EXPECT_EQ(map.count(), 0u);
        } else if (e.kind == Expect::match) {
            ASSERT_EQ(result, ResultLine::match(path)) << (result ? result->text : "none");
            ASSERT_EQ(map.count(), 1u);
            EXPECT_EQ(map.snapshot()[0].second, e.context);
        } else {
            ASSERT_TRUE(result.has_value());
            EXPECT_TRUE(result->is_error());
            if (e.kind == Expect::error) {
                EXPECT_EQ(result->text, prefix + e.reason);
            } else {
                EXPECT_EQ(result->text.rfind(prefix + e.reason, 0), 0u) << result->text;
                EXPECT_GT(result->text.size(), prefix.size() + e.reason.size()) << result->text;
            }
            EXPECT_EQ(map.count(), 0u);
        }
    }
}

// The reason for a broken content stream quotes the library's warning about
// it. Warnings belong to one document: many damaged files in a row on one
// thread each still get their own.
TEST(Pdf, EachDamagedDocumentGetsItsOwnWarnings) {
    TempDir dir;
    const std::string path = dir.write("broken.pdf", broken_deflate());
    const std::string expected_start =
        "Error reading " + path + ": damaged PDF: the content stream of page 2 (8 0 R) is broken: ";
    std::string first;
    for (int round = 0; round < 100; ++round) {
        ResultMap map;
        const SearchResult result = search_string_in_file(path, "needle", map);
        ASSERT_TRUE(result.has_value());
        ASSERT_EQ(result->text.rfind(expected_start, 0), 0u)
            << "round " << round << ": " << result->text;
        ASSERT_GT(result->text.size(), expected_start.size()) << "round " << round;
        if (round == 0) first = result->text;
        EXPECT_EQ(result->text, first) << "round " << round;
    }
}

TEST(Pdf, MissingFileGivesTheErrorText) {
    TempDir dir;
    // The path is only put together and no file is written there.
    const std::string path = (dir.path() / "gone.pdf").string();
    ResultMap map;
    const SearchResult result = search_string_in_file(path, "x", map);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->is_error());
    EXPECT_EQ(result->text.rfind("Error reading " + path + ": ", 0), 0u);
}

// Every fixture, cut short at many lengths and with bytes changed. A copy cut
// before the words (or, when encrypted, before the trailer that holds the key)
// must fail; any other copy gives a result line of its frame or, with bytes
// changed, none.
TEST(Pdf, DamagedCopies) {
    using lexavo::testing::DamagePlan;
    using lexavo::testing::end_of;
    const std::string image_first = make_pdf({image_only, text_lines({"needle", "below"})});
    const std::string empty_password = read_fixture("empty-user-password.pdf");
    const std::vector<DamagePlan> plans = {
        {"three", ".pdf", three_pages, "needle", end_of(three_pages, "three needle"), {}},
        {"image-first", ".pdf", image_first, "needle", end_of(image_first, "(needle)"), {}},
        {"empty-password",
         ".pdf",
         empty_password,
         "needle",
         empty_password.find("\nstartxref"),
         {}},
        {"needs-password",
         ".pdf",
         read_fixture("needs-password.pdf"),
         "needle",
         DamagePlan::never,
         {}},
    };
    lexavo::testing::expect_damaged_copies(plans, "Error reading ");
}

// Many threads extracting from different documents at once, good and failing
// ones mixed, each thread with its own reader.
TEST(PdfConcurrency, ManyThreadsSearchDifferentDocuments) {
    constexpr int thread_count = 12;
    constexpr int files_per_thread = 12;
    TempDir dir;
    const std::string locked = read_fixture("needs-password.pdf");
    const std::string broken = broken_deflate();
    // The first report of the stream's damage is the same on every thread.
    const std::string broken_reason = [&] {
        ResultMap map;
        const std::string path = dir.write("broken.pdf", broken);
        const SearchResult result = search_string_in_file(path, "needle", map);
        return result ? result->text.substr(("Error reading " + path + ": ").size()) : "";
    }();
    ASSERT_EQ(
        broken_reason.rfind("damaged PDF: the content stream of page 2 (8 0 R) is broken: ", 0),
        0u);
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
            switch (f % 5) {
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
                case 3:  // repaired, with what broke in the reason
                    file.path = dir.write(name + ".pdf", broken);
                    file.expected =
                        ResultLine::error("Error reading " + file.path + ": " + broken_reason);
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

// A damaged file whose last warning repeats: MuPDF holds the repeat back
// until the thread's reader is dropped, at the end of the thread, and then
// reports it. The thread must end cleanly (the sanitizer build sees a write
// into freed memory otherwise).
TEST(PdfThreads, ARepeatedWarningHeldBackAtTheEndOfTheThread) {
    TempDir dir;
    const std::string path = dir.write("repeated.pdf", read_fixture("repeated-warning.pdf"));
    ResultMap map;
    SearchResult result;
    std::thread([&] { result = search_string_in_file(path, "invoice", map); }).join();
    EXPECT_EQ(result, ResultLine::match(path));
}

}  // namespace
}  // namespace lexavo
