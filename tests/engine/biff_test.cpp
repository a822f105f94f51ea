// SPDX-License-Identifier: AGPL-3.0-or-later
// Tests of the workbook stream's record parser: every cell record kind,
// shared strings across CONTINUE records, sheets and nesting, both BIFF
// string forms, the texts of its failures, and what it reads of workbooks a
// spreadsheet program wrote.
#include "biff.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_util.h"
#include "xls.h"

namespace lexavo {
namespace {

namespace fs = std::filesystem;
using lexavo::testing::file_bytes;

const fs::path xls_dir = fs::path(LEXAVO_TEST_DATA_DIR) / "xls";

// ---- A tiny BIFF writer: records of a workbook stream built in the test ----

std::string u16(unsigned v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)};
}
std::string u32(std::uint32_t v) { return u16(v & 0xFFFF) + u16(v >> 16); }
std::string f64(double v) {
    std::string out(8, '\0');
    std::memcpy(out.data(), &v, 8);
    return out;
}
std::string rec(unsigned type, const std::string& data) {
    return u16(type) + u16(static_cast<unsigned>(data.size())) + data;
}
std::string cell(unsigned row, unsigned col) { return u16(row) + u16(col) + u16(15); }

std::string bof8(unsigned kind) {
    return rec(0x0809, u16(0x0600) + u16(kind) + std::string(12, '\0'));
}
std::string bof5(unsigned kind) {
    return rec(0x0809, u16(0x0500) + u16(kind) + std::string(4, '\0'));
}
const std::string eof = rec(0x000A, "");

// A BIFF8 string without option extras: character count, option byte, Latin-1 bytes.
std::string xl_string(const std::string& latin1) {
    return u16(static_cast<unsigned>(latin1.size())) + std::string(1, '\0') + latin1;
}

std::string labelsst(unsigned row, unsigned col, std::uint32_t index) {
    return rec(0x00FD, cell(row, col) + u32(index));
}
std::string number(unsigned row, unsigned col, double v) {
    return rec(0x0203, cell(row, col) + f64(v));
}
std::string rk(unsigned row, unsigned col, std::uint32_t v) {
    return rec(0x027E, cell(row, col) + u32(v));
}
std::string boolerr(unsigned row, unsigned col, unsigned value, bool error) {
    return rec(0x0205,
               cell(row, col) + std::string{static_cast<char>(value), static_cast<char>(error)});
}
// A formula record with its 8 result bytes and an empty expression.
std::string formula(unsigned row, unsigned col, const std::string& result) {
    return rec(0x0006, cell(row, col) + result + u16(0) + u32(0) + u16(0));
}
std::string special_result(unsigned type, unsigned value) {
    return std::string{static_cast<char>(type), 0, static_cast<char>(value), 0, 0, 0} + u16(0xFFFF);
}

struct SheetSpec {
    std::string name;
    std::string records;  // between the sheet's BOF and EOF
    unsigned type = 0;    // 0 worksheet, 2 chart, 1 macro, 6 module
    bool wide = false;    // `name` holds UTF-16LE code units (BIFF8 only)
};

// A whole BIFF8 (or BIFF5) workbook stream: globals with the given records,
// one BOUNDSHEET per sheet, then the sheet substreams.
std::string workbook(const std::vector<SheetSpec>& sheets, const std::string& globals = "",
                     bool biff5 = false) {
    const auto boundsheet = [&](std::uint32_t offset, const SheetSpec& s) {
        std::string data = u32(offset) + std::string(1, '\0') +
                           std::string(1, static_cast<char>(s.type)) +
                           std::string(1, static_cast<char>(s.name.size() / (s.wide ? 2 : 1)));
        if (!biff5) data += std::string(1, s.wide ? '\x01' : '\0');
        return rec(0x0085, data + s.name);
    };
    const std::string bof_globals = biff5 ? bof5(0x0005) : bof8(0x0005);
    std::size_t size = bof_globals.size() + globals.size() + eof.size();
    for (const auto& s : sheets) size += boundsheet(0, s).size();
    std::string head = bof_globals + globals;
    std::string body;
    for (const auto& s : sheets) {
        head += boundsheet(static_cast<std::uint32_t>(size + body.size()), s);
        body += (biff5 ? bof5(0x0010) : bof8(0x0010)) + s.records + eof;
    }
    return head + eof + body;
}

