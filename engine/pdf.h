// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The .pdf search.

#include <string>

#include "lexavo/result_map.h"
#include "lexavo/search.h"

namespace lexavo {

// The .pdf row of the format table: searches the pages' plain text in order
// and extracts no page after the first match.
[[nodiscard]] SearchResult search_pdf(const std::string& file_path,
                                      const std::string& search_string, ResultMap& map);

}  // namespace lexavo
