// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The .pptx search and its PresentationML reader.

#include <string>
#include <string_view>
#include <vector>

#include "lexavo/result_map.h"
#include "lexavo/search.h"
#include "ooxml.h"
#include "unit_search.h"

namespace lexavo {

// The slide parts of a presentation in presentation order: the targets of the
// slide id list of the presentation part, looked up in its relationships.
// Parses the presentation part to its end. Throws when the part is not a
// presentation, a slide id names no relationship, or there are more slides
// than the package's list limit.
[[nodiscard]] std::vector<std::string> slide_parts(const ooxml::Package& package,
                                                   std::string_view presentation_part);

// The text of every text-carrying shape of every slide, slides in
// presentation order and shapes in each slide's order. Reads the package
// relationships, the presentation part and its relationships, and every
// slide, each to its end also once the sink wants no more. Throws when the
// main part is not a presentation, a slide is missing or is not a slide, or a
// part it reads is damaged.
void read_pptx_shapes(const ooxml::Package& package, const UnitSink& sink);

// The .pptx row of the format table: searches the shapes' texts.
[[nodiscard]] SearchResult search_pptx(const std::string& file_path,
                                       const std::string& search_string, ResultMap& map);

}  // namespace lexavo
