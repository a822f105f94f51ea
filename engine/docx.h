// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The .docx search and its WordprocessingML reader.

#include <string>

#include "lexavo/result_map.h"
#include "lexavo/search.h"
#include "ooxml.h"
#include "unit_search.h"

namespace lexavo {

// The paragraphs that stand directly in the main document's body, in order.
// Reads _rels/.rels and the main document part, to its end also once the
// sink wants no more. Throws when the package has no main part, the main part
// is not a WordprocessingML document, or a part it reads is damaged.
void read_docx_paragraphs(const ooxml::Package& package, const UnitSink& sink);

// The .docx row of the format table: searches the body paragraphs.
[[nodiscard]] SearchResult search_docx(const std::string& file_path,
                                       const std::string& search_string, ResultMap& map);

}  // namespace lexavo
