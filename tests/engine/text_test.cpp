// SPDX-License-Identifier: AGPL-3.0-or-later
#include "lexavo/text.h"

#include <gtest/gtest.h>

namespace lexavo {
namespace {

struct LowerCase {
    const char* why;
    const char* input;
    const char* expected;
};

TEST(ToLower, FullMapping) {
    const LowerCase cases[] = {
        {"ASCII fast path", "Hello WORLD 42", "hello world 42"},
        {"Cyrillic", "ПРИВЕТ Мир", "привет мир"},
        {"final sigma at the end of a word", "ΟΔΟΣ ΟΔΟΣ", "οδος οδος"},
        {"one character becomes two", "\xC4\xB0", "i\xCC\x87"},  // U+0130
        {"root locale: no Turkish dotless i", "I", "i"},
        {"outside the BMP", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},  // Deseret
        {"empty", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(to_lower(c.input), c.expected) << c.why;
}

TEST(WhiteSpace, ExactlyTheProgramsSet) {
    const char32_t white[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x1C,   0x1D,
                              0x1E,   0x1F,   0x20,   0x85,   0xA0,   0x1680, 0x2000,
                              0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (char32_t c : white) EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
    // Zero-width space, BOM, mongolian vowel separator, NUL and others are not.
    const char32_t other[] = {0x00, 0x08,   0x0E,   0x1B,   0x21,   0x84,   0x86,
                              0x9F, 0x180E, 0x200B, 0x2027, 0x202A, 0x2060, 0xFEFF};
    for (char32_t c : other)
        EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
}

TEST(Trim, BothEnds) {
    EXPECT_EQ(trim("  Two  Terms\t\n"), "Two  Terms");
    EXPECT_EQ(trim("\xE3\x80\x80word\xC2\xA0"), "word");      // ideographic space, NBSP
    EXPECT_EQ(trim("\xE2\x80\x8Bword"), "\xE2\x80\x8Bword");  // zero-width space stays
    EXPECT_EQ(trim(" \x1F "), "");
    EXPECT_EQ(trim("\xFF "), "\xFF");  // invalid bytes are never white space
    EXPECT_TRUE(is_blank(""));
    EXPECT_TRUE(is_blank("\r"));
    EXPECT_FALSE(is_blank(" x "));
}

TEST(Utf8, ValidityAndCounting) {
    EXPECT_TRUE(is_valid_utf8("plain ascii text that is longer than eight bytes"));
    EXPECT_TRUE(is_valid_utf8("ünïcödé \xF0\x9F\x93\x84"));
    EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));          // overlong
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));      // surrogate
    EXPECT_FALSE(is_valid_utf8("abc\xE2\x82"));       // cut off
    EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // above U+10FFFF
    EXPECT_EQ(code_point_count("a\xF0\x9F\x93\x84"
                               "b"),
              3u);
}

TEST(Newlines, CrLfAndLoneCr) {
    std::string text = "a\r\nb\rc\n\r\rd\r";
    normalize_newlines(text);
    EXPECT_EQ(text, "a\nb\nc\n\n\nd\n");
}

}  // namespace
}  // namespace lexavo
