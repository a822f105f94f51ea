// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The .txt, .csv and .html searches: the whole file decoded strictly in the
// encoding it appears to be in, lowered and tested as one text.

#include <optional>
#include <string>
#include <string_view>

#include "encoding.h"
#include "lexavo/result_map.h"
#include "lexavo/search.h"
#include "text_chunks.h"

namespace lexavo {

using EncodingDetector = std::optional<std::string> (*)(std::string_view bytes);

// The text of an .html file: the whole content decoded strictly in the first
// of these that decodes it: the encoding `detect` names (tests hand in
// answers that only an unusual file gives), then utf-8, gbk, gb2312, big5,
// shift_jis, euc-jp and euc-kr. Throws what the detector throws,
// UnsupportedEncoding for a detected name the decoder does not know (no
// fallback is tried then), and DecodeError naming every encoding tried when
// none decodes.
[[nodiscard]] std::string html_text_of(std::string_view bytes,
                                       EncodingDetector detect = detect_encoding);

// The .txt and .csv rows of the format table.
[[nodiscard]] SearchResult search_plain_text(const std::string& file_path,
                                             const std::string& search_string, ResultMap& map);
// The same, with the file read, lowered and searched in pieces of the sizes
// given.
[[nodiscard]] SearchResult search_plain_text(const std::string& file_path,
                                             const std::string& search_string, ResultMap& map,
                                             const TextChunking& chunking);

// The .html row of the format table. The first encoding that decodes the
// file decides, whether its text holds the search string or not.
[[nodiscard]] SearchResult search_html(const std::string& file_path,
                                       const std::string& search_string, ResultMap& map);
[[nodiscard]] SearchResult search_html(const std::string& file_path,
                                       const std::string& search_string, ResultMap& map,
                                       const TextChunking& chunking);

}  // namespace lexavo
