// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The .txt, .csv and .html searches: the whole file decoded strictly in the
// encoding it appears to be in, lowered and tested as one text.

#include <optional>
#include <string>
#include <string_view>

#include "lexavo/result_map.h"
#include "lexavo/search.h"

namespace lexavo {

// The .txt and .csv rows of the format table: the detected encoding, or the
// system's default when the detector has no answer.
[[nodiscard]] SearchResult search_plain_text(const std::string& file_path,
                                             const std::string& search_string, ResultMap& map);

// The .html row of the format table: the detected encoding, then a fixed list
// of fallbacks, until one decodes the whole file.
[[nodiscard]] SearchResult search_html(const std::string& file_path,
                                       const std::string& search_string, ResultMap& map);

using EncodingDetector = std::optional<std::string> (*)(std::string_view bytes);

// search_html with the detector's answer supplied by the caller: a seam for
// tests of the branches that only an unusual answer reaches (no answer, or a
// name the decoder does not know). Throws what reading, the detector or the
// decoder throw, except the decoding failures, which lead to the next
// encoding; decoding in none of them throws DecodeError naming every
// encoding tried.
SearchResult search_html_detected_by(const std::string& file_path, const std::string& search_string,
                                     ResultMap& map, EncodingDetector detect);

}  // namespace lexavo
