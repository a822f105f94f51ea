// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The .xlsx search and its SpreadsheetML reader.

#include <string>

#include "lexavo/result_map.h"
#include "lexavo/search.h"
#include "ooxml.h"
#include "unit_search.h"

namespace lexavo {

// The text form of each cell that the worksheets' data hold, worksheets in
// workbook order (chart sheets passed over) and cells in the order written,
// until the sink wants no more; the sheet where that happened is parsed no
// further. Reads the workbook part, its relationships, the shared strings
// and the styles first. Throws when the package has no workbook, a sheet has
// no part, a cell's value is not of its type, or a part is damaged.
void read_xlsx_cells(const ooxml::Package& package, const CellSink& sink);

// The .xlsx row of the format table: searches the cells sheet by sheet and
// stops at the first match. Never throws: a failure becomes the workbook's
// own error text.
[[nodiscard]] SearchResult search_xlsx(const std::string& file_path,
                                       const std::string& search_string, ResultMap& map);

}  // namespace lexavo
