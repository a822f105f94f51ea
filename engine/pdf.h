// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The .pdf search.

#include <string>
#include <string_view>

#include "lexavo/result_map.h"
#include "lexavo/search.h"
#include "unit_search.h"

namespace lexavo {

// Hands the plain text of each page of the PDF held in `data` to `sink`, in
// page order, until `sink` returns false: the pages after it are not
// extracted. The document is released on every way out. Throws
// std::runtime_error with the reader's reason. A document that MuPDF had to
// repair fails when it has no pages, and at a page whose object or content
// is missing, broken or cut short, once that page's text has been handed to
// `sink`.
void read_pdf_pages(std::string_view data, const UnitSink& sink);

// The .pdf row of the format table: searches the pages' plain text in order
// and extracts no page after the first match.
[[nodiscard]] SearchResult search_pdf(const std::string& file_path,
                                      const std::string& search_string, ResultMap& map);

}  // namespace lexavo
