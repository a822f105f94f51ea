// SPDX-License-Identifier: AGPL-3.0-or-later
#include "lexavo/text.h"

#include <gtest/gtest.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>

#include <array>
#include <cstdint>
#include <string>

namespace lexavo {
namespace {

// Checks lower-casing, white space, trimming, UTF-8 validation and newline conversion against
// fixed inputs. The tests share no state, and each builds its own data. Much of the non-ASCII text
// is spelled as raw UTF-8 escapes, so the bytes being compared are visible. Table loops stream a
// reason or a code point into the failure message, because the loop line alone would not tell
// which entry failed.
struct LowerCase {
    const char* why;
    const char* input;
    const char* expected;
};

// The result may be longer than the input: U+0130 goes in as two bytes and comes out as three.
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

// ICU's full mapping of the whole text at once, which every way of lowering
// must give.
std::string icu_lower_whole(std::string_view text) {
    std::string out;
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    icu::CaseMap::utf8ToLower("", 0,
                              icu::StringPiece(text.data(), static_cast<int32_t>(text.size())),
                              sink, nullptr, status);
    EXPECT_FALSE(U_FAILURE(status));
    return out;
}

void expect_lowers_as_icu(const std::string& text, const std::string& why) {
    const std::string expected = icu_lower_whole(text);
    EXPECT_EQ(to_lower(text), expected) << why;
    std::string scratch = "left over";
    EXPECT_EQ(lowered(text, scratch), expected) << why;
    std::string in_place = text;
    lower_in_place(in_place);
    EXPECT_EQ(in_place, expected) << why;
}

std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t k = 0; k < times; ++k) out += piece;
    return out;
}

// Text lowered in pieces, ASCII by hand and the rest by ICU, must lower as
// the whole text does where the pieces meet.
TEST(ToLower, MixedTextAsTheWholeText) {
    const std::string ascii_run = repeated("Plain ASCII Words, ", 8);  // longer than a short gap
    const struct {
        const char* why;
        std::string text;
    } cases[] = {
        {"final sigma before ASCII punctuation", "ΟΔΟΣ, ΟΔΟΣ; ΟΔΟΣ! (ΟΔΟΣ) ΟΔΟΣ\nΟΔΟΣ"},
        {"final sigma before a long ASCII gap", "ΟΔΟΣ " + ascii_run + "ΟΔΟΣ" + ascii_run},
        {"sigma before a full stop and a letter is not final", "ΟΔΟΣ.ABC ΟΔΟΣ'S ΟΔΟΣ:x"},
        {"sigma after case-ignorable ASCII and a letter",
         "A" + repeated(".", 100) + "Σ " + "B" + repeated("'", 100) + "Σ" + ascii_run},
        {"sigma before a long run of case-ignorable ASCII and a letter",
         "ΟΔΟΣ" + repeated(".", 100) + "A ΟΔΟΣ" + repeated("'", 100) + " A"},
        {"dotted capital I becomes two characters", "İSTANBUL " + ascii_run + "İ" + ascii_run},
        {"capital sharp s becomes shorter", "STRAẞE " + ascii_run + "ẞ" + ascii_run + "ẞ"},
        {"Cyrillic and ASCII", "Привет WORLD Мир" + ascii_run + "ЁЛКА" + ascii_run + "Ёлка"},
        {"longer than one piece for ICU", repeated("ΛΟΓΟΣ ΚΑΙ ΟΔΟΣ. ", 6000) + ascii_run},
        {"no space for a long stretch", repeated("ΑΣ", 40000) + "Σ"},
        {"ASCII only", ascii_run},
        {"a capital in the last bytes", "abcdefghIJ"},
    };
    for (const auto& c : cases) expect_lowers_as_icu(c.text, c.why);

    // A capital sigma before and after a long run of each ASCII character,
    // and a letter beyond the run: whether the run hides the letter from the
    // sigma is ICU's to say.
    for (int b = 1; b < 0x80; ++b) {
        const std::string run(100, static_cast<char>(b));
        expect_lowers_as_icu("ΟΔΟΣ" + run + "A B" + run + "Σ ",
                             "around a run of " + run.substr(0, 1));
    }

    // Pieces that meet at every kind of place, in a fixed pseudo-random order.
    const std::string_view pieces[] = {"Σ",
                                       "σ",
                                       "ΟΔΟΣ",
                                       "İ",
                                       "ẞ",
                                       "Ⱥ",
                                       "Ж",
                                       "ж",
                                       " ",
                                       ".",
                                       "'",
                                       ":",
                                       "\n",
                                       "A",
                                       "z",
                                       "7",
                                       "\xCC\x81" /* combining acute */,
                                       "ǅ",
                                       ascii_run};
    std::uint32_t state = 12345;
    std::string mixed;
    while (mixed.size() < 300000) {
        state = state * 1664525u + 1013904223u;
        mixed += pieces[(state >> 8) % std::size(pieces)];
    }
    expect_lowers_as_icu(mixed, "pieces in a pseudo-random order");
}

// Characters are lowered one at a time from a table made with ICU: every
// character, alone, between letters and before a space, must lower as ICU
// lowers the whole text; and bytes that are not well-formed as ICU leaves them.
TEST(ToLower, EveryCharacterAsTheWholeText) {
    std::string alone;
    std::string between;
    for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        std::string one;
        append_utf8(one, c);
        alone += one;
        between += "A" + one + " ";
    }
    expect_lowers_as_icu(alone, "every character in order");
    expect_lowers_as_icu(between, "every character between a letter and a space");

    const char* const ill_formed[] = {
        "ЖИ\x80ЖИ",       "ЁЛКА\xD0",  "Ж\xED\xA0\x80Ж",    "Ж\xF4\x90\x80\x80Ж", "Ж\xC0\xAFЖ",
        "\xE2\x82ЖЕЛЕЗО", "\xFFΣ\xFE", "ΟΔΟΣ\x80 ΟΔΟΣ\xC3", "İ\xF0\x90\x90İ",
    };
    for (const char* text : ill_formed)
        expect_lowers_as_icu(text, "ill-formed: " + std::string(text));
}

