// SPDX-License-Identifier: AGPL-3.0-or-later
// The .xls branch of search_string_in_file: the OLE2 compound file is opened
// in memory, its workbook stream is parsed by biff.cpp, and the cells are
// tested sheet by sheet, row by row.

#include "xls.h"

#include <optional>
#include <stdexcept>
#include <string>

#include "cell_text.h"
#include "compound_file.h"
#include "file_io.h"
#include "unit_search.h"

namespace lexavo {
namespace {

// The text form of a value; a text stays where the workbook keeps it, and
// other forms are written to `scratch`.
std::string_view cell_text(const BiffWorkbook& book, const BiffValue& value, std::string& scratch) {
    switch (value.kind) {
        case BiffValue::Kind::text:
            return book.strings[value.text];
        case BiffValue::Kind::number:
            scratch = real_number_text(value.number);
            break;
        case BiffValue::Kind::boolean:
            scratch = legacy_boolean_text(value.code != 0);
            break;
        case BiffValue::Kind::error:
            scratch = legacy_error_text(value.code);
            break;
        case BiffValue::Kind::empty:
            scratch.clear();
            break;
    }
    return scratch;
}

}  // namespace

BiffWorkbook read_xls_workbook(std::string_view file_bytes) {
    const CompoundFile file(file_bytes);
    std::optional<std::string> stream = file.read_stream("Workbook");  // Excel 97 and later
    if (!stream) stream = file.read_stream("Book");                    // Excel 5 and 95
    if (!stream) {
        // A password-protected .xlsx is a compound file around the package.
        if (file.has_stream("EncryptedPackage")) throw std::runtime_error("encrypted workbook");
        throw std::runtime_error("no workbook stream in the compound file");
    }
    return parse_biff_workbook(*stream);
}

void read_xls_cells(const BiffWorkbook& book, const CellSink& sink) {
    std::string scratch;
    for (const BiffSheet& sheet : book.sheets) {
        // Only cells that hold a value are listed; the others of the used
        // range have the empty text, which never holds a search string.
        for (const BiffCell& cell : sheet.cells) {
            if (!sink(sheet.name, cell_text(book, cell.value, scratch))) return;
        }
    }
}

SearchResult search_xls(const std::string& file_path, const std::string& search_string,
                        ResultMap& map) {
    const BiffWorkbook book = read_xls_workbook(read_file_bytes(file_path));
    UnitSearch search(file_path, search_string, map);
    read_xls_cells(book, search.cell_sink());
    return search.result();
}

}  // namespace lexavo
