// SPDX-License-Identifier: AGPL-3.0-or-later
// Tests of the .docx search: which paragraphs are units, what their text is,
// the match context, read-whole failures and the error texts.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lexavo/search.h"
#include "ooxml_fixture.h"
#include "test_util.h"
#include "unit_search.h"

namespace lexavo {
namespace {

using lexavo::testing::docx_package;
using lexavo::testing::make_zip;
using lexavo::testing::package_rels;
using lexavo::testing::TempDir;
using lexavo::testing::word_document;

// The text goes into the markup as it stands, with nothing escaped. A caller must therefore write
// XML references itself, as the "R&amp;D &#x416;" case does, and a bare ampersand or angle bracket
// would break the part.
std::string para(const std::string& text) {
    return "<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>";
}

// A run of text inside a drawing's text box, the way a word processor writes
// one: the box hangs in a run of an ordinary body paragraph.
std::string text_box(const std::string& text) {
    // The inner paragraph sits inside a run of the outer one, so a reader that gathered text at
    // any depth would find it. The prefixes w, wp, a and wps are not declared here; the document
    // element around the body has to declare them.
    return "<w:p><w:r><w:drawing><wp:anchor><a:graphic><a:graphicData><wps:wsp><wps:txbx>"
           "<w:txbxContent>" +
           para(text) +
           "</w:txbxContent></wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor>"
           "</w:drawing></w:r></w:p>";
}

// One body and one search. A found case must give the path and one stored entry, a case not found
// an empty result and no entry. An error line satisfies neither, so markup that fails to parse
// cannot pass as "not found".
struct UnitCase {
    const char* why;
    std::string body;
    // Written in lower case throughout, capitals standing only in the bodies, since the text is
    // lowered before it is compared. A search for "PAGE" in capitals would miss for that reason
    // alone and show nothing about field instructions.
    const char* search;
    bool found;
};

// Fixes which text the search sees: paragraphs directly in the body, built from their own runs and
// from runs in a hyperlink. Text wrapped in a table, text box, content control, tracked change or
// simple field stays out, even where it would be visible on the page.
TEST(Docx, UnitsAndTheirText) {
    // Some bodies appear twice with different searches, and the pair carries the proof. The
    // complex field misses "pageneedle" but gives "needle", so the instruction is dropped and the
    // result kept. The line break misses "two words" but gives "two\nwords", so it counts as a
    // line feed and not as a blank.
    const UnitCase cases[] = {
        {"plain paragraph", para("Hello World"), "hello world", true},
        {"capitals and Cyrillic lowered", para("ПРИВЕТ, Мир"), "привет, мир", true},
        {"word split over two runs",
         "<w:p><w:r><w:t>nee</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>dle</w:t></w:r></w:p>",
         "needle", true},
        {"spanning two paragraphs", para("nee") + para("dle"), "needle", false},
        {"table cell", "<w:tbl><w:tr><w:tc>" + para("needle") + "</w:tc></w:tr></w:tbl>", "needle",
         false},
        {"text box", text_box("needle"), "needle", false},
        {"text box in alternate content",
         "<w:p><w:r><mc:AlternateContent><mc:Choice Requires=\"wps\">" + text_box("needle") +
             "</mc:Choice></mc:AlternateContent></w:r></w:p>",
         "needle", false},
        {"block content control",
         "<w:sdt><w:sdtContent>" + para("needle") + "</w:sdtContent></w:sdt>", "needle", false},
        {"inline content control",
         "<w:p><w:sdt><w:sdtContent><w:r><w:t>needle</w:t></w:r></w:sdtContent></w:sdt></w:p>",
         "needle", false},
        {"tracked insertion", "<w:p><w:ins w:id=\"1\"><w:r><w:t>needle</w:t></w:r></w:ins></w:p>",
         "needle", false},
        {"tracked deletion",
         "<w:p><w:del w:id=\"1\"><w:r><w:delText>needle</w:delText></w:r></w:del></w:p>", "needle",
         false},
        {"simple field",
         "<w:p><w:fldSimple w:instr=\"PAGE\"><w:r><w:t>needle</w:t></w:r></w:fldSimple></w:p>",
         "needle", false},
        {"complex field instruction not read",
         "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText>PAGE"
         "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>"
         "needle</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>",
         "pageneedle", false},
        {"complex field result read",
         "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText>PAGE"
         "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>"
         "needle</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>",
         "needle", true},
        {"hyperlink run",
         "<w:p><w:r><w:t>see </w:t></w:r><w:hyperlink r:id=\"rId5\"><w:r><w:t>needle</w:t>"
         "</w:r></w:hyperlink></w:p>",
         "see needle", true},
        {"line break separates words",
         "<w:p><w:r><w:t>two</w:t><w:br/><w:t>words</w:t></w:r></w:p>", "two words", false},
        {"line break is a line feed", "<w:p><w:r><w:t>two</w:t><w:br/><w:t>words</w:t></w:r></w:p>",
         "two\nwords", true},
        {"text-wrapping break",
         "<w:p><w:r><w:t>a</w:t><w:br w:type=\"textWrapping\"/><w:t>b</w:t></w:r></w:p>", "a\nb",
         true},
        {"carriage return", "<w:p><w:r><w:t>a</w:t><w:cr/><w:t>b</w:t></w:r></w:p>", "a\nb", true},
        {"page break adds nothing",
         "<w:p><w:r><w:t>nee</w:t><w:br w:type=\"page\"/><w:t>dle</w:t></w:r></w:p>", "needle",
         true},
        {"column break adds nothing",
         "<w:p><w:r><w:t>nee</w:t><w:br w:type=\"column\"/><w:t>dle</w:t></w:r></w:p>", "needle",
         true},
        {"tab", "<w:p><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t></w:r></w:p>", "a\tb", true},
        {"tab stops of the paragraph add nothing",
         "<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs></w:pPr>"
         "<w:r><w:t>ab</w:t></w:r></w:p>",
         "ab", true},
        {"non-breaking hyphen",
         "<w:p><w:r><w:t>well</w:t><w:noBreakHyphen/><w:t>known</w:t></w:r></w:p>", "well-known",
         true},
        {"preserved blanks",
         "<w:p><w:r><w:t xml:space=\"preserve\">a </w:t></w:r><w:r><w:t>b</w:t></w:r></w:p>", "a b",
         true},
        {"layout blanks between elements are no text",
         "<w:p>\n  <w:r>\n    <w:t>nee</w:t>\n  </w:r>\n  <w:r><w:t>dle</w:t></w:r>\n</w:p>",
         "needle", true},
        {"entity and character references", para("R&amp;D &#x416;"), "r&d ж", true},
        {"paragraph in another namespace",
         "<x:p xmlns:x=\"urn:other\"><x:r><x:t>needle</x:t></x:r></x:p>", "needle", false},
        {"another prefix for the word namespace",
         "<q:p xmlns:q=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><q:r>"
         "<q:t>needle</q:t></q:r></q:p>",
         "needle", true},
    };
    TempDir dir;
    for (const UnitCase& c : cases) {
        // A new map for each case, so that the count of 1 or 0 below belongs to this case and not
        // to an earlier one. The file name is the same each time, which means the cases have to
        // run one after another.
        ResultMap map;
        const std::string path = dir.write("unit.docx", docx_package(c.body));
        const SearchResult got = search_string_in_file(path, c.search, map);
        if (c.found) {
            EXPECT_EQ(got, ResultLine::match(path)) << c.why;
            EXPECT_EQ(map.count(), 1u) << c.why;
        } else {
            // The result's text is added to the message because an unexpected result may be either
            // a match or an error line, and the two point to different causes.
            EXPECT_EQ(got, std::nullopt) << c.why << ": " << (got ? got->text : "");
            EXPECT_EQ(map.count(), 0u) << c.why;
        }
    }
}

// Each extra part holds the searched word in a well-formed paragraph while the body does not, so a
// match could only come from reading one of those parts. The result must be empty rather than an
// error: their presence is no damage.
TEST(Docx, HeadersFootersNotesAndCommentsAreNotSearched) {
    // Builds a whole part around one matching paragraph; "hdr" gives a root element w:hdr with the
    // usual namespaces, closed by the same name.
    auto part = [](const char* root) {
        return std::string(lexavo::testing::xml_declaration) + "<w:" + root + " " +
               lexavo::testing::word_namespaces + ">" + para("needle") + "</w:" + root + ">";
    };
    const std::string package =
        docx_package(para("nothing here"), {{"word/header1.xml", part("hdr")},
                                            {"word/footer1.xml", part("ftr")},
                                            {"word/footnotes.xml", part("footnotes")},
                                            {"word/endnotes.xml", part("endnotes")},
                                            {"word/comments.xml", part("comments")}});
    TempDir dir;
    ResultMap map;
    EXPECT_EQ(search_string_in_file(dir.write("a.docx", package), "needle", map), std::nullopt);
    EXPECT_EQ(map.count(), 0u);
}

// The neighbours are there to be mistaken for context. The opening paragraph would fill up the
// text before the match if paragraphs were joined, and the later needle would replace the entry if
// the search kept storing.
TEST(Docx, ContextComesFromTheFirstMatchingParagraphAlone) {
    TempDir dir;
    ResultMap map;
    const std::string path =
        dir.write("a.docx", docx_package(para("An opening paragraph, long enough") +
                                         para("Then the NEEDLE, and more text after it") +
                                         para("A later needle is not the context")));
    EXPECT_EQ(search_string_in_file(path, "needle", map), ResultLine::match(path));
    const auto entries = map.snapshot();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].first, path);
    // Context is lowered like the text and reaches at most 20 characters each way. Before the
    // match there are only the 9 of "then the ", since the paragraph starts there; after it the
    // cut falls at the 20th, inside "after".
    EXPECT_EQ(entries[0].second, (MatchContext{"then the ", "needle", ", and more text afte"}));
}

