// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The .xls search: the workbook stream of an OLE2 compound file, parsed by
// the record reader of biff.h.

#include <string>
#include <string_view>

#include "biff.h"
#include "lexavo/result_map.h"
#include "lexavo/search.h"
#include "unit_search.h"

namespace lexavo {

// Opens the file's bytes as an OLE2 compound file and reads its workbook
// stream. Throws std::runtime_error: "not an OLE2 compound file", "encrypted
// workbook", "no workbook stream", and the failures of parse_biff_workbook.
[[nodiscard]] BiffWorkbook read_xls_workbook(std::string_view file_bytes);

// The text form of each cell that holds a value, sheet by sheet and row by
// row, until the sink wants no more: numbers as reals, booleans and errors
// as their codes, texts as stored.
void read_xls_cells(const BiffWorkbook& book, const CellSink& sink);

// The .xls row of the format table: searches the cells sheet by sheet, row
// by row, and stops at the first match.
[[nodiscard]] SearchResult search_xls(const std::string& file_path,
                                      const std::string& search_string, ResultMap& map);

}  // namespace lexavo
