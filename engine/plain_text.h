// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The .html search with the detector's answer supplied by the caller: a seam
// for tests of the branches that only an unusual answer reaches (no answer,
// or a name the decoder does not know). search_html passes detect_encoding.

#include <optional>
#include <string>
#include <string_view>

#include "lexavo/search.h"

namespace lexavo {

using EncodingDetector = std::optional<std::string> (*)(std::string_view bytes);

// Like search_html. Throws what reading, the detector or the decoder throw,
// except the decoding failures, which lead to the next encoding; decoding in
// none of them throws DecodeError naming every encoding tried.
SearchResult search_html_detected_by(const std::string& file_path, const std::string& search_string,
                                     ResultMap& map, EncodingDetector detect);

}  // namespace lexavo