// Both parts are valid documents, and the one at the customary name is the decoy. A reader that
// opened word/document.xml by name would fail both searches below.
TEST(Docx, MainPartIsFoundThroughTheRelationships) {
    const std::string package = make_zip({{"_rels/.rels", package_rels("word/document2.xml")},
                                          {"word/document.xml", word_document(para("decoy"))},
                                          {"word/document2.xml", word_document(para("needle"))}});
    TempDir dir;
    ResultMap map;
    const std::string path = dir.write("a.docx", package);
    EXPECT_EQ(search_string_in_file(path, "needle", map), ResultLine::match(path));
    // The map still holds the entry from the search before, so only the result is checked here and
    // not the count.
    EXPECT_EQ(search_string_in_file(path, "decoy", map), std::nullopt);
}

// The strict form differs in two places, the relationship type that leads to the main part and the
// namespace of its elements. Both must be recognised for the match to be reached.
TEST(Docx, StrictDocumentsAreRead) {
    const std::string rels =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://purl.oclc.org/ooxml/officeDocument/"
        "relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>";
    // The markup from para() carries only the prefix w, so declaring that prefix here with the
    // strict namespace is enough to turn its elements into strict ones.
    const std::string document =
        "<w:document xmlns:w=\"http://purl.oclc.org/ooxml/wordprocessingml/main\"><w:body>" +
        para("strict needle") + "</w:body></w:document>";
    TempDir dir;
    const std::string path =
        dir.write("a.docx", make_zip({{"_rels/.rels", rels}, {"word/document.xml", document}}));
    ResultMap map;
    EXPECT_EQ(search_string_in_file(path, "needle", map), ResultLine::match(path));
}

