// SPDX-License-Identifier: AGPL-3.0-or-later
// Tests of the .pptx search: which shapes are units, their text, slide order,
// the match context, read-whole failures and the error texts.

#include "pptx.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "lexavo/search.h"
#include "ooxml_fixture.h"
#include "test_util.h"
#include "unit_search.h"

namespace lexavo {
namespace {

using lexavo::testing::error_of;
using lexavo::testing::make_zip;
using lexavo::testing::package_rels;
using lexavo::testing::pptx_package;
using lexavo::testing::slide_xml;
using lexavo::testing::TempDir;
using lexavo::testing::text_paragraph;
using lexavo::testing::text_shape;

// Builds small packages in memory, writes them to a temporary folder where a search needs a file,
// and checks the result line and the stored context. The PptxSlides tests call slide_parts
// directly on a package, so slide order, the list bound and the error texts are tested without a
// search. The Pptx tests go through search_string_in_file, which chooses the search by the file's
// ending, so their paths must end in .pptx. Where a test passes a map, a match must leave one
// entry for the file, and a miss or an error none.
std::string one_slide(const std::string& shapes) { return pptx_package({slide_xml(shapes)}); }

// The word sits in the a:txBody of a table cell, not in a p:sp shape, so a search that took the
// text of any a:t element would wrongly find it.
const std::string graphic_frame_table =
    "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"4\" name=\"Table\"/><p:cNvGraphicFramePr/>"
    "<p:nvPr/></p:nvGraphicFramePr><p:xfrm/><a:graphic><a:graphicData "
    "uri=\"http://schemas.openxmlformats.org/drawingml/2006/table\"><a:tbl><a:tr h=\"1\"><a:tc>"
    "<a:txBody><a:bodyPr/><a:p><a:r><a:t>needle</a:t></a:r></a:p></a:txBody></a:tc></a:tr>"
    "</a:tbl></a:graphicData></a:graphic></p:graphicFrame>";

TEST(PptxSlides, SlidesInPresentationOrder) {
    // The order holds indexes from zero while part names count from one: {2, 0, 1} lists
    // slide3.xml, slide1.xml, slide2.xml.
    const ooxml::Package package = ooxml::Package::from_bytes(
        pptx_package({slide_xml(""), slide_xml(""), slide_xml("")}, {2, 0, 1}));
    EXPECT_EQ(slide_parts(package, package.main_part()),
              (std::vector<std::string>{"ppt/slides/slide3.xml", "ppt/slides/slide1.xml",
                                        "ppt/slides/slide2.xml"}));
}

TEST(PptxSlides, TheSlideListIsBounded) {
    ooxml::Limits limits;
    limits.max_list_items = 3;
    auto open = [&](std::vector<int> order) {
        return ooxml::Package::from_bytes(
            pptx_package({slide_xml(""), slide_xml("")}, std::move(order)), limits);
    };
    // Three slide ids against a slide master and two slides.
    EXPECT_EQ(slide_parts(open({0, 1, 0}), "ppt/presentation.xml").size(), 3u);
    // Naming both slides twice makes four ids, one past the limit of three, though the package
    // still holds only two slide parts. The bound is on entries in the list, repeats included.
    EXPECT_EQ(error_of([&] {
                  (void)slide_parts(open({0, 1, 0, 1}), "ppt/presentation.xml");
              }),
              "too many slides in ppt/presentation.xml");
}

TEST(PptxSlides, FailuresAreNamed) {
    const auto package_of = [](const std::string& name, const std::string& xml) {
        return ooxml::Package::from_bytes(make_zip({{name, xml}}));
    };
    const std::string p_ns =
        "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\""
        " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
        "relationships\"";
    // The package holds this one part and no .rels part, so rId7 cannot be resolved. The error
    // names the relationships part that belongs to p.xml, which for a part at the root is
    // _rels/p.xml.rels.
    const std::string dangling = "<p:presentation " + p_ns +
                                 "><p:sldIdLst><p:sldId id=\"256\" r:id=\"rId7\"/>"
                                 "</p:sldIdLst></p:presentation>";
    EXPECT_EQ(error_of([&] { (void)slide_parts(package_of("p.xml", dangling), "p.xml"); }),
              "slide rId7 has no relationship in _rels/p.xml.rels");
    EXPECT_EQ(error_of([&] { (void)slide_parts(package_of("p.xml", "<workbook/>"), "p.xml"); }),
              "p.xml is not a presentation");
    // No slide id list: no slides.
    EXPECT_TRUE(
        slide_parts(package_of("p.xml", "<p:presentation " + p_ns + "/>"), "p.xml").empty());
}

// The search strings are written in lower case because slide text is matched in its lowered form:
// "Find the NEEDLE" is found by "the needle".
struct UnitCase {
    const char* why;
    std::string shapes;
    const char* search;
    bool found;
};

// One shape is one unit, and a match cannot leave it. Runs and fields of a paragraph are joined
// with nothing between them, so "nee", "dle" and " 7" read "needle 7". Paragraphs are joined by a
// line feed and a:br gives a vertical tab, so a space in the search string matches neither. An
// empty paragraph adds no text but keeps its line feed, which gives "a\n\nb".
TEST(Pptx, ShapesAndTheirText) {
    const UnitCase cases[] = {
        {"text box", text_shape(text_paragraph("Find the NEEDLE")), "the needle", true},
        {"placeholder",
         "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"Title 1\"/><p:cNvSpPr/><p:nvPr>"
         "<p:ph type=\"title\"/></p:nvPr></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/>" +
             text_paragraph("Заголовок") + "</p:txBody></p:sp>",
         "заголовок", true},
        {"runs and a field of one paragraph",
         text_shape("<a:p><a:r><a:t>nee</a:t></a:r><a:fld id=\"{1}\" type=\"slidenum\">"
                    "<a:t>dle</a:t></a:fld><a:r><a:t> 7</a:t></a:r></a:p>"),
         "needle 7", true},
        {"paragraphs joined by a line feed",
         text_shape(text_paragraph("first") + text_paragraph("second")), "first\nsecond", true},
        {"spanning two paragraphs", text_shape(text_paragraph("two") + text_paragraph("words")),
         "two words", false},
        {"empty paragraph still joins",
         text_shape(text_paragraph("a") + "<a:p/>" + text_paragraph("b")), "a\n\nb", true},
        {"line break is a vertical tab",
         text_shape("<a:p><a:r><a:t>two</a:t></a:r><a:br/><a:r><a:t>words</a:t></a:r></a:p>"),
         "two\vwords", true},
        {"spanning two shapes",
         text_shape(text_paragraph("nee"), 2) + text_shape(text_paragraph("dle"), 3), "needle",
         false},
        {"table", graphic_frame_table, "needle", false},
        {"grouped shape",
         "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"5\" name=\"Group\"/><p:cNvGrpSpPr/><p:nvPr/>"
         "</p:nvGrpSpPr><p:grpSpPr/>" +
             text_shape(text_paragraph("needle"), 6) + "</p:grpSp>",
         "needle", false},
        {"picture",
         "<p:pic><p:nvPicPr><p:cNvPr id=\"7\" name=\"Picture\" descr=\"needle\"/><p:cNvPicPr/>"
         "<p:nvPr/></p:nvPicPr><p:blipFill/><p:spPr/></p:pic>",
         "needle", false},
        {"connector",
         "<p:cxnSp><p:nvCxnSpPr><p:cNvPr id=\"8\" name=\"needle\"/><p:cNvCxnSpPr/><p:nvPr/>"
         "</p:nvCxnSpPr><p:spPr/></p:cxnSp>",
         "needle", false},
        {"shape names and other attributes are no text",
         "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"needle\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>"
         "<p:spPr/></p:sp>",
         "needle", false},
        {"run properties are no text",
         text_shape("<a:p><a:r><a:rPr lang=\"en\"><a:latin typeface=\"needle\"/></a:rPr><a:t>x"
                    "</a:t></a:r><a:endParaRPr lang=\"needle\"/></a:p>"),
         "needle", false},
        {"shape in another namespace",
         "<q:sp xmlns:q=\"urn:other\"><p:txBody>" + text_paragraph("needle") + "</p:txBody></q:sp>",
         "needle", false},
    };
    TempDir dir;
    for (const UnitCase& c : cases) {
        // A new map for each case keeps the counts below free of entries from earlier cases, which
        // use the same path.
        ResultMap map;
        // Each case overwrites the same file. Opening it for output truncates it, so a shorter
        // package leaves no bytes of a longer one behind.
        const std::string path = dir.write("unit.pptx", one_slide(c.shapes));
        const SearchResult got = search_string_in_file(path, c.search, map);
        if (c.found) {
            EXPECT_EQ(got, ResultLine::match(path)) << c.why << ": " << (got ? got->text : "none");
            EXPECT_EQ(map.count(), 1u) << c.why;
        } else {
            EXPECT_EQ(got, std::nullopt) << c.why << ": " << (got ? got->text : "");
            EXPECT_EQ(map.count(), 0u) << c.why;
        }
    }
}

TEST(Pptx, NotesLayoutsAndMastersAreNotSearched) {
    const std::string other = slide_xml(text_shape(text_paragraph("needle")));
    // The only slide lacks the word and the three other parts hold it, so a match could come only
    // from a part that must not be searched.
    const std::string package = pptx_package({slide_xml(text_shape(text_paragraph("nothing")))}, {},
                                             {{"ppt/notesSlides/notesSlide1.xml", other},
                                              {"ppt/slideLayouts/slideLayout1.xml", other},
                                              {"ppt/slideMasters/slideMaster1.xml", other}});
    TempDir dir;
    EXPECT_EQ(search_string_in_file(dir.write("a.pptx", package), "needle"), std::nullopt);
}

TEST(Pptx, FirstMatchInPresentationOrderGivesTheContext) {
    // Stored slide 2 comes first in the presentation, so its shape wins.
    const std::string package =
        pptx_package({slide_xml(text_shape(text_paragraph("stored first: a needle here"))),
                      slide_xml(text_shape(text_paragraph("Title")) +
                                text_shape(text_paragraph("Shown first, the needle") +
                                               text_paragraph("and its second paragraph"),
                                           3))},
                     {1, 0});
    TempDir dir;
    ResultMap map;
    const std::string path = dir.write("a.pptx", package);
    EXPECT_EQ(search_string_in_file(path, "needle", map), ResultLine::match(path));
    const auto entries = map.snapshot();
    ASSERT_EQ(entries.size(), 1u);
    // The context comes from the matching shape alone: "Title" is in another shape and does not
    // appear. The 17 characters before the match reach back to the shape's start, while the text
    // after it is cut at twenty, counting the line feed between the paragraphs.
    EXPECT_EQ(entries[0].second,
              (MatchContext{"shown first, the ", "needle", "\nand its second para"}));
}

TEST(Pptx, DamageAfterTheMatchStillFailsTheFile) {
    // The first slide matches and is well formed; the second leaves its p:sp open. The search must
    // therefore read every slide before it reports the match.
    const std::string package =
        pptx_package({slide_xml(text_shape(text_paragraph("needle"))), slide_xml("<p:sp>")});
    TempDir dir;
    ResultMap map;
    const std::string path = dir.write("a.pptx", package);
    const SearchResult got = search_string_in_file(path, "needle", map);
    // This has to be an assertion that ends the test, because the next check dereferences the
    // result.
    ASSERT_TRUE(got && got->is_error());
    EXPECT_EQ(got->text, "Error reading " + path +
                             ": XML error in ppt/slides/slide2.xml at line 2: mismatched tag");
    // The match on the first slide must not leave its context in the map once the file has failed.
    EXPECT_EQ(map.count(), 0u);
}

// A shape's paragraphs and the line feeds between them count towards the
// bound on a unit's characters.
TEST(Pptx, AShapePastTheBoundFailsTheFile) {
    // With the bound of 4194304, half is 2097152 characters. The first file holds 2097152 + 1 +
    // 2097151 = 4194304, exactly the bound, and the second holds one more. The 1 is the line feed
    // between the paragraphs, so the second file passes only if that goes uncounted.
    const std::string half(max_unit_characters / 2, 'x');
    TempDir dir;
    const std::string at_bound = dir.write(
        "at.pptx", one_slide(text_shape(text_paragraph(half) + text_paragraph(half.substr(1)))));
    const std::string past =
        dir.write("past.pptx", one_slide(text_shape(text_paragraph(half) + text_paragraph(half))));
    // This string occurs only where the two paragraphs meet, so finding it shows that both were
    // read into one unit.
    EXPECT_EQ(search_string_in_file(at_bound, "xx\nxx"), ResultLine::match(at_bound));
    // The text would match at its first characters, yet the error wins over the match.
    EXPECT_EQ(search_string_in_file(past, "xx"),
              ResultLine::error("Error reading " + past +
                                ": a shape holds more than 4194304 characters"));
}

TEST(Pptx, FailureTexts) {
    const std::string p_ns = lexavo::testing::presentation_namespaces;
    // The archive and its relationships are in order, but the main part has another root element.
    // The error names the part that the package points to.
    const std::string document =
        make_zip({{"_rels/.rels", package_rels("word/document.xml")},
                  {"word/document.xml",
                   "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/"
                   "2006/main\"/>"}});
    // The relationship exists but its target is not in the archive. The target is relative to the
    // folder of the presentation part, so slides/slide1.xml is reported as ppt/slides/slide1.xml.
    const std::string no_slide_part =
        make_zip({{"_rels/.rels", package_rels("ppt/presentation.xml")},
                  {"ppt/presentation.xml", "<p:presentation " + p_ns +
                                               "><p:sldIdLst><p:sldId id=\"256\" r:id=\"rId2\"/>"
                                               "</p:sldIdLst></p:presentation>"},
                  {"ppt/_rels/presentation.xml.rels",
                   "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                   "relationships\"><Relationship Id=\"rId2\" Type=\"t\" "
                   "Target=\"slides/slide1.xml\"/></Relationships>"}});
    struct Case {
        const char* why;
        std::string bytes;
        const char* description;
    };
    // A zip archive keeps its directory at the end, so the first 300 bytes alone no longer open as
    // one.
    const Case cases[] = {
        {"plain text", "not a presentation", "not a zip archive"},
        {"cut in half", one_slide("").substr(0, 300), "not a zip archive"},
        {"a document under the wrong ending", document, "word/document.xml is not a presentation"},
        {"slide part missing", no_slide_part, "missing part ppt/slides/slide1.xml"},
        {"slide that is not a slide", pptx_package({"<p:notes " + p_ns + "/>"}),
         "ppt/slides/slide1.xml is not a slide"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        ResultMap map;
        const std::string path = dir.write("bad.pptx", c.bytes);
        const SearchResult got = search_string_in_file(path, "needle", map);
        EXPECT_EQ(got, ResultLine::error("Error reading " + path + ": " + c.description))
            << c.why << ": " << (got ? got->text : "none");
        EXPECT_EQ(map.count(), 0u);
    }
}

TEST(Pptx, FileMadeByAnOfficeSuite) {
    const std::string path = std::string(LEXAVO_TEST_DATA_DIR) + "/ooxml/sample.pptx";
    // Each search string is paired with whether the file must match it. The second one crosses
    // both a paragraph end and a line break.
    lexavo::testing::expect_searches(path,
                                     {
                                         {"opening slide title", true},
                                         {"first line of the box\nsecond line with\va break", true},
                                         {"ёлка", true},
                                         {"lantern", false},
                                         {"grouped rectangle", false},
                                         {"compass", false},
                                     });
    ResultMap map;
    (void)search_string_in_file(path, "ёлка", map);
    // Stops the test here if nothing was stored, since the next line indexes the first entry.
    ASSERT_EQ(map.count(), 1u);
    // The match ends its shape's text, so nothing follows it, and the 13 characters before it are
    // fewer than the twenty a context can keep.
    EXPECT_EQ(map.snapshot()[0].second, (MatchContext{"shape words: ", "ёлка", ""}));
}

TEST(PptxConcurrency, ManyFilesOnManyThreads) {
    constexpr std::size_t thread_count = 8;
    constexpr int file_count = 80;
    TempDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < file_count; ++i) {
        // Even numbers get the word, so 40 of the 80 files match.
        const std::string word = i % 2 == 0 ? "needle" : "straw";
        // The word is on the second slide, so each search has to get past a slide without a match.
        paths.push_back(dir.write(
            "f" + std::to_string(i) + ".pptx",
            pptx_package({slide_xml(text_shape(text_paragraph("a"))),
                          slide_xml(text_shape(
                              text_paragraph("slide " + std::to_string(i) + " " + word)))})));
    }
    // All threads store into this one map, with no lock around it here.
    ResultMap map;
    const int total = lexavo::testing::search_on_threads(paths, thread_count, "needle", map);
    EXPECT_EQ(total, file_count / 2);
    // Each file has its own path and so its own entry. A store lost between threads would leave
    // the map with fewer entries than matches.
    EXPECT_EQ(map.count(), static_cast<std::size_t>(total));
}

}  // namespace
}  // namespace lexavo