// An SST record from raw string entries, split into records of the given sizes.
std::string sst(unsigned unique, const std::string& entries,
                const std::vector<std::size_t>& cuts = {}) {
    std::string data = u32(unique) + u32(unique) + entries;
    std::string out;
    std::size_t from = 0;
    unsigned type = 0x00FC;
    for (std::size_t cut : cuts) {
        out += rec(type, data.substr(from, cut - from));
        from = cut;
        type = 0x003C;
    }
    return out + rec(type, data.substr(from));
}

// The text of every cell of every sheet: "Sheet!row,col=text".
std::vector<std::string> dump(const BiffWorkbook& book) {
    std::vector<std::string> out;
    for (const auto& sheet : book.sheets) {
        for (const auto& c : sheet.cells) {
            std::string v;
            switch (c.value.kind) {
                case BiffValue::Kind::empty:
                    v = "empty";
                    break;
                case BiffValue::Kind::number:
                    v = "n:" + std::to_string(c.value.number);
                    break;
                case BiffValue::Kind::text:
                    v = "t:" + book.strings.at(c.value.text);
                    break;
                case BiffValue::Kind::boolean:
                    v = "b:" + std::to_string(c.value.code);
                    break;
                case BiffValue::Kind::error:
                    v = "e:" + std::to_string(c.value.code);
                    break;
            }
            out.push_back(sheet.name + "!" + std::to_string(c.row) + "," + std::to_string(c.col) +
                          "=" + v);
        }
    }
    return out;
}

TEST(BiffParser, EveryCellRecordKind) {
    const std::string records =
        labelsst(0, 0, 1) + number(0, 1, 42.0) + rk(0, 2, (7u << 2) | 2) +
        rk(0, 3, (325u << 2) | 3) +  // 3.25: whole number, divided by 100
        rk(0, 4, 0x3FF00000u) +      // 1.0: the high bits of a double
        rk(0, 5, 0x405EDD2Cu | 1) +  // the high bits of 123.4558..., divided by 100
        // MULRK: row 1, columns 2..4, then the last column.
        rec(0x00BD, u16(1) + u16(2) + u16(15) + u32((1u << 2) | 2) + u16(15) + u32((2u << 2) | 2) +
                        u16(15) + u32(static_cast<std::uint32_t>(-5) << 2 | 2) + u16(4)) +
        boolerr(2, 0, 1, false) + boolerr(2, 1, 0, false) + boolerr(2, 2, 0x07, true) +
        formula(3, 0, f64(2.5)) +
        // A string result's text follows in a STRING record, after a shared formula.
        formula(3, 1, special_result(0, 0)) + rec(0x04BC, std::string(10, '\0')) +
        rec(0x0207, xl_string("from formula")) + formula(3, 2, special_result(1, 1)) +
        formula(3, 3, special_result(2, 0x2A)) + formula(3, 4, special_result(3, 0)) +
        rec(0x0204, cell(4, 0) + xl_string("label")) +
        // Blank cells hold no value.
        rec(0x0201, cell(4, 1)) + rec(0x00BE, u16(4) + u16(2) + u16(15) + u16(15) + u16(3));
    const std::string strings = xl_string("zero") + xl_string("one");
    const BiffWorkbook book = parse_biff_workbook(workbook({{"S", records}}, sst(2, strings)));
    const std::vector<std::string> expected = {
        "S!0,0=t:one",       "S!0,1=n:42.000000",
        "S!0,2=n:7.000000",  "S!0,3=n:3.250000",
        "S!0,4=n:1.000000",  "S!0,5=n:1.234558",
        "S!1,2=n:1.000000",  "S!1,3=n:2.000000",
        "S!1,4=n:-5.000000", "S!2,0=b:1",
        "S!2,1=b:0",         "S!2,2=e:7",
        "S!3,0=n:2.500000",  "S!3,1=t:from formula",
        "S!3,2=b:1",         "S!3,3=e:42",
        "S!3,4=empty",       "S!4,0=t:label",
    };
    EXPECT_EQ(dump(book), expected);
}