// The closing w:body meets a w:p that is still open, which is the mismatched tag. The expected
// line number counts the line feeds on both sides of the paragraph as well as those in the shared
// declaration text, so changing any of them changes the number.
TEST(Docx, DamageAfterTheMatchStillFailsTheFile) {
    // The match is in the first paragraph; the part breaks further on.
    const std::string broken = std::string(lexavo::testing::xml_declaration) + "<w:document " +
                               lexavo::testing::word_namespaces + "><w:body>\n" + para("needle") +
                               "\n<w:p></w:body></w:document>";
    const std::string package = make_zip(
        {{"_rels/.rels", package_rels("word/document.xml")}, {"word/document.xml", broken}});
    TempDir dir;
    ResultMap map;
    const std::string path = dir.write("a.docx", package);
    EXPECT_EQ(search_string_in_file(path, "needle", map),
              ResultLine::error("Error reading " + path +
                                ": XML error in word/document.xml at line 4: mismatched tag"));
    // The match was already seen when the part broke, yet nothing may be stored. An entry can
    // therefore go into the map only once the part has been read to its end.
    EXPECT_EQ(map.count(), 0u);
}

// A paragraph may hold up to the bound on a unit's characters, counted as
// code points; past it the file fails, unless the paragraph comes after the
// match and is never gathered.
TEST(Docx, AParagraphPastTheBoundFailsTheFile) {
    // Leaves room for the 6 letters of "needle": 4194298 characters plus 6 make exactly the bound
    // of 4194304, which must still pass.
    const std::string full(max_unit_characters - 6, 'x');
    // The tab makes 4194298 + 1 + 6 = 4194305, one too many. In the later-run case no single run
    // passes the bound, but 1 + 4194298 + 8 = 4194307 does, so the count must carry over from run
    // to run. The last case has 8388596 characters in a paragraph after the match, and still
    // matches.
    const struct {
        const char* why;
        std::string body;
        std::optional<std::string> error;  // none: a match
    } cases[] = {
        {"at the bound", para(full + "needle"), std::nullopt},
        {"at the bound in two-byte letters", para([] {
             // Two bytes in UTF-8 for each letter, so this paragraph takes 8388602 bytes for its
             // 4194304 characters. A bound that counted bytes would reject it.
             std::string letters;
             for (std::size_t i = 0; i < max_unit_characters - 6; ++i) letters += "ж";
             return letters;
         }() + "needle"),
         std::nullopt},
        {"one past, counting a tab",
         "<w:p><w:r><w:t>" + full + "</w:t><w:tab/><w:t>needle</w:t></w:r></w:p>",
         "a paragraph holds more than 4194304 characters"},
        {"past, in a later run",
         para(full) + "<w:p><w:r><w:t>y</w:t></w:r><w:r><w:t>" + full +
             "x needle</w:t></w:r></w:p>",
         "a paragraph holds more than 4194304 characters"},
        {"past, after the match", para("needle") + para(full + full), std::nullopt},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const std::string path = dir.write("long.docx", docx_package(c.body));
        ResultMap map;
        EXPECT_EQ(search_string_in_file(path, "needle", map),
                  c.error ? ResultLine::error("Error reading " + path + ": " + *c.error)
                          : ResultLine::match(path))
            << c.why;
    }
}

