// SPDX-License-Identifier: AGPL-3.0-or-later
// Tests of the UTF-16 conversions: UTF-8, and WTF-8 both ways.
#include "utf16.h"

#include <gtest/gtest.h>

#include <string>

#include "lexavo/text.h"

namespace lexavo {
namespace {

std::string hex(std::string_view bytes) {
    std::string out;
    for (unsigned char b : bytes) {
        static const char digits[] = "0123456789ABCDEF";
        if (!out.empty()) out += ' ';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

TEST(Wtf8, NamesAndTheirBytes) {
    const struct {
        std::u16string units;
        std::string bytes;
    } cases[] = {
        {u"", ""},
        {u"a.txt", "a.txt"},
        {u"Отчёт.docx", "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82.docx"},
        {u"€", "\xE2\x82\xAC"},
        {u"\uFFFF", "\xEF\xBF\xBF"},
        {u"😀", "\xF0\x9F\x98\x80"},  // a pair: the code point's four bytes
        {std::u16string{0xD800}, "\xED\xA0\x80"},
        {std::u16string{0xDBFF}, "\xED\xAF\xBF"},
        {std::u16string{0xDC00}, "\xED\xB0\x80"},
        {std::u16string{u'a', 0xD83D}, "a\xED\xA0\xBD"},  // high at the end
        {std::u16string{0xD83D, u'b'},
         "\xED\xA0\xBD"
         "b"},                                                         // high, then no low
        {std::u16string{0xDE00, 0xD83D}, "\xED\xB8\x80\xED\xA0\xBD"},  // low before high
        {std::u16string{0xD83D, 0xD83D, 0xDE00}, "\xED\xA0\xBD\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hex(wtf8_from_utf16(c.units)), hex(c.bytes));
        EXPECT_EQ(utf16_from_wtf8(c.bytes), c.units) << hex(c.bytes);
    }
}

// Every unit on its own, and every unit after a high surrogate, comes back
// as it was; the bytes are UTF-8 wherever the units are valid UTF-16.
TEST(Wtf8, EveryUnitSurvivesTheRoundTrip) {
    for (char32_t u = 0; u <= 0xFFFF; ++u) {
        const bool surrogate = u >= 0xD800 && u <= 0xDFFF;
        for (const std::u16string& units :
             {std::u16string{static_cast<char16_t>(u)},
              std::u16string{u'x', 0xDBC0, static_cast<char16_t>(u), u'y'}}) {
            const std::string bytes = wtf8_from_utf16(units);
            ASSERT_EQ(utf16_from_wtf8(bytes), units) << hex(bytes);
            const bool valid = units.size() == 1 ? !surrogate : (u >= 0xDC00 && u <= 0xDFFF);
            ASSERT_EQ(is_valid_utf8(bytes), valid) << hex(bytes);
        }
    }
}

// UTF-8 is WTF-8 but for the surrogates that are not half of a pair, which
// become U+FFFD.
TEST(Utf8FromUtf16, LoneSurrogatesBecomeReplacementCharacters) {
    const struct {
        std::u16string units;
        std::string bytes;
    } cases[] = {
        {u"Отчёт €", "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82 \xE2\x82\xAC"},
        {u"😀", "\xF0\x9F\x98\x80"},
        {std::u16string{u'a', 0xD83D}, "a\xEF\xBF\xBD"},
        {std::u16string{0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {std::u16string{0xD83D, 0xD83D, 0xDE00}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(hex(utf8_from_utf16(c.units)), hex(c.bytes));
}

TEST(Wtf8, BytesThatAreNoSequenceBecomeReplacementCharacters) {
    const struct {
        std::string bytes;
        std::u16string units;
    } cases[] = {
        {"\xFF", u"\uFFFD"},
        {"a\x80z", u"a\uFFFDz"},
        {"\xC0\xAF", u"\uFFFD\uFFFD"},            // overlong "/"
        {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},  // overlong "/"
        {"\xE2\x82", u"\uFFFD"},                  // cut short
        {"\xE2\x82z", u"\uFFFDz"},
        {"\xF0\x9F\x98", u"\uFFFD"},
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
        {"\xF5\x80", u"\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) EXPECT_EQ(utf16_from_wtf8(c.bytes), c.units) << hex(c.bytes);
}

}  // namespace
}  // namespace lexavo