TEST(BiffParser, SharedStringsAcrossContinueRecords) {
    // "abcdef" starts one byte wide; its continuation switches to two-byte
    // characters with a fresh option byte. The rich-text entry's runs and
    // phonetic data run into the next record without one.
    std::string entries;
    entries += u16(6) + std::string(1, '\0') + "abc";  // split after "abc"
    const std::size_t first_cut = 8 + entries.size();
    entries += std::string(1, '\x01') + std::string("d\0e\0", 4) +
               std::string("\x16\x04", 2);  // "de" + U+0416
    entries += u16(4) + std::string(1, '\x0C') + u16(1) + u32(3) + "rich" + u32(0);  // runs + ext
    const std::size_t second_cut = 8 + entries.size() - 2;  // inside the run data
    entries += std::string(3, 'X') + xl_string("last");
    const BiffWorkbook book = parse_biff_workbook(
        workbook({{"S", labelsst(0, 0, 0) + labelsst(0, 1, 1) + labelsst(0, 2, 2)}},
                 sst(3, entries, {first_cut, second_cut})));
    EXPECT_EQ(dump(book),
              (std::vector<std::string>{"S!0,0=t:abcde\xD0\x96", "S!0,1=t:rich", "S!0,2=t:last"}));
}

TEST(BiffParser, SheetsCellOrderAndNesting) {
    // Records out of order, one cell written twice (the later wins), and an
    // embedded chart whose records are not cells of the sheet.
    const std::string first = number(1, 0, 2) + number(0, 1, 1) + number(1, 0, 3) + bof8(0x0020) +
                              number(0, 0, 99) + eof + number(0, 0, 0);
    const BiffWorkbook book = parse_biff_workbook(workbook({{"First", first},
                                                            {"Chart", number(0, 0, 5), 2},
                                                            {"Macro", number(0, 0, 6), 1},
                                                            {"Last", number(0, 0, 7)}}));
    EXPECT_EQ(dump(book),
              (std::vector<std::string>{"First!0,0=n:0.000000", "First!0,1=n:1.000000",
                                        "First!1,0=n:3.000000", "Last!0,0=n:7.000000"}));
}

TEST(BiffParser, EntriesThatShareAnOffsetListTheSheetOnce) {
    // Entries 1 and 3 are pointed at the sheet of entry 0; entry 2 keeps its
    // own. The shared sheet is listed once, under its first name, and its
    // label text is kept once.
    std::string stream = workbook({{"A", rec(0x0204, cell(0, 0) + xl_string("shared"))},
                                   {"B", number(0, 0, 2)},
                                   {"C", number(0, 0, 3)},
                                   {"D", number(0, 0, 4)}});
    // BOUNDSHEET records follow the globals' BOF; each is 13 bytes here.
    const std::size_t first_offset = bof8(0x0005).size() + 4;
    constexpr std::size_t boundsheet_size = 13;
    for (const std::size_t entry : {1, 3})
        stream.replace(first_offset + entry * boundsheet_size, 4, stream, first_offset, 4);
    const BiffWorkbook book = parse_biff_workbook(stream);
    EXPECT_EQ(dump(book), (std::vector<std::string>{"A!0,0=t:shared", "C!0,0=n:3.000000"}));
    EXPECT_EQ(book.strings.size(), 1u);
}

TEST(BiffParser, UnicodeSheetNameAndLabel) {
    // "Лист" and a two-byte label "Жук" with a character outside the BMP.
    const std::string name("\x1B\x04\x38\x04\x41\x04\x42\x04", 8);
    const std::string label = u16(5) + std::string(1, '\x01') +
                              std::string("\x16\x04\x43\x04\x3A\x04\x3D\xD8\x00\xDE", 10);
    const BiffWorkbook book =
        parse_biff_workbook(workbook({{name, rec(0x0204, cell(0, 0) + label), 0, true}}));
    EXPECT_EQ(dump(book), (std::vector<std::string>{"Лист!0,0=t:Жук\xF0\x9F\x98\x80"}));
}

TEST(BiffParser, Biff5ByteStringsInTheCodePage) {
    const std::string cp1251 = "\xCF\xF0\xE8\xE2\xE5\xF2";  // "Привет"
    const std::string records = rec(0x0204, cell(0, 0) + u16(6) + cp1251) +
                                formula(0, 1, special_result(0, 0)) + rec(0x0207, u16(3) + "abc");
    const std::string book1251 =
        workbook({{"\xCB\xE8\xF1\xF2", records}}, rec(0x0042, u16(1251)), true);  // "Лист"
    EXPECT_EQ(dump(parse_biff_workbook(book1251)),
              (std::vector<std::string>{"Лист!0,0=t:Привет", "Лист!0,1=t:abc"}));
    // Without a CODEPAGE record the bytes are Windows Latin 1.
    EXPECT_EQ(dump(parse_biff_workbook(
                  workbook({{"S", rec(0x0204, cell(0, 0) + u16(1) + "\xE9")}}, "", true))),
              (std::vector<std::string>{"S!0,0=t:é"}));
}