// The cases follow the way to the text: the archive itself, the package relationships, the part
// they name, and last the kind of that part. Each file is sound up to the step that must fail, so
// the reason given is that step's own.
TEST(Docx, FailureTexts) {
    // The relationship and the part it names both exist, so the search gets as far as the root
    // element and must refuse it there, by its namespace and not by a missing part.
    const std::string workbook =
        make_zip({{"_rels/.rels", package_rels("xl/workbook.xml")},
                  {"xl/workbook.xml",
                   "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/"
                   "main\"/>"}});
    struct Case {
        const char* why;
        std::string bytes;
        // Only the reason; the loop puts "Error reading ", the path and a colon before it and
        // compares the whole text.
        const char* description;
    };
    // The copy of 200 bytes keeps the start of the archive but loses the directory that a zip file
    // holds at its end, so it is reported just like plain text.
    const Case cases[] = {
        {"plain text", "just some text", "not a zip archive"},
        {"empty file", "", "not a zip archive"},
        {"cut in half", docx_package(para("needle")).substr(0, 200), "not a zip archive"},
        {"no package relationships", make_zip({{"word/document.xml", word_document("")}}),
         "missing part _rels/.rels"},
        {"no main document", make_zip({{"_rels/.rels", package_rels("word/document.xml")}}),
         "missing part word/document.xml"},
        {"a workbook under the wrong ending", workbook,
         "xl/workbook.xml is not a WordprocessingML document"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        ResultMap map;
        const std::string path = dir.write("bad.docx", c.bytes);
        EXPECT_EQ(search_string_in_file(path, "needle", map),
                  ResultLine::error("Error reading " + path + ": " + c.description))
            << c.why;
        EXPECT_EQ(map.count(), 0u);
    }
    // A folder with the ending, and a file that is not there: the file
    // layer's own reasons.
    std::filesystem::create_directories(dir.path() / "folder.docx");
    for (const char* name : {"folder.docx", "missing.docx"}) {
        const std::string path = (dir.path() / name).string();
        const SearchResult got = search_string_in_file(path, "needle");
        // Has to be an ASSERT, since the next line reads through the result. When it fails the
        // test returns at once, and a name still to come is not tried.
        ASSERT_TRUE(got && got->is_error()) << name;
        // Searching backwards from position 0 can match only at the very start, so this checks the
        // prefix. The reason after it is left open because it comes from the file layer.
        EXPECT_EQ(got->text.rfind("Error reading " + path + ": ", 0), 0u) << got->text;
    }
}

// Checks the same rules on a file that the fixtures did not build. "lines in" must miss because a
// line feed stands between the two words, as the search for "two lines\nin one" shows.
TEST(Docx, FileMadeByAnOfficeSuite) {
    const std::string path = std::string(LEXAVO_TEST_DATA_DIR) + "/ooxml/sample.docx";
    lexavo::testing::expect_searches(path, {
                                               {"the first paragraph", true},
                                               {"granite", true},
                                               {"two lines\nin one", true},
                                               {"a\ttab", true},
                                               {"linked word", true},
                                               {"привет, мир", true},
                                               {"lines in", false},
                                               {"lighthouse", false},
                                               {"harbour", false},
                                               {"seagull", false},
                                               {"anchor", false},
                                               {"driftwood", false},
                                           });
    ResultMap map;
    (void)search_string_in_file(path, "granite", map);
    // Stops the test when nothing was stored, as the next line takes the first entry without
    // looking.
    ASSERT_EQ(map.count(), 1u);
    // The text before is cut to 20 characters, in the middle of a word; the text after has only 8.
    EXPECT_EQ(map.snapshot()[0].second,
              (MatchContext{"plit by formatting: ", "granite", " stones."}));
}

// Eight threads search 96 files and store into one shared map. Of the numbers 0 to 95 a third are
// divisible by 3, so 32 files must match.
TEST(DocxConcurrency, ManyFilesOnManyThreads) {
    constexpr std::size_t thread_count = 8;
    constexpr int file_count = 96;
    TempDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < file_count; ++i) {
        // Every third file matches; each has its own context.
        const std::string word = i % 3 == 0 ? "needle" : "straw";
        // The number stands both in the file name and in the text, so a context stored under
        // another file's path shows up in the check at the end.
        paths.push_back(dir.write("f" + std::to_string(i) + ".docx",
                                  docx_package(para("file " + std::to_string(i) + " " + word))));
    }
    ResultMap map;
    const int total = lexavo::testing::search_on_threads(paths, thread_count, "needle", map);
    EXPECT_EQ(total, file_count / 3);
    // The threads' total and the entries must agree: a lost or overwritten entry would leave fewer
    // in the map than matches reported.
    ASSERT_EQ(map.count(), static_cast<std::size_t>(total));
    for (const auto& [path, context] : map.snapshot()) {
        // Takes the number back out of the path. Neither the digits nor ".docx" contain an f, so
        // the last one is the start of the name: "f12.docx" leaves "12.docx", and the cut at the
        // dot gives "12". The expected text, "file 12 ", is short enough to be kept whole.
        const std::string number = path.substr(path.rfind('f') + 1);
        EXPECT_EQ(context.before, "file " + number.substr(0, number.find('.')) + " ");
    }
}

}  // namespace
}  // namespace lexavo
