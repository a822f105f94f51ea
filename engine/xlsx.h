// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The .xlsx search and its SpreadsheetML reader.

#include <string>

#include "lexavo/result_map.h"
#include "lexavo/search.h"

namespace lexavo {

// The .xlsx row of the format table: searches the cells sheet by sheet and
// stops at the first match. Never throws: a failure becomes the workbook's
// own error text.
[[nodiscard]] SearchResult search_xlsx(const std::string& file_path,
                                       const std::string& search_string, ResultMap& map);

}  // namespace lexavo
