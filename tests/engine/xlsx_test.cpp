// SPDX-License-Identifier: AGPL-3.0-or-later
// Tests of the .xlsx search: cell text forms, sheet order, the declared
// dimension, chart sheets, stopping at the first match and the workbook's own
// error text. Packages are built from XML strings.

#include "xlsx.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "damaged_copies.h"
#include "lexavo/search.h"
#include "ooxml_fixture.h"
#include "test_util.h"
#include "workbook_expect.h"

namespace lexavo {
namespace {

namespace fs = std::filesystem;
using lexavo::testing::content_types;
using lexavo::testing::expect_workbook_result;
using lexavo::testing::make_zip;
using lexavo::testing::package_rels;
using lexavo::testing::TempDir;
using lexavo::testing::xml_declaration;
using lexavo::testing::ZipEntry;

// The default namespace of the worksheet, chart sheet, shared strings, styles and workbook parts
// built below.
constexpr const char* main_ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Serves twice: it is bound to the r: prefix of the sheet and workbook parts, and it is the stem
// of the relationship types, to which xlsx_package appends "/worksheet", "/chartsheet",
// "/sharedStrings" or "/styles". It must therefore stay without a slash at its end.
constexpr const char* rel_ns =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// One entry of a workbook's sheet list. The strings are pasted into the XML as they are, so a name
// holding a quote or an ampersand has to be passed already escaped.
struct Sheet {
    std::string name;
    // When empty, xlsx_package still lists the sheet and its relationship but adds no zip entry,
    // which is how the tests make a sheet whose part is missing.
    std::string part;  // the whole sheet part
    // Selects the folder and the relationship type only. The part is not derived from it, so a
    // chart sheet needs chartsheet() as its part as well.
    bool chart = false;
    // Pasted straight after the closing quote of r:id, so it has to begin with a space, as in "
    // state=\"hidden\"".
    std::string attributes = "";  // more attributes of the <sheet> element
};

// A worksheet part: `head` stands before <sheetData> (a <dimension>, say).
std::string worksheet(const std::string& rows, const std::string& head = "") {
    return std::string(xml_declaration) + "<worksheet xmlns=\"" + main_ns + "\" xmlns:r=\"" +
           rel_ns + "\">" + head + "<sheetData>" + rows + "</sheetData></worksheet>";
}

std::string chartsheet() {
    return std::string(xml_declaration) + "<chartsheet xmlns=\"" + main_ns + "\" xmlns:r=\"" +
           rel_ns +
           "\"><sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>"
           "<drawing r:id=\"rId1\"/></chartsheet>";
}

// The row number is not checked against the references in the cells; the caller keeps the two in
// step.
std::string row(int r, const std::string& cells) {
    return "<row r=\"" + std::to_string(r) + "\">" + cells + "</row>";
}

// Both strings go in raw. `inner` is the cell's child elements, and `attributes` must begin with a
// space: cell("A1", "<v>1</v>", " t=\"b\"") gives <c r="A1" t="b"><v>1</v></c>.
std::string cell(const std::string& ref, const std::string& inner,
                 const std::string& attributes = "") {
    return "<c r=\"" + ref + "\"" + attributes + ">" + inner + "</c>";
}

// Each item is the content of one <si>, markup included, and its position counted from 0 is the
// index that a t="s" cell stores. An empty string item is written "<t/>", so that it still takes
// its place in the list.
std::string shared_strings(const std::vector<std::string>& items) {
    std::string out = std::string(xml_declaration) + "<sst xmlns=\"" + main_ns + "\">";
    for (const auto& item : items) out += "<si>" + item + "</si>";
    return out + "</sst>";
}

// Styles whose cell style i has number format ids[i]; `formats` are
// <numFmt> elements.
std::string styles(const std::vector<int>& ids, const std::string& formats = "") {
    std::string out = std::string(xml_declaration) + "<styleSheet xmlns=\"" + main_ns + "\">";
    if (!formats.empty()) out += "<numFmts>" + formats + "</numFmts>";
    // The one <xf> in cellStyleXfs is a decoy with a date format. A reader that counted it among
    // the cell styles would shift every index by one: with ids {0, 14}, style 1 would give format
    // 0 instead of 14, and the date cases would fail.
    out += "<cellStyleXfs count=\"1\"><xf numFmtId=\"14\"/></cellStyleXfs><cellXfs>";
    for (int id : ids) out += "<xf numFmtId=\"" + std::to_string(id) + "\" xfId=\"0\"/>";
    return out + "</cellXfs></styleSheet>";
}

// The tests fill this by position, so a change in the order of the fields changes what their
// initializers mean. An empty strings or styles member leaves out both the part and its
// relationship.
struct Book {
    std::vector<Sheet> sheets;
    std::string strings;  // a shared strings part, or empty
    std::string styles;   // a styles part, or empty
    // Raw XML placed before <sheets>, such as a <workbookPr> that turns on the 1904 date system.
    std::string workbook_pr;
};

// Builds the whole package in memory. One pass over the sheets grows the sheet list and the
// relationships together, so the r:id in the workbook and the Id in its relationships part agree;
// both parts are written last, when those strings are complete.
std::string xlsx_package(const Book& book) {
    std::string list;
    std::string rels =
        std::string(xml_declaration) +
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    std::vector<ZipEntry> entries = {{"[Content_Types].xml", content_types()},
                                     {"_rels/.rels", package_rels("xl/workbook.xml")}};
    for (std::size_t i = 0; i < book.sheets.size(); ++i) {
        const Sheet& s = book.sheets[i];
        // The number is the sheet's position among all sheets, charts included: a chart in second
        // place is chartsheets/sheet2.xml and the worksheet after it worksheets/sheet3.xml. Tests
        // that name a part by its path rely on this.
        const std::string id = "rId" + std::to_string(i + 1);
        const std::string file =
            (s.chart ? "chartsheets/sheet" : "worksheets/sheet") + std::to_string(i + 1) + ".xml";
        list += "<sheet name=\"" + s.name + "\" sheetId=\"" + std::to_string(i + 1) + "\" r:id=\"" +
                id + "\"" + s.attributes + "/>";
        rels += "<Relationship Id=\"" + id + "\" Type=\"" + rel_ns +
                (s.chart ? "/chartsheet" : "/worksheet") + "\" Target=\"" + file + "\"/>";
        // The target is relative to the xl folder, where the workbook lies, while a zip entry
        // needs the full name; hence the prefix here and not in the relationship.
        if (!s.part.empty()) entries.push_back({"xl/" + file, s.part});
    }
    if (!book.strings.empty()) {
        // The Ids rIdS and rIdT end in letters, so they cannot collide with the numbered Ids of
        // the sheets.
        rels += std::string("<Relationship Id=\"rIdS\" Type=\"") + rel_ns +
                "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
        entries.push_back({"xl/sharedStrings.xml", book.strings});
    }
    if (!book.styles.empty()) {
        rels += std::string("<Relationship Id=\"rIdT\" Type=\"") + rel_ns +
                "/styles\" Target=\"styles.xml\"/>";
        entries.push_back({"xl/styles.xml", book.styles});
    }
    entries.push_back({"xl/workbook.xml", std::string(xml_declaration) + "<workbook xmlns=\"" +
                                              main_ns + "\" xmlns:r=\"" + rel_ns + "\">" +
                                              book.workbook_pr + "<sheets>" + list +
                                              "</sheets></workbook>"});
    entries.push_back({"xl/_rels/workbook.xml.rels", rels + "</Relationships>"});
    return make_zip(entries);
}

// A workbook with the single worksheet "Sheet1", the name the cases expect in a match. It has no
// shared strings part, so its text cells must be inline or stored text.
Book one_sheet(const std::string& rows, const std::string& style_part = "",
               const std::string& head = "") {
    return Book{{{"Sheet1", worksheet(rows, head)}}, "", style_part, ""};
}

struct Case {
    const char* why;
    Book book;
    const char* search;
    const char* sheet;  // the sheet named by the match; null: no match
};

// Gives each case a file of its own, book0.xlsx, book1.xlsx and so on, so no case overwrites the
// workbook of another.
void expect_cases(const std::vector<Case>& cases) {
    TempDir dir;
    int n = 0;
    for (const auto& c : cases) {
        const std::string path =
            dir.write("book" + std::to_string(n++) + ".xlsx", xlsx_package(c.book));
        expect_workbook_result(path, c.search, c.sheet, c.why);
    }
}

TEST(Xlsx, CellTextForms) {
    // Cell styles 0 to 5 map to the formats 0, 14, 21, 46, 164 and 165, in that order. The cases
    // below pass the position, not the format id: style 4 is the custom date format 164, and style
    // 9 lies beyond the list.
    const std::string date_styles =
        styles({0, 14, 21, 46, 164, 165},
               "<numFmt numFmtId=\"164\" formatCode=\"yyyy\\-mm\\-dd hh:mm\"/>"
               "<numFmt numFmtId=\"165\" formatCode=\"0.00\"/>");
    // `style` is a position in the list above. The value is a string so that a case controls the
    // exact digits stored in the cell.
    const auto styled = [&](const std::string& value, int style) {
        return one_sheet(
            row(1, cell("A1", "<v>" + value + "</v>", " s=\"" + std::to_string(style) + "\"")),
            date_styles);
    };
    // These workbooks have no styles part, so what the cell's text becomes depends on its type
    // attribute and its content alone.
    const auto value = [](const std::string& inner, const std::string& attributes = "") {
        return one_sheet(row(1, cell("A1", inner, attributes)));
    };
    // Search words are in lower case although the text reads "True" or "Inline Text". Date serials
    // count days: 45306.5 is noon of 2024-01-15, 1.0833333333333333 is one day and two hours, and
    // 45306.000005787 is half a second past midnight. In the 1904 system the same day is 1462
    // lower, 45306 - 1462 = 43844. The cases with a null sheet matter as much as the matches:
    // "42.0" not matching shows that no ".0" is added to a whole number.
    expect_cases({
        {"a whole number reads as its digits", value("<v>42</v>"), "42", "Sheet1"},
        {"so 42.0 does not match", value("<v>42</v>"), "42.0", nullptr},
        {"a real number", value("<v>3.25</v>"), "3.25", "Sheet1"},
        {"a stored exponent makes a real", value("<v>1E-3</v>"), "0.001", "Sheet1"},
        {"a tiny real in exponent form", value("<v>0.00001</v>"), "1e-05", "Sheet1"},
        {"true reads True", value("<v>1</v>", " t=\"b\""), "true", "Sheet1"},
        {"not 1", value("<v>1</v>", " t=\"b\""), "1", nullptr},
        {"false reads False", value("<v>0</v>", " t=\"b\""), "false", "Sheet1"},
        {"an error as stored", value("<v>#DIV/0!</v>", " t=\"e\""), "#div/0!", "Sheet1"},
        {"a built-in date format", styled("45306", 1), "2024-01-15 00:00:00", "Sheet1"},
        {"a date is not its serial", styled("45306", 1), "45306", nullptr},
        {"a custom date format with escapes", styled("45306.5", 4), "2024-01-15 12:00:00",
         "Sheet1"},
        {"a plain custom format keeps the number", styled("45306", 5), "45306", "Sheet1"},
        {"a time below one day alone", styled("0.5", 2), "12:00:00", "Sheet1"},
        {"not with a date", styled("0.5", 2), "1899", nullptr},
        {"an elapsed format is a duration", styled("1.0833333333333333", 3), "1 day, 2:00:00",
         "Sheet1"},
        {"a date outside the years 1 to 9999", styled("3000000", 1), "#value!", "Sheet1"},
        {"milliseconds shown as six digits", styled("45306.000005787", 1), "00:00:00.500000",
         "Sheet1"},
        {"a style beyond the list is plain", styled("45306", 9), "45306", "Sheet1"},
        {"of two formats with one id, the first counts",
         one_sheet(row(1, cell("A1", "<v>45306</v>", " s=\"0\"")),
                   styles({164},
                          "<numFmt numFmtId=\"164\" formatCode=\"yyyy\\-mm\\-dd\"/>"
                          "<numFmt numFmtId=\"164\" formatCode=\"0.00\"/>")),
         "2024-01-15", "Sheet1"},
        {"the 1904 date system",
         Book{{{"Sheet1", worksheet(row(1, cell("A1", "<v>43844</v>", " s=\"1\"")))}},
              "",
              date_styles,
              "<workbookPr date1904=\"1\"/>"},
         "2024-01-15", "Sheet1"},
        {"a date stored as ISO text is the date alone", value("<v>2024-01-15</v>", " t=\"d\""),
         "2024-01-15", "Sheet1"},
        {"with no time", value("<v>2024-01-15</v>", " t=\"d\""), "00:00", nullptr},
        {"an inline string", value("<is><t>Inline Text</t></is>", " t=\"inlineStr\""),
         "inline text", "Sheet1"},
        {"an inline string's runs, not its phonetic runs",
         value("<is><r><t>ab</t></r><r><t>cd</t></r><rPh sb=\"0\" eb=\"1\"><t>PH</t></rPh></is>",
               " t=\"inlineStr\""),
         "abcd", "Sheet1"},
        {"a formula's cached text", value("<f>UPPER(\"x\")</f><v>Computed</v>", " t=\"str\""),
         "computed", "Sheet1"},
        {"a formula's cached number", value("<f>6*7</f><v>42</v>"), "42", "Sheet1"},
        {"a formula never calculated has no value", value("<f>CONCAT(\"needle\")</f>"), "needle",
         nullptr},
        {"an empty cell has no value", value("", " s=\"0\""), "0", nullptr},
    });
}

TEST(Xlsx, SharedStrings) {
    // The items have the indexes 0 to 5. The empty item at 4 stands between two filled ones on
    // purpose: the cases on 4 and 5 depend on its keeping its place and holding no text.
    const std::string strings =
        shared_strings({"<t>Plain</t>", "<r><t>nee</t></r><r><rPr><b/></rPr><t>dle</t></r>",
                        "<t>Base</t><rPh sb=\"0\" eb=\"4\"><t>Phonetic</t></rPh>",
                        "<t xml:space=\"preserve\">  Spaced  </t>", "<t/>", "<t>After</t>"});
    // One cell that refers to the item at `index`, so a match can only come from that item.
    const auto book = [&](int index) {
        return Book{
            {{"Sheet1",
              worksheet(row(1, cell("A1", "<v>" + std::to_string(index) + "</v>", " t=\"s\"")))}},
            strings,
            "",
            ""};
    };
    // If the empty item were dropped, index 4 would give "After", which contains the searched "a".
    // If text were carried over from one item to the next, item 5 would read "  Spaced  After",
    // and the search for "spaced  after" would find it.
    expect_cases({
        {"a plain item", book(0), "plain", "Sheet1"},
        {"the text of all runs", book(1), "needle", "Sheet1"},
        {"the base text", book(2), "base", "Sheet1"},
        {"not the phonetic run", book(2), "phonetic", nullptr},
        {"blanks kept", book(3), "  spaced  ", "Sheet1"},
        {"an empty item is empty", book(4), "a", nullptr},
        {"the item after it", book(5), "after", "Sheet1"},
        {"and nothing before it", book(5), "spaced  after", nullptr},
    });
}

TEST(Xlsx, SheetsRowsAndTheDimension) {
    const std::string first = worksheet(row(1, cell("A1", "<v>1</v>")));
    // The data starts at row 2 and column B, so the reader also meets a sheet whose first row and
    // column are absent.
    const std::string second =
        worksheet(row(2, cell("B2", "<is><t>In The Second</t></is>", " t=\"inlineStr\"")));
    // The dimension declares A1:B2. C1 lies one column past it and A3 one row past it, while B2 is
    // its last cell.
    const std::string bounded = worksheet(
        row(1, cell("A1", "<v>1</v>") + cell("B1", "<is><t>inside</t></is>", " t=\"inlineStr\"") +
                   cell("C1", "<is><t>beyond the last column</t></is>", " t=\"inlineStr\"")) +
            row(2, cell("B2", "<is><t>last inside</t></is>", " t=\"inlineStr\"")) +
            row(3, cell("A3", "<is><t>beyond the last row</t></is>", " t=\"inlineStr\"")),
        "<dimension ref=\"A1:B2\"/>");
    // Neither the row nor its cells carry a reference, so a position can come only from counting.
    // The third cell is then C1, one column past the declared A1:B1.
    const std::string unreferenced = worksheet(
        "<row><c><v>1</v></c><c><v>2</v></c><c t=\"inlineStr\"><is><t>third</t></is></c></row>",
        "<dimension ref=\"A1:B1\"/>");
    // A stale dimension, the filled cells C1 and A3 beyond it.
    const std::string stale = worksheet(
        row(1, cell("A1", "<v>1</v>") + cell("C1", "<is><t>in c1</t></is>", " t=\"inlineStr\"")) +
            row(3, cell("A3", "<is><t>in a3</t></is>", " t=\"inlineStr\"")),
        "<dimension ref=\"A1:B2\"/>");
    const Book two{{{"First", first}, {"Zweites Blatt", second}}, "", "", ""};
    // The case with the stale first sheet expects "First": its cell A3 has to be reached before
    // the search moves on. A workbook with nothing but a chart sheet is expected to give no match,
    // not an error.
    expect_cases({
        {"a match in the second sheet names it", two, "in the second", "Zweites Blatt"},
        {"a match in the first sheet names it", two, "1", "First"},
        {"a hidden sheet is searched",
         Book{{{"First", first}, {"Hidden", second, false, " state=\"hidden\""}}, "", "", ""},
         "in the second", "Hidden"},
        // The declared dimension hides nothing that the sheet data holds.
        {"inside the dimension", Book{{{"S", bounded}}, "", "", ""}, "last inside", "S"},
        {"beyond the last column", Book{{{"S", bounded}}, "", "", ""}, "beyond the last column",
         "S"},
        {"beyond the last row", Book{{{"S", bounded}}, "", "", ""}, "beyond the last row", "S"},
        {"unreferenced cells beyond the dimension", Book{{{"S", unreferenced}}, "", "", ""},
         "third", "S"},
        {"C1 beyond a stale A1:B2", Book{{{"S", stale}}, "", "", ""}, "in c1", "S"},
        {"A3 beyond a stale A1:B2", Book{{{"S", stale}}, "", "", ""}, "in a3", "S"},
        {"beyond the dimension of the first sheet, before the second",
         Book{{{"First", stale}, {"Second", second}}, "", "", ""}, "in a3", "First"},
        {"a chart sheet first is passed over",
         Book{{{"Chart", chartsheet(), true}, {"Data", second}}, "", "", ""}, "in the second",
         "Data"},
        {"a chart sheet in between",
         Book{{{"First", first}, {"Chart", chartsheet(), true}, {"Last", second}}, "", "", ""},
         "second", "Last"},
        {"a chart sheet and no match", Book{{{"Chart", chartsheet(), true}}, "", "", ""}, "x",
         nullptr},
    });
}

TEST(Xlsx, StopsAtTheFirstMatch) {
    // Damage after the match, in the same sheet and in a later one, is never
    // read: the rows are parsed as they are inflated and the parse stops.
    const std::string damaged_tail = std::string(xml_declaration) + "<worksheet xmlns=\"" +
                                     main_ns + "\"><sheetData>" + row(1, cell("A1", "<v>7</v>")) +
                                     "<row r=\"2\"><c r=\"A2\"><v>8</mismatched></row>";
    // Each search for "7" would end in an error instead of a match if the reader looked ahead. The
    // three kinds of damage are a mismatched closing tag in the next row, a later part that breaks
    // off inside its root tag, and a later sheet with an empty `part`, for which the package holds
    // no entry.
    expect_cases({
        {"damage later in the sheet", Book{{{"S", damaged_tail}}, "", "", ""}, "7", "S"},
        {"a damaged later sheet",
         Book{
             {{"S", worksheet(row(1, cell("A1", "<v>7</v>")))}, {"Bad", "<worksheet"}}, "", "", ""},
         "7", "S"},
        {"a missing later sheet",
         Book{{{"S", worksheet(row(1, cell("A1", "<v>7</v>")))}, {"Gone", ""}}, "", "", ""}, "7",
         "S"},
    });
}

// The reader over a package in memory: every cell that holds a value with
// its sheet's name, worksheets in workbook order, chart sheets passed over;
// once the sink wants no more, no later cell or sheet is read.
TEST(Xlsx, ReaderHandsOverCellsWithTheirSheet) {
    // The book mixes the things the reader has to tell apart: A2 has a formula but no value and
    // must yield nothing, the chart sheet must not appear, and C1 must arrive as the text "shared"
    // and not as its index 0.
    const Book book{{{"Первый", worksheet(row(1, cell("A1", "<v>1</v>") + cell("B1", "<v>2</v>")) +
                                          row(2, cell("A2", "<f>X</f>")))},
                     {"Chart", chartsheet(), true},
                     {"Second", worksheet(row(1, cell("C1", "<v>0</v>", " t=\"s\"")))},
                     {"Third", worksheet(row(1, cell("A1", "<v>3</v>")))}},
                    shared_strings({"<t>shared</t>"}),
                    "",
                    ""};
    const ooxml::Package package = ooxml::Package::from_bytes(xlsx_package(book));
    using Cells = std::vector<std::pair<std::string, std::string>>;
    Cells cells;
    // Returning true asks for the next cell. The views are copied into owned strings, so the
    // comparison afterwards does not depend on how long they stay valid.
    read_xlsx_cells(package, [&](std::string_view sheet, std::string_view text) {
        cells.emplace_back(sheet, text);
        return true;
    });
    EXPECT_EQ(cells,
              (Cells{{"Первый", "1"}, {"Первый", "2"}, {"Second", "shared"}, {"Third", "3"}}));
    cells.clear();
    // The cell is stored before the answer is given, so "2" is itself in the expected list, and
    // nothing from "Second" or "Third" may follow it.
    read_xlsx_cells(package, [&](std::string_view sheet, std::string_view text) {
        cells.emplace_back(sheet, text);
        return text != "2";
    });
    EXPECT_EQ(cells, (Cells{{"Первый", "1"}, {"Первый", "2"}}));
}

// The workbook's lists take as many entries as the package's limits allow
// and fail past them; the limits here are 2 of each, relationships too.
TEST(Xlsx, ListsAreBounded) {
    ooxml::Limits limits;
    limits.max_list_items = 2;
    limits.max_styles = 2;
    limits.max_shared_strings = 2;
    // Returns the error text, or "no error" when the whole workbook was read. The sink always asks
    // for more, so a match cannot end the reading before a limit is reached.
    const auto read = [&](const Book& book) {
        return lexavo::testing::error_of([&] {
            read_xlsx_cells(ooxml::Package::from_bytes(xlsx_package(book), limits),
                            [](std::string_view, std::string_view) { return true; });
        });
    };
    const std::string sheet = worksheet(row(1, cell("A1", "<v>1</v>")));
    // One sheet and the strings part make two relationships, which is just what the limit admits.
    // A styles part added here would be a third one.
    const auto with_strings = [&](int count) {
        return Book{
            {{"S", sheet}}, shared_strings(std::vector<std::string>(count, "<t>x</t>")), "", ""};
    };
    // The same element is repeated, so the cases show that the limit counts elements and not
    // distinct format ids.
    const std::string format = "<numFmt numFmtId=\"164\" formatCode=\"0.0\"/>";
    const struct {
        const char* why;
        Book book;
        std::string error;
    } cases[] = {
        {"two sheets", Book{{{"A", sheet}, {"B", sheet}}, "", "", ""}, "no error"},
        {"three sheets", Book{{{"A", sheet}, {"B", sheet}, {"C", sheet}}, "", "", ""},
         "too many sheets in xl/workbook.xml"},
        {"two shared strings", with_strings(2), "no error"},
        {"three shared strings", with_strings(3),
         "too many shared strings in xl/sharedStrings.xml"},
        {"two cell styles", one_sheet(row(1, ""), styles({0, 1})), "no error"},
        {"three cell styles", one_sheet(row(1, ""), styles({0, 1, 2})),
         "too many cell styles in xl/styles.xml"},
        {"two number formats", one_sheet(row(1, ""), styles({0}, format + format)), "no error"},
        {"three number formats", one_sheet(row(1, ""), styles({0}, format + format + format)),
         "too many number formats in xl/styles.xml"},
    };
    for (const auto& c : cases) EXPECT_EQ(read(c.book), c.error) << c.why;
}

// Past the sheet limit a search gives the workbook's own error text.
TEST(Xlsx, TooManySheetsGiveTheWorkbookErrorText) {
    std::string list;
    // The loop includes its upper end, so it writes 100,001 elements. They all share rId1: one
    // relationship and one sheet part are enough, and the sheet list is the only long one.
    for (int i = 0; i <= 100'000; ++i) list += "<sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/>";
    // Put together by hand because xlsx_package would give each sheet a relationship and a part of
    // its own.
    const std::vector<ZipEntry> entries = {
        {"_rels/.rels", package_rels("xl/workbook.xml")},
        {"xl/_rels/workbook.xml.rels",
         std::string("<Relationships "
                     "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                     "<Relationship Id=\"rId1\" Type=\"") +
             rel_ns + "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml", worksheet(row(1, cell("A1", "<v>1</v>")))},
        {"xl/workbook.xml", std::string(xml_declaration) + "<workbook xmlns=\"" + main_ns +
                                "\" xmlns:r=\"" + rel_ns + "\"><sheets>" + list +
                                "</sheets></workbook>"}};
    TempDir dir;
    const std::string path = dir.write("sheets.xlsx", make_zip(entries));
    ResultMap map;
    // The sheet's A1 holds the searched "1", so an error here shows that the list is checked
    // before a match in the first sheet can be reported.
    EXPECT_EQ(search_string_in_file(path, "1", map),
              ResultLine::error("Мы обнаружили непредвиденную ошибку в " + path +
                                ": too many sheets in xl/workbook.xml"));
}

// A cell's text, whether stored in the cell, inline or as a shared string,
// may hold up to the bound on a unit's characters.
TEST(Xlsx, ACellPastTheBoundFailsTheWorkbook) {
    // All characters are ASCII, so the count is the same in bytes and in characters. One more "x"
    // is the smallest text past the bound of 4194304.
    const std::string full(max_unit_characters, 'x');
    const auto inline_cell = [](const std::string& text) {
        return one_sheet(row(1, cell("A1", "<is><t>" + text + "</t></is>", " t=\"inlineStr\"")));
    };
    const auto formula_text = [](const std::string& text) {
        return one_sheet(row(1, cell("A1", "<v>" + text + "</v>", " t=\"str\"")));
    };
    // The long text lies in the shared strings part and the cell holds only index 0, so the
    // expected error speaks of a shared string, not of a cell.
    const auto shared = [](const std::string& text) {
        return Book{{{"S", worksheet(row(1, cell("A1", "<v>0</v>", " t=\"s\"")))}},
                    shared_strings({"<t>" + text + "</t>"}),
                    "",
                    ""};
    };
    const struct {
        const char* why;
        Book book;
        std::string error;  // empty: a match
    } cases[] = {
        {"inline, at the bound", inline_cell(full), ""},
        {"inline, past it", inline_cell(full + "x"), "a cell holds more than 4194304 characters"},
        {"stored text, past it", formula_text(full + "x"),
         "a cell holds more than 4194304 characters"},
        {"shared string, at the bound", shared(full), ""},
        {"shared string, past it", shared(full + "x"),
         "a shared string holds more than 4194304 characters"},
    };
    TempDir dir;
    // The name long.xlsx is used again in each round, so every workbook must be searched before
    // the next one is written. A new ResultMap per round keeps an earlier match from affecting a
    // later case.
    for (const auto& c : cases) {
        const std::string path = dir.write("long.xlsx", xlsx_package(c.book));
        ResultMap map;
        EXPECT_EQ(search_string_in_file(path, "xx", map),
                  c.error.empty() ? ResultLine::match(path)
                                  : ResultLine::error("Мы обнаружили непредвиденную ошибку в " +
                                                      path + ": " + c.error))
            << c.why;
    }
}

TEST(Xlsx, FailuresGiveTheWorkbookErrorText) {
    TempDir dir;
    const std::string prefix = "Мы обнаружили непредвиденную ошибку в ";
    const std::string good_sheet = worksheet(row(1, cell("A1", "<v>1</v>")));
    // An error line reads prefix, path, ": " and then the reason, and `reason` is compared with
    // the start of that last piece only, so further detail may follow it. For the folder it is
    // empty, which leaves just the part up to the colon to be checked.
    struct Failure {
        const char* why;
        std::string bytes;  // empty: a folder of that name
        std::string reason;
    };
    // The search word is "1", and "12abc" contains it: the number has to be rejected before its
    // text is compared, or that case would give a match. In the damaged sheet the tags already
    // clash at the first row, before any cell.
    const Failure cases[] = {
        {"not a zip archive", "just some text", "not a zip archive"},
        {"a folder", "", ""},
        {"no workbook", make_zip({{"_rels/.rels", package_rels("xl/workbook.xml")}}),
         "missing part xl/workbook.xml"},
        {"a damaged sheet before any match",
         xlsx_package(Book{{{"Bad", std::string(xml_declaration) + "<worksheet xmlns=\"" + main_ns +
                                        "\"><sheetData><row></sheetData>"}},
                           "",
                           "",
                           ""}),
         "XML error in xl/worksheets/sheet1.xml"},
        {"a missing sheet part", xlsx_package(Book{{{"Gone", ""}}, "", "", ""}),
         "missing part xl/worksheets/sheet1.xml"},
        {"a shared string out of range",
         xlsx_package(Book{{{"S", worksheet(row(1, cell("A1", "<v>5</v>", " t=\"s\"")))}},
                           shared_strings({"<t>a</t>"}),
                           "",
                           ""}),
         "shared string index 5 out of range"},
        {"a number that is not one", xlsx_package(one_sheet(row(1, cell("A1", "<v>12abc</v>")))),
         "invalid number \"12abc\""},
        {"a workbook part that is something else",
         make_zip({{"_rels/.rels", package_rels("xl/workbook.xml")},
                   {"xl/workbook.xml", std::string(xml_declaration) + "<document/>"}}),
         "xl/workbook.xml is not a SpreadsheetML workbook"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "fail" + std::to_string(n++) + ".xlsx";
        std::string path;
        // Empty bytes stand for a folder, so a file of zero length cannot be expressed as a case
        // here.
        if (c.bytes.empty()) {
            path = (dir.path() / name).string();
            fs::create_directory(path);
        } else {
            path = dir.write(name, c.bytes);
        }
        ResultMap map;
        const SearchResult result = search_string_in_file(path, "1", map);
        // An assertion that ends the test, because the lines after it dereference the result.
        ASSERT_TRUE(result.has_value()) << c.why;
        EXPECT_TRUE(result->is_error()) << c.why;
        // The 2 is the length of ": ", which stands between the path and the reason; the next
        // check starts at the same offset.
        EXPECT_EQ(result->text.substr(0, prefix.size() + path.size() + 2), prefix + path + ": ")
            << c.why;
        EXPECT_EQ(result->text.substr(prefix.size() + path.size() + 2, c.reason.size()), c.reason)
            << c.why << ": " << result->text;
        // A failed workbook must not be counted in the map as a match.
        EXPECT_EQ(map.count(), 0u) << c.why;
    }
}

// Damaged copies of a workbook, the words in its second sheet. The zip
// directory stands at the end, so every cut copy must fail; a byte changed in
// a part read whole before the words must fail, one in the words' sheet must
// give a result line.
TEST(Xlsx, DamagedCopies) {
    using lexavo::testing::DamagePlan;
    using lexavo::testing::Outcome;
    using lexavo::testing::Span;
    using lexavo::testing::zip_entry_data;
    std::string rows;
    for (int r = 1; r <= 60; ++r) {
        // Each row uses both other parts: column A refers to the shared strings 1, 2, 0 in turn
        // through r % 3, and column B puts r * 1.5 under style 1, a date format. Row 1 thus holds
        // index 1 and the number 1.500000. No cell contains the search word, so the reader has to
        // go through this sheet to its end.
        rows += row(
            r, cell("A" + std::to_string(r), "<v>" + std::to_string(r % 3) + "</v>", " t=\"s\"") +
                   cell("B" + std::to_string(r), "<v>" + std::to_string(r * 1.5) + "</v>",
                        " s=\"1\""));
    }
    // The words stand in the middle row. The reader may stop there, so damage in the shared string
    // cell after them can go unnoticed, whereas damage before them can turn the result into an
    // error.
    const std::string two =
        worksheet(row(1, cell("A1", "<v>1</v>", " t=\"b\"")) +
                  row(2, cell("A2", "<is><t>a needle here</t></is>", " t=\"inlineStr\"")) +
                  row(3, cell("A3", "<v>2</v>", " t=\"s\"")));
    const std::string bytes =
        xlsx_package(Book{{{"One", worksheet(rows, "<dimension ref=\"A1:B60\"/>")}, {"Two", two}},
                          shared_strings({"<t>a</t>", "<r><t>b</t></r>", "<t>c</t>"}),
                          styles({0, 14}),
                          ""});
    // The full size is given as the length from which a copy counts as intact, so a copy even one
    // byte short is expected to fail.
    DamagePlan plan{"book", ".xlsx", bytes, "needle", bytes.size(), {}};
    // These parts are needed before the second sheet is reached, so a changed byte in their data
    // must end in an error. [Content_Types].xml is not listed, so no span sets an outcome for it.
    for (const char* part : {"_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                             "xl/sharedStrings.xml", "xl/styles.xml", "xl/worksheets/sheet1.xml"}) {
        // The span covers the data of the entry inside the zip, as offsets into `bytes`; it has to
        // be taken from the same bytes that the plan holds.
        const auto [begin, end] = zip_entry_data(bytes, part);
        plan.spans.push_back({begin, end, Outcome::failure});
    }
    const auto [begin, end] = zip_entry_data(bytes, "xl/worksheets/sheet2.xml");
    // The weaker demand fits the sheet with the words: a match and an error are both result lines,
    // and which one comes depends on where the changed byte lies.
    plan.spans.push_back({begin, end, Outcome::result_line});
    lexavo::testing::expect_damaged_copies({plan}, "Мы обнаружили непредвиденную ошибку в ", 150);
}

}  // namespace
}  // namespace lexavo
