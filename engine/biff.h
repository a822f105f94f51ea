// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The legacy Excel workbook: the records of its workbook stream (BIFF8 from
// Excel 97 to 2003, BIFF5/7 from Excel 5 and 95) read into typed cell values.
// Free of glib and libgsf types, so any code may include it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lexavo {

// One cell value as the workbook stores it.
struct BiffValue {
    enum class Kind : std::uint8_t {
        empty,    // a formula whose result is the empty text
        number,   // numbers and dates: a double
        text,     // an index into BiffWorkbook::strings
        boolean,  // code 1 or 0
        error,    // code: 7 for #DIV/0!, 42 for #N/A, ...
    };

    Kind kind = Kind::empty;
    std::uint8_t code = 0;
    std::uint32_t text = 0;
    double number = 0;
};

struct BiffCell {
    std::uint32_t row = 0;  // from 0
    std::uint16_t col = 0;  // from 0
    BiffValue value;
};

struct BiffSheet {
    std::string name;  // UTF-8, as the workbook stores it
    // The cells that hold a value, top row first and left to right within a
    // row, one per position. Every other cell of the used range is empty.
    std::vector<BiffCell> cells;
};

struct BiffWorkbook {
    std::vector<std::string> strings;  // UTF-8 texts the cells refer to
    std::vector<BiffSheet> sheets;     // worksheets only, in workbook order
};

// Reads a whole workbook stream. Chart, macro and module sheets are not
// listed, nor a sheet entry that points where an earlier one does: the sheet
// is listed once, under the first entry's name. Byte strings of a BIFF5/7
// stream are decoded in the workbook's code page. Every length and offset is
// checked against the stream. Throws std::runtime_error for an encrypted
// workbook ("encrypted workbook"), a BIFF version other than 5, 7 or 8, an
// unknown code page, or a damaged stream.
[[nodiscard]] BiffWorkbook parse_biff_workbook(std::string_view stream);

}  // namespace lexavo
