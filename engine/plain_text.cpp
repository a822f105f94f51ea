// SPDX-License-Identifier: AGPL-3.0-or-later
// The .txt, .csv and .html branches: read the bytes, guess the encoding,
// decode the whole file strictly, lower it and test it.

#include "plain_text.h"

#include <array>
#include <string_view>

#include "file_io.h"
#include "text_chunks.h"

namespace lexavo {
namespace {

// Tried in this order when the detected encoding fails an HTML file.
constexpr std::array<std::string_view, 7> html_fallback_encodings = {
    "utf-8", "gbk", "gb2312", "big5", "shift_jis", "euc-jp", "euc-kr"};

}  // namespace

std::string plain_text_of(std::string bytes) {
    const EncodingGuess detected_encoding = guess_encoding(bytes);
    // Every byte has been found valid: the content is its own text.
    if (detected_encoding.valid_utf8) return decode_valid_utf8(std::move(bytes));
    return decode_strict(bytes, detected_encoding.encoding ? *detected_encoding.encoding
                                                           : system_default_encoding());
}

std::string html_text_of(std::string_view bytes, EncodingDetector detect) {
    const std::optional<std::string> detected_encoding = detect(bytes);
    std::string tried;
    // The whole content is decoded before the test, so bad bytes after a
    // match still fail an encoding.
    const auto try_one = [&](std::string_view encoding) -> std::optional<std::string> {
        try {
            return decode_strict(bytes, encoding);
        } catch (const DecodeError&) {
            tried += (tried.empty() ? "" : ", ") + std::string(encoding);
            return std::nullopt;
        }
    };
    if (detected_encoding) {
        if (auto text = try_one(*detected_encoding)) return std::move(*text);
    }
    for (std::string_view encoding : html_fallback_encodings) {
        if (auto text = try_one(encoding)) return std::move(*text);
    }
    throw DecodeError("the text decodes in none of the encodings tried: " + tried);
}

SearchResult search_plain_text(const std::string& file_path, const std::string& search_string,
                               ResultMap& map) {
    // The bytes are freed once decoded, before the text is searched.
    return search_text(plain_text_of(read_file_bytes(file_path)), file_path, search_string, map);
}

SearchResult search_html(const std::string& file_path, const std::string& search_string,
                         ResultMap& map) {
    std::string raw_data = read_file_bytes(file_path);
    std::string text = html_text_of(raw_data);
    std::string().swap(raw_data);
    return search_text(std::move(text), file_path, search_string, map);
}

}  // namespace lexavo
