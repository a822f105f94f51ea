// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Text helpers shared by every search: lower case, white space, code points.
// All texts are UTF-8; every length and offset here counts code points.

#include <cstddef>
#include <string>
#include <string_view>

namespace lexavo {

// Full Unicode lower case (root locale): one character may become two, and a
// capital sigma that ends a word becomes the final small sigma. Throws
// std::runtime_error when ICU refuses the text.
[[nodiscard]] std::string to_lower(std::string_view text);

// to_lower of the text, written over the text itself: it is copied only when
// a character's lower case is longer or shorter than the character.
void lower_in_place(std::string& text);

// to_lower of the text: the text itself when it is already lower case,
// otherwise the lowered copy, which is kept in `scratch`.
[[nodiscard]] std::string_view lowered(std::string_view text, std::string& scratch);

// The offset of the first occurrence of `needle` in `text`, or npos.
[[nodiscard]] std::size_t find_text(std::string_view text, std::string_view needle);

// True for exactly the program's white-space set: tab, LF, VT, FF, CR,
// U+001C..U+001F, space, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028,
// U+2029, U+202F, U+205F and U+3000.
[[nodiscard]] bool is_white_space(char32_t c);

// The text without white space at either end. Bytes that are not valid UTF-8
// are never white space.
[[nodiscard]] std::string_view trim(std::string_view text);

// True when the text is empty or all white space.
[[nodiscard]] bool is_blank(std::string_view text);

// Number of code points in valid UTF-8 (continuation bytes are not counted).
[[nodiscard]] std::size_t code_point_count(std::string_view text);

// The byte offset `count` code points before `pos` in valid UTF-8, or 0.
[[nodiscard]] std::size_t code_points_back(std::string_view text, std::size_t pos,
                                           std::size_t count);

// The byte offset `count` code points after `pos` in valid UTF-8, or the
// end of the text.
[[nodiscard]] std::size_t code_points_forward(std::string_view text, std::size_t pos,
                                              std::size_t count);

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF, no sequence cut off at the end).
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// True when every byte is below 0x80.
[[nodiscard]] bool is_ascii(std::string_view bytes);

// Appends the UTF-8 form of a code point (an invalid one as U+FFFD).
void append_utf8(std::string& out, char32_t c);

// Appends the bytes of UTF-8's form for any value up to U+10FFFF, a
// surrogate included (which UTF-8 itself does not allow, but WTF-8 does).
void append_utf8_form(std::string& out, char32_t c);

// Writes the form append_utf8_form appends, at most four bytes; returns the
// end of what it wrote. Inline: decoders call it for every character.
inline char* put_utf8_form(char* to, char32_t c) {
    if (c < 0x80) {
        *to++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *to++ = static_cast<char>(0xC0 | (c >> 6));
        *to++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *to++ = static_cast<char>(0xE0 | (c >> 12));
        *to++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *to++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *to++ = static_cast<char>(0xF0 | (c >> 18));
        *to++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *to++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *to++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return to;
}

// Replaces every CR LF pair and every lone CR by one LF.
void normalize_newlines(std::string& text);

}  // namespace lexavo
