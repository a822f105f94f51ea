// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// ASCII case, for the names that are compared without case in ASCII alone:
// zip entry names, compound file streams, format codes, drive letters. Text a
// user searches is lowered by to_lower (lexavo/text.h), never here.

#include <string>
#include <string_view>

namespace lexavo {

[[nodiscard]] constexpr bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// 'A' to 'Z' become 'a' to 'z'; every other byte stays.
[[nodiscard]] constexpr char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

[[nodiscard]] inline std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

// The ASCII characters that Unicode calls case-ignorable: apostrophe, full
// stop, colon, circumflex and grave accent. Lowering a capital sigma looks
// past them to the letters around it.
[[nodiscard]] constexpr bool is_case_ignorable_ascii(char c) {
    return c == '\'' || c == '.' || c == ':' || c == '^' || c == '`';
}

[[nodiscard]] constexpr bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

}  // namespace lexavo
