// SPDX-License-Identifier: AGPL-3.0-or-later
// UTF-16 to UTF-8 and WTF-8, and WTF-8 back to UTF-16.

#include "utf16.h"

#include "lexavo/text.h"

namespace lexavo {
namespace {

bool is_high_surrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

void append_unit_or_pair(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}

// Only a high surrogate directly followed by a low one is a pair; every
// other surrogate is written as it stands (WTF-8) or as U+FFFD (UTF-8).
std::string from_utf16(std::u16string_view units, bool keep_lone_surrogates) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (is_high_surrogate(c) && i + 1 < units.size() && is_low_surrogate(units[i + 1])) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        if (keep_lone_surrogates) {
            append_utf8_form(out, c);
        } else {
            append_utf8(out, c);
        }
    }
    return out;
}

}  // namespace

std::string utf8_from_utf16(std::u16string_view units) { return from_utf16(units, false); }

std::string wtf8_from_utf16(std::u16string_view units) { return from_utf16(units, true); }

std::u16string utf16_from_wtf8(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        if (b0 < 0x80) {
            out += static_cast<char16_t>(b0);
            ++i;
            continue;
        }
        // The sequence's length and the range its second byte must lie in,
        // which rules out overlong forms and code points past U+10FFFF.
        // Unlike UTF-8, ED may go on with A0..BF: a surrogate.
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        char32_t c = 0;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            length = 2;
            c = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            length = 3;
            c = b0 & 0x0F;
            if (b0 == 0xE0) low = 0xA0;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            length = 4;
            c = b0 & 0x07;
            if (b0 == 0xF0) low = 0x90;
            if (b0 == 0xF4) high = 0x8F;
        }
        std::size_t taken = 1;
        if (length > 0) {
            for (; taken < length && i + taken < bytes.size(); ++taken) {
                const auto b = static_cast<unsigned char>(bytes[i + taken]);
                if (taken == 1 ? (b < low || b > high) : !is_continuation(b)) break;
                c = (c << 6) | (b & 0x3F);
            }
        }
        if (length == 0 || taken < length) {
            // The well-formed start of a sequence goes as one U+FFFD.
            out += u'\uFFFD';
            i += taken;
            continue;
        }
        append_unit_or_pair(out, c);
        i += length;
    }
    return out;
}

}  // namespace lexavo