TEST(BiffParser, FailuresNameTheReason) {
    const std::string good = workbook({{"S", number(0, 0, 1)}});
    const std::size_t first_sheet = good.find(bof8(0x0010));
    struct Case {
        const char* why;
        std::string stream;
        const char* reason;
    };
    const Case cases[] = {
        {"empty stream", "", "no BOF record"},
        {"no BOF first", eof + good, "no BOF record"},
        {"Excel 4 workbook", rec(0x0409, std::string(6, '\0')), "unsupported BIFF version"},
        {"unknown version", rec(0x0809, u16(0x0300) + u16(5)), "unsupported BIFF version 0x0300"},
        {"password", workbook({{"S", ""}}, rec(0x002F, std::string(6, '\0'))),
         "encrypted workbook"},
        {"record past the end", good.substr(0, good.size() - 9), "runs past the end"},
        {"header cut off", good.substr(0, good.size() - 2), "record header cut off"},
        {"globals without EOF", bof8(5), "without an EOF record"},
        {"sheet outside the stream", good.substr(0, first_sheet), "starts outside the stream"},
        {"sheet offset not at a BOF",
         workbook({{"S", ""}}).replace(first_sheet, 4, u16(0x0200) + u16(0)), "has no BOF record"},
        {"sheet without EOF", good.substr(0, good.size() - 4), "ends without an EOF record"},
        {"shared string out of range", workbook({{"S", labelsst(0, 0, 0)}}),
         "shared string index out of range"},
        {"short cell record", workbook({{"S", rec(0x0203, cell(0, 0) + "abc")}}),
         "record 0x0203 too short"},
        {"string cut off", workbook({{"S", ""}}, sst(1, u16(10) + std::string(1, '\0') + "abc")),
         "string data cut off"},
        {"unknown code page", workbook({{"S", ""}}, rec(0x0042, u16(12345)), true),
         "unsupported code page 12345"},
    };
    for (const auto& c : cases) {
        try {
            (void)parse_biff_workbook(c.stream);
            ADD_FAILURE() << c.why << ": no failure";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos)
                << c.why << ": " << e.what();
        }
    }
}

TEST(BiffParser, RealWorkbookValues) {
    // The values as the file stores them: LibreOffice writes TRUE as the
    // number 1 with a boolean format, a formula's TRUE as a boolean.
    const BiffWorkbook values = read_xls_workbook(file_bytes(xls_dir / "values.xls"));
    const std::vector<std::string> expected_values = {
        "Values!0,0=n:42.000000",
        "Values!0,1=n:3.250000",
        "Values!0,2=n:45306.000000",
        "Values!0,3=n:1.000000",
        "Values!0,4=e:7",
        "Values!0,5=t:Plain Text",
        "Values!1,0=t:FORMULAPlain Text",
        "Values!1,1=n:42.000000",
        "Values!1,2=b:1",
        "Values!1,3=e:42",
        "Values!1,4=empty",
        "Values!3,1=t:after a gap",
        "Second Sheet!0,2=t:Needle in the second sheet",
        "Hidden!0,0=t:hidden needle",
    };
    EXPECT_EQ(dump(values), expected_values);

    const BiffWorkbook strings = read_xls_workbook(file_bytes(xls_dir / "long_sst.xls"));
    ASSERT_EQ(strings.sheets.size(), 1u);
    ASSERT_EQ(strings.sheets[0].cells.size(), 802u);
    const auto& cells = strings.sheets[0].cells;
    EXPECT_EQ(strings.strings[cells[799].value.text], "строка 0399");
    EXPECT_EQ(strings.strings[cells[800].value.text], std::string(8990, 'x') + "tail-marker");

    const BiffWorkbook chart = read_xls_workbook(file_bytes(xls_dir / "chart_sheet.xls"));
    ASSERT_EQ(chart.sheets.size(), 2u);
    EXPECT_EQ(chart.sheets[0].name, "Data");
    EXPECT_EQ(chart.sheets[1].name, "After");
}

}  // namespace
}  // namespace lexavo
