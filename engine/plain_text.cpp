// SPDX-License-Identifier: AGPL-3.0-or-later
// The .txt, .csv and .html branches: read the bytes, guess the encoding,
// decode the whole file strictly, lower it and test it.

#include "plain_text.h"

#include <array>
#include <string_view>

#include "encoding.h"
#include "file_io.h"
#include "unit_search.h"

namespace lexavo {
namespace {

// Tried in this order when the detected encoding fails an HTML file.
constexpr std::array<std::string_view, 7> html_fallback_encodings = {
    "utf-8", "gbk", "gb2312", "big5", "shift_jis", "euc-jp", "euc-kr"};

}  // namespace

SearchResult search_plain_text(const std::string& file_path, const std::string& search_string,
                               ResultMap& map) {
    std::string raw_data = read_file_bytes(file_path);
    const std::optional<std::string> detected_encoding = detect_encoding(raw_data);
    std::string text =
        decode_strict(raw_data, detected_encoding ? *detected_encoding : system_default_encoding());
    // Only one attempt: free the bytes before the lowered copy is made, so a
    // large file costs two copies of itself at a time, not three.
    std::string().swap(raw_data);
    return search_text(text, file_path, search_string, map);
}

SearchResult search_html(const std::string& file_path, const std::string& search_string,
                         ResultMap& map) {
    return search_html_detected_by(file_path, search_string, map, detect_encoding);
}

SearchResult search_html_detected_by(const std::string& file_path, const std::string& search_string,
                                     ResultMap& map, EncodingDetector detect) {
    const std::string raw_data = read_file_bytes(file_path);
    const std::optional<std::string> detected_encoding = detect(raw_data);
    std::string tried;
    const auto try_one = [&](std::string_view encoding) -> std::optional<SearchResult> {
        try {
            // The whole content is decoded before the test, so bad bytes
            // after a match still fail this encoding. When it decodes, its
            // test decides; no other encoding is tried.
            return search_text(decode_strict(raw_data, encoding), file_path, search_string, map);
        } catch (const DecodeError&) {
            tried += (tried.empty() ? "" : ", ") + std::string(encoding);
            return std::nullopt;
        }
    };
    if (detected_encoding) {
        if (auto result = try_one(*detected_encoding)) return *result;
    }
    for (std::string_view encoding : html_fallback_encodings) {
        if (auto result = try_one(encoding)) return *result;
    }
    throw DecodeError("the text decodes in none of the encodings tried: " + tried);
}

}  // namespace lexavo