TEST(ToLower, LowerCaseTextIsNotCopied) {
    for (const std::string text : {"already lower case", "уже строчные буквы", "ς and ß", ""}) {
        std::string scratch;
        EXPECT_EQ(lowered(text, scratch).data(), text.data()) << text;
    }
    std::string scratch;
    EXPECT_EQ(lowered("One capital", scratch), "one capital");
}

TEST(WhiteSpace, ExactlyTheProgramsSet) {
    const char32_t white[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x1C,   0x1D,
                              0x1E,   0x1F,   0x20,   0x85,   0xA0,   0x1680, 0x2000,
                              0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (char32_t c : white) EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
    // Zero-width space, BOM, mongolian vowel separator, NUL and others are not.
    const char32_t other[] = {0x00, 0x08,   0x0E,   0x1B,   0x21,   0x84,   0x86,
                              0x9F, 0x180E, 0x200B, 0x2027, 0x202A, 0x2060, 0xFEFF};
    // Several values sit right beside a white one: 0x1B before 0x1C, 0x21 after 0x20, 0x84 and
    // 0x86 around 0x85.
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
    // The literal is split because a hex escape swallows following hex digits, b included. Six
    // bytes count as three.
    EXPECT_EQ(code_point_count("a\xF0\x9F\x93\x84"
                               "b"),
              3u);
}

// The checks that take many bytes at a time against one that takes a byte
// at a time, on random mixtures of valid and broken sequences that meet the
// ends of those runs at every offset.
TEST(Utf8, ValidityAsByteByByte) {
    const auto valid_by_bytes = [](std::string_view s) {
        for (std::size_t i = 0; i < s.size();) {
            const auto b0 = static_cast<unsigned char>(s[i]);
            const std::size_t n = b0 < 0x80       ? 1
                                  : b0 >> 5 == 6  ? 2
                                  : b0 >> 4 == 14 ? 3
                                  : b0 >> 3 == 30 ? 4
                                                  : 0;
            if (n == 0 || i + n > s.size()) return false;
            char32_t c = n == 1 ? b0 : b0 & (0x7F >> n);
            for (std::size_t k = 1; k < n; ++k) {
                const auto b = static_cast<unsigned char>(s[i + k]);
                if (b >> 6 != 2) return false;
                c = c << 6 | (b & 0x3F);
            }
            const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
            if (c < least[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
            i += n;
        }
        return true;
    };
    const std::string_view pieces[] = {"a",
                                       " ",
                                       "Ж",
                                       "é",
                                       "ß",
                                       "日",
                                       "😀",
                                       "\x80",
                                       "\xC1\xBF",
                                       "\xC2",
                                       "\xDF\xBF",
                                       "\xE0\x9F\x80",
                                       "\xED\xA0\x80",
                                       "\xF4\x90\x80\x80",
                                       "\xFF",
                                       "\xE5\xBC",
                                       "abcdefgh",
                                       "жжжжжжжж"};
    std::uint32_t state = 99;
    std::size_t valid = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const int count = 1 + round % 40;
        for (int k = 0; k < count; ++k) {
            state = state * 1664525u + 1013904223u;
            // Mostly valid pieces, so that runs of them are long.
            const std::size_t pick = (state >> 8) % 100;
            text +=
                pieces[pick < 94 ? std::array<std::size_t, 8>{0, 1, 2, 3, 4, 5, 16, 17}[pick % 8]
                                 : 6 + pick % 10];
        }
        const bool expected = valid_by_bytes(text);
        valid += expected;
        EXPECT_EQ(is_valid_utf8(text), expected) << text;
    }
    EXPECT_GT(valid, 1000u);

    // Bytes from each class a check tells apart, in any order.
    const unsigned char classes[] = {0x41, 0x80, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2, 0xD0,
                                     0xDF, 0xE0, 0xE5, 0xED, 0xEF, 0xF0, 0xF4, 0xFF};
    for (int round = 0; round < 100000; ++round) {
        std::string text;
        for (int k = 0; k < 18 + round % 24; ++k) {
            state = state * 1664525u + 1013904223u;
            text += static_cast<char>(classes[(state >> 12) % std::size(classes)]);
        }
        EXPECT_EQ(is_valid_utf8(text), valid_by_bytes(text)) << ::testing::PrintToString(text);
    }

    // Each broken sequence, and a sound one, at every offset of a run.
    for (std::size_t at = 0; at < 40; ++at) {
        for (const char* between : {"a", "Ж"}) {
            std::string head;
            while (head.size() < at) head += between;
            for (std::size_t k = 7; k < std::size(pieces); ++k) {
                if (k == 16 || k == 17) continue;
                for (const char* after : {"a", "Ж", "日"}) {
                    const std::string text = head + std::string(pieces[k]) + after + head;
                    EXPECT_EQ(is_valid_utf8(text), valid_by_bytes(text)) << text;
                }
            }
            EXPECT_TRUE(is_valid_utf8(head + "é" + head + "😀" + head));
        }
    }
}

TEST(Newlines, CrLfAndLoneCr) {
    // CR LF collapses to one newline, but LF CR CR after c stays three.
    std::string text = "a\r\nb\rc\n\r\rd\r";
    normalize_newlines(text);
    EXPECT_EQ(text, "a\nb\nc\n\n\nd\n");
}

}  // namespace
}  // namespace lexavo
