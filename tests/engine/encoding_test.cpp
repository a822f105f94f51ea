// SPDX-License-Identifier: AGPL-3.0-or-later
// Encoding detection and strict decoding.

#include "encoding.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "text.h"

namespace lexavo {
namespace {

struct DecodeCase {
    const char* why;
    std::string bytes;
    const char* encoding;
    const char* expected;  // nullptr: must fail
};

constexpr const char* fails = "(fails to decode)";

// The decoded text, `fails` for a decoding failure, or the message of any
// other failure.
std::string decoded(std::string_view bytes, const std::string& encoding) {
    try {
        return decode_strict(bytes, encoding);
    } catch (const DecodeError&) {
        return fails;
    } catch (const std::exception& e) {
        return std::string("(") + e.what() + ")";
    }
}

void expect_decodes(const DecodeCase& c) {
    EXPECT_EQ(decoded(c.bytes, c.encoding), c.expected ? c.expected : fails) << c.why;
}

TEST(DecodeStrict, RefusesWhatTheEncodingDoesNotDefine) {
    const DecodeCase cases[] = {
        {"windows-1252", "caf\xE9", "windows-1252", "café"},
        {"windows-1252 leaves 0x81 undefined", "a\x81", "windows-1252", nullptr},
        {"windows-1252 leaves 0x9D undefined", "\x9D", "WINDOWS-1252", nullptr},
        {"windows-1251 leaves 0x98 undefined", "\x98", "windows-1251", nullptr},
        {"ISO-8859-1 defines every byte", "\x81", "ISO-8859-1", "\xC2\x81"},
        {"content ends inside a UTF-8 character", "ab\xD0", "UTF-8", nullptr},
        {"content ends inside a Shift_JIS character", "\x93", "shift_jis", nullptr},
        {"Shift_JIS", "\x93\xfa\x96\x7b", "shift_jis", "日本"},
        {"ASCII refuses high bytes", "\xE9", "ASCII", nullptr},
        {"GBK leaves a lone 0xFF undefined", "a\xFF", "gbk", nullptr},
        {"Big5 leaves 0x80 undefined", "\x80", "big5", nullptr},
        {"EUC-KR leaves 0x80 undefined", "\x80", "euc-kr", nullptr},
        {"GBK", "\xD6\xD0\xCE\xC4", "gbk", "中文"},
        {"UTF-16LE with its signature",
         std::string("\xFF\xFE"
                     "a\0b\0",
                     6),
         "UTF-16LE", "ab"},
        {"CR LF and lone CR", "a\r\nb\rc", "UTF-8", "a\nb\nc"},
    };
    for (const auto& c : cases) expect_decodes(c);
}

// The escape-sequence encodings, with bytes written by glibc's iconv.
TEST(DecodeStrict, EscapeSequenceEncodings) {
    const DecodeCase cases[] = {
        {"ISO-2022-JP", "\x1B$BF|K\\8l\x1B(B", "ISO-2022-JP", "日本語"},
        {"ISO-2022-JP cut inside an escape sequence", "ab\x1B$", "ISO-2022-JP", nullptr},
        {"ISO-2022-KR: its single bytes are ASCII, 0x5C is the backslash",
         "\x1B$)C\x0EGQ19>n\x0F a\\b", "ISO-2022-KR", "한국어 a\\b"},
        {"HZ", "~{VPND~} ok", "HZ-GB-2312", "中文 ok"},
        {"HZ: a doubled tilde is one tilde", "a~~", "HZ-GB-2312", "a~"},
        {"HZ: tilde and line feed join two lines", "a~\nb", "HZ-GB-2312", "ab"},
        {"HZ: a trailing tilde is a cut escape", "a~", "HZ-GB-2312", nullptr},
        {"HZ: a cut escape after tildes", "a~~~", "HZ-GB-2312", nullptr},
        {"HZ: a cut escape inside GB text", "~{VPND~", "HZ-GB-2312", nullptr},
        {"HZ: the content ends inside a GB character", "~{VPN", "HZ-GB-2312", nullptr},
        {"HZ: a byte above 0x7F", "a\xE9", "HZ-GB-2312", nullptr},
    };
    for (const auto& c : cases) expect_decodes(c);
}

TEST(DecodeStrict, ErrorNamesEncodingAndOffset) {
    const struct {
        std::string bytes;
        const char* encoding;
        const char* offset;
    } cases[] = {
        {"abc\x81xyz", "windows-1252", "offset 3"},
        {"abcde~", "HZ-GB-2312", "offset 5"},
        {"ab~{VPN", "HZ-GB-2312", "offset 6"},
        {"a\xDB", "windows-874", "offset 1"},
    };
    for (const auto& c : cases) {
        try {
            (void)decode_strict(c.bytes, c.encoding);
            ADD_FAILURE() << c.encoding << " decoded " << c.bytes;
        } catch (const DecodeError& e) {
            EXPECT_NE(std::string(e.what()).find(c.encoding), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.offset), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW((void)decode_strict("x", "no-such-encoding"), UnsupportedEncoding);
}

// Every name the detector can give, as it gives it.
TEST(DecodeStrict, ReadsEveryNameTheDetectorGives) {
    const char* const ascii_based[] = {
        "ASCII",
        "UTF-8",
        "BIG5",
        "EUC-JP",
        "EUC-KR",
        "EUC-TW",
        "GB18030",
        "HZ-GB-2312",
        "ISO-2022-CN",
        "ISO-2022-JP",
        "ISO-2022-KR",
        "SHIFT_JIS",
        "IBM852",
        "IBM855",
        "IBM866",
        "ISO-8859-1",
        "ISO-8859-2",
        "ISO-8859-3",
        "ISO-8859-4",
        "ISO-8859-5",
        "ISO-8859-6",
        "ISO-8859-7",
        "ISO-8859-8",
        "ISO-8859-9",
        "ISO-8859-10",
        "ISO-8859-11",
        "ISO-8859-13",
        "ISO-8859-15",
        "ISO-8859-16",
        "KOI8-R",
        "MAC-CENTRALEUROPE",
        "MAC-CYRILLIC",
        "TIS-620",
        "VISCII",
        "WINDOWS-1250",
        "WINDOWS-1251",
        "WINDOWS-1252",
        "WINDOWS-1253",
        "WINDOWS-1255",
        "WINDOWS-1256",
        "WINDOWS-1257",
        "WINDOWS-1258",
        "UHC",
    };
    for (const char* name : ascii_based) EXPECT_EQ(decoded("name 42", name), "name 42") << name;
    EXPECT_EQ(decoded(std::string("\xFE\xFF\0a", 4), "UTF-16"), "a");
    EXPECT_EQ(decoded(std::string("\xFF\xFE\0\0a\0\0\0", 8), "UTF-32"), "a");
}

std::string formatted(const char* format, unsigned long value) {
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// "U+0041 U+00E9" for "Aé", so that controls show in a failure message.
std::string code_points(const std::string& text) {
    if (text == fails || text.empty() || text[0] == '(') return text;
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        unsigned long c = len == 1 ? b : b & (0x7F >> len);
        for (std::size_t k = 1; k < len && i + k < text.size(); ++k) {
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        out += (out.empty() ? "" : " ") + formatted("U+%04lX", c);
        i += len;
    }
    return out;
}

// One table of the fixture: what the code page makes of each byte.
struct ByteTable {
    std::string name;
    std::vector<long> code_points;  // -1: undefined
};

std::vector<ByteTable> read_tables(const std::string& path) {
    std::ifstream in(path);
    std::vector<ByteTable> tables;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '=') {
            tables.push_back({line.substr(2), {}});
            continue;
        }
        std::istringstream entries(line);
        std::string entry;
        while (entries >> entry) {
            tables.back().code_points.push_back(entry == "----" ? -1
                                                                : std::stol(entry, nullptr, 16));
        }
    }
    return tables;
}

// Each single-byte code page that the detector can name or that Windows can
// have as its ANSI code page, byte by byte, against tables from glibc.
TEST(DecodeStrict, EverySingleByteTableMatchesTheCodePage) {
    const auto tables = read_tables(LEXAVO_TEST_DATA_DIR "/encodings/single_byte_tables.txt");
    ASSERT_EQ(tables.size(), 33u);
    for (const auto& table : tables) {
        ASSERT_EQ(table.code_points.size(), 256u) << table.name;
        std::vector<std::string> wrong;
        for (int b = 0; b < 256; ++b) {
            const long expected = table.code_points[b];
            std::string want = fails;
            if (expected >= 0) {
                want.clear();
                append_utf8(want, static_cast<char32_t>(expected == '\r' ? '\n' : expected));
            }
            const std::string got = decoded(std::string(1, static_cast<char>(b)), table.name);
            if (got != want) {
                wrong.push_back(formatted("0x%02lX", b) + " gives " + code_points(got) +
                                " instead of " + code_points(want));
            }
        }
        EXPECT_TRUE(wrong.empty()) << table.name << ": " << ::testing::PrintToString(wrong);
    }
}

// ICU's Shift_JIS tables, and its IBM PC code pages, put 0x1A, 0x1C and 0x7F
// in each other's places.
TEST(DecodeStrict, MultiByteEncodingsKeepTheControlBytes) {
    std::string controls;
    for (int b = 0; b < 0x20; ++b) {
        // CR becomes LF; SO, SI and ESC switch character sets in the escape
        // sequence encodings.
        if (b != '\r' && b != 0x0E && b != 0x0F && b != 0x1B) controls += static_cast<char>(b);
    }
    controls += '\x7F';
    for (const char* name :
         {"SHIFT_JIS", "shift_jis", "windows-932", "BIG5", "EUC-JP", "EUC-KR", "EUC-TW", "GB18030",
          "gbk", "gb2312", "windows-936", "windows-949", "windows-950", "ISO-2022-JP",
          "ISO-2022-KR", "ISO-2022-CN", "HZ-GB-2312", "UTF-8"}) {
        EXPECT_EQ(decoded(controls, name), controls) << name;
    }
}

// Windows names its ANSI code page by number; each one must open the Windows
// table, which defines bytes that IBM's table of the same number refuses.
TEST(DecodeStrict, WindowsCodePages) {
    const struct {
        unsigned code_page;
        std::string bytes;
        const char* expected;
    } cases[] = {
        {874, "\x80\xA1", "€ก"},          {932, "\x87\x40\x82\xA0", "①あ"},
        {936, "\x80\xD6\xD0", "€中"},     {949, "\x8C\x63\xC7\xD1", "똠한"},
        {950, "\xA3\xE1\xA4\xA4", "€中"}, {1250, "\x80\x8A", "€Š"},
        {1251, "\x88\xC0", "€А"},         {1252, "\x80\xE9", "€é"},
        {1253, "\x80\xC1", "€Α"},         {1254, "\x80\xD0", "€Ğ"},
        {1255, "\x80\xE0", "€א"},         {1256, "\x80\xC7", "€ا"},
        {1257, "\x80\xC0", "€Ą"},         {1258, "\x80\xC3", "€Ă"},
        {65001, "\xE2\x82\xAC", "€"},
    };
    for (const auto& c : cases) {
        const std::string name = windows_code_page_encoding(c.code_page);
        EXPECT_EQ(decoded(c.bytes, name), c.expected) << name;
    }
}

// Pool threads decode at the same time, each encoding's first use included.
TEST(DecodeStrictConcurrency, ManyThreadsFirstUseOfManyEncodings) {
    const DecodeCase cases[] = {
        {"windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2", "windows-1251", "Привет"},
        {"KOI8-R", "\xF0\xD2\xC9\xD7\xC5\xD4", "KOI8-R", "Привет"},
        {"ISO-8859-5", "\xBF\xE0\xD8\xD2\xD5\xE2", "ISO-8859-5", "Привет"},
        {"IBM866", "\x8F\xE0\xA8\xA2\xA5\xE2", "IBM866", "Привет"},
        {"VISCII", "Vi\xAEt", "VISCII", "Việt"},
        {"Shift_JIS", "\x93\xfa\x96\x7b", "shift_jis", "日本"},
        {"HZ", "~{VPND~}", "HZ-GB-2312", "中文"},
    };
    std::vector<std::thread> threads;
    std::vector<int> wrong(8, 0);
    for (std::size_t t = 0; t < wrong.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                for (std::size_t k = 0; k < std::size(cases); ++k) {
                    const auto& c = cases[(k + t) % std::size(cases)];
                    wrong[t] += decoded(c.bytes, c.encoding) != c.expected;
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong, std::vector<int>(wrong.size(), 0));
}

TEST(DetectEncoding, ShortcutsBeforeTheDetector) {
    const struct {
        const char* why;
        std::string bytes;
        std::optional<std::string> expected;
    } cases[] = {
        {"empty content gets no answer", "", std::nullopt},
        {"all ASCII", "plain ~ text", "ASCII"},
        // The detector alone would say a Latin code page.
        {"mostly ASCII with one accented letter",
         "a long english sentence with one caf\xC3\xA9 in it", "UTF-8"},
        // Written by glibc's iconv from "Report: 日本語のテキスト".
        {"ISO-2022-JP is all ASCII", "Report: \x1B$BF|K\\8l$N%F%-%9%H\x1B(B\n", "ISO-2022-JP"},
        {"HZ is all ASCII", "Report: ~{VPND2bJT~}\n", "HZ-GB-2312"},
        {"ASCII with terminal colours", "\x1B[31mred\x1B[0m plain log line\n", "ASCII"},
        // Escape sequence encodings are 7-bit: the detector took this for
        // windows-1250.
        {"UTF-8 with terminal colours", "\x1B[31mred\x1B[0m caf\xC3\xA9 log line\n", "UTF-8"},
    };
    for (const auto& c : cases) EXPECT_EQ(detect_encoding(c.bytes), c.expected) << c.why;
}

}  // namespace
}  // namespace lexavo
