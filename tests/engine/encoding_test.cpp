// SPDX-License-Identifier: AGPL-3.0-or-later
// Encoding detection and strict decoding.

#include "encoding.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lexavo/text.h"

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

// Bytes converted by glibc's iconv, which shares nothing with the detector
// or with ICU.
std::string iconv_convert(std::string_view bytes, const char* from, const char* to_encoding) {
    const iconv_t cd = iconv_open(to_encoding, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "iconv cannot convert from " << from << " to " << to_encoding;
        return {};
    }
    std::string out(bytes.size() * 3 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    char* to = out.data();
    std::size_t to_left = out.size();
    if (iconv(cd, &in, &in_left, &to, &to_left) == static_cast<std::size_t>(-1) ||
        iconv(cd, nullptr, nullptr, &to, &to_left) == static_cast<std::size_t>(-1)) {
        ADD_FAILURE() << "iconv cannot convert from " << from << " to " << to_encoding;
    }
    iconv_close(cd);
    out.resize(out.size() - to_left);
    return out;
}

std::string iconv_to(std::string_view utf8, const char* encoding) {
    return iconv_convert(utf8, "UTF-8", encoding);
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

// Long single-byte text, its line ends in every place, against iconv.
TEST(DecodeStrict, SingleByteTextAsIconvReadsIt) {
    std::string bytes;
    std::uint32_t state = 7;
    const std::string_view alphabet =
        "\r\n\r\n\r  ,.Aaz\x85\x96\xC0\xC1\xD0\xDF\xE0\xEF\xF0\xFF\xA8\xB8";
    while (bytes.size() < 100000) {
        state = state * 1664525u + 1013904223u;
        // Runs of ASCII longer than eight bytes as well as single bytes.
        if ((state >> 28) == 0) {
            bytes += "plain ASCII run of text";
        } else {
            bytes += alphabet[(state >> 8) % alphabet.size()];
        }
    }
    bytes += '\r';
    // Ends after a lone CR, inside a CR LF pair, inside an ASCII word, at once.
    for (std::size_t size :
         {bytes.size(), std::size_t{50001}, std::size_t{9}, std::size_t{1}, std::size_t{0}}) {
        const std::string head = bytes.substr(0, size);
        std::string expected = iconv_convert(head, "CP1251", "UTF-8");
        normalize_newlines(expected);
        EXPECT_EQ(decode_strict(head, "windows-1251"), expected) << size;
    }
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

// Texts for the detector's fixtures: words drawn from a small pool in a
// fixed order, in sentences and lines as a writer would leave them.
struct Language {
    std::vector<std::string_view> words;
    std::string_view between_words;
    std::string_view comma;
    std::string_view full_stop;
};

const Language russian{
    {"отчёт",    "работа",  "город",    "письмо", "решение", "история", "система", "проект",
     "документ", "таблица", "страница", "утро",   "вечер",   "область", "закон",   "семья",
     "дорога",   "машина",  "деньги",   "вода",   "север",   "мост",    "зима",    "лето",
     "осень",    "весна",   "деревня",  "берёза", "и",       "в",       "не",      "на",
     "что",      "по",      "это",      "как",    "из",      "который", "человек", "сказать"},
    " ",
    ", ",
    ". "};
const Language chinese{{"我们", "中国", "发展", "经济", "社会", "国家", "工作", "问题", "人民",
                        "企业", "市场", "技术", "管理", "政府", "文化", "教育", "历史", "生活",
                        "时间", "研究", "城市", "科学", "地方", "系统", "环境", "能力", "计划",
                        "项目", "信息", "公司", "报告", "文件", "会议", "数据", "河流", "森林"},
                       "",
                       "，",
                       "。"};
const Language japanese{
    {"私",   "日本", "会社", "時間",   "仕事",   "問題",    "今日", "学校",   "先生",
     "学生", "電話", "新聞", "天気",   "友達",   "家族",    "東京", "大学",   "社会",
     "経済", "技術", "情報", "研究",   "会議",   "報告",    "結果", "方法",   "は",
     "が",   "を",   "に",   "で",     "の",     "と",      "する", "します", "ました",
     "です", "ある", "いる", "ソフト", "データ", "サービス"},
    "",
    "、",
    "。"};
const Language korean{
    {"한국", "사람", "회사",   "시간",     "학교",   "선생님", "학생", "전화", "신문",
     "날씨", "친구", "가족",   "서울",     "대학교", "사회",   "경제", "기술", "정보",
     "연구", "회의", "보고서", "결과",     "방법",   "문제",   "오늘", "는",   "가",
     "를",   "에서", "합니다", "했습니다", "입니다", "있다",   "없다"},
    " ",
    ", ",
    ". "};
const Language english{
    {"the",   "of",      "and",     "report", "meeting", "river",    "forest",     "market",
     "price", "value",   "north",   "south",  "bridge",  "station",  "winter",     "summer",
     "field", "village", "harbour", "system", "program", "question", "government", "number",
     "night", "point",   "water",   "room",   "money"},
    " ",
    ", ",
    ". "};

// About `size` bytes of UTF-8 text in the language; the same text for the
// same seed.
std::string text_in(const Language& language, std::size_t size, std::uint32_t seed) {
    std::uint32_t state = seed * 2654435761u + 1;
    const auto next = [&state](std::uint32_t n) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    };
    std::string text;
    std::size_t line_start = 0;
    while (text.size() < size) {
        const std::uint32_t words = 4 + next(12);
        for (std::uint32_t w = 0; w < words; ++w) {
            text += language.words[next(static_cast<std::uint32_t>(language.words.size()))];
            text += w + 1 == words ? language.full_stop
                    : next(6) == 0 ? language.comma
                                   : language.between_words;
        }
        if (text.size() - line_start > 200 || next(4) == 0) {
            text += '\n';
            line_start = text.size();
        }
    }
    return text;
}

// Text written by iconv in multi-byte encodings, its line ends in every
// place, so that CR LF pairs and surrogate pairs cross the ends of the
// converter's chunks.
TEST(DecodeStrict, MultiByteTextWithLineEndsAsWritten) {
    const struct {
        const char* encoding;
        const Language& language;
    } cases[] = {
        {"GBK", chinese},      {"SHIFT_JIS", japanese}, {"EUC-KR", korean},
        {"UTF-16LE", chinese}, {"UTF-16BE", russian},
    };
    for (const auto& c : cases) {
        std::string text;
        std::uint32_t state = 3;
        while (text.size() < 120000) {
            state = state * 1664525u + 1013904223u;
            text += text_in(c.language, 1 + (state >> 8) % 40, state);
            text += (state >> 4) % 3 == 0 ? "\r\n" : (state >> 4) % 3 == 1 ? "\r" : "\n";
            if (std::string_view(c.encoding).starts_with("UTF-16") && (state >> 12) % 5 == 0) {
                text += "\xF0\x9F\x93\x84";  // outside the BMP: a surrogate pair
            }
        }
        std::string expected = text;
        normalize_newlines(expected);
        EXPECT_EQ(decode_strict(iconv_to(text, c.encoding), c.encoding), expected) << c.encoding;
    }
    // A pair at each place around 16 K characters, where a converter's
    // buffer of UTF-16 may end.
    for (std::size_t before = (1 << 14) - 8; before < (1 << 14) + 8; ++before) {
        const std::string head(before, 'x');
        EXPECT_EQ(decode_strict(iconv_to(head + "\r\ny", "GBK"), "GBK"), head + "\ny") << before;
        EXPECT_EQ(decode_strict(iconv_to(head + "\r\ny", "UTF-16LE"), "UTF-16LE"), head + "\ny")
            << before;
        EXPECT_EQ(decode_strict(iconv_to(head + "\xF0\x9F\x93\x84", "UTF-16LE"), "UTF-16LE"),
                  head + "\xF0\x9F\x93\x84")
            << before;
    }
}

// HZ from GB 2312 (glibc's iconv has no HZ): each run of GB characters
// between "~{" and "~}" with the high bits cleared, "~" doubled.
std::string hz_from_gb2312(std::string_view gb) {
    std::string out;
    bool in_gb = false;
    for (std::size_t i = 0; i < gb.size(); ++i) {
        const auto b = static_cast<unsigned char>(gb[i]);
        if (b >= 0x80 && i + 1 < gb.size()) {
            if (!in_gb) out += "~{";
            in_gb = true;
            out += static_cast<char>(b & 0x7F);
            out += static_cast<char>(gb[++i] & 0x7F);
            continue;
        }
        if (in_gb) out += "~}";
        in_gb = false;
        out += b == '~' ? "~~" : std::string(1, static_cast<char>(b));
    }
    if (in_gb) out += "~}";
    return out;
}

// The detector is given a sample of the content; on each of these it must
// answer as it does when it reads the whole content.
TEST(DetectEncoding, SampleAnswersAsTheWholeContent) {
    const std::string ascii_5mb = text_in(english, 5 << 20, 1);
    const std::string russian_text = text_in(russian, 400000, 2);
    // Shift_JIS paragraphs between ASCII stretches longer than a block, so
    // that the sample is many pieces.
    std::string interleaved;
    for (std::uint32_t k = 0; k < 60; ++k) {
        interleaved += text_in(english, detector_block + 1000 + 97 * k, 10 + k);
        interleaved += iconv_to(text_in(japanese, 300 + 40 * k, 100 + k), "SHIFT_JIS");
    }
    // A character whose second byte is ASCII ("ア" is 0x83 0x41) across
    // the end of a block, then ASCII up to a line that opens with Shift_JIS
    // text: the detector must not read the first byte of that character
    // against the next piece.
    std::string seam = std::string(detector_block - 1, 'a');
    seam += iconv_to("ア", "SHIFT_JIS");
    seam += std::string(detector_block - 1, 'b');
    seam += '\n' + iconv_to(text_in(japanese, 30000, 4), "SHIFT_JIS");

    const struct {
        const char* why;
        std::string bytes;
        const char* expected;
    } cases[] = {
        {"windows-1251", iconv_to(russian_text, "CP1251"), "WINDOWS-1251"},
        {"5 MB of ASCII, then windows-1251",
         ascii_5mb + iconv_to(text_in(russian, 100000, 3), "CP1251"), "WINDOWS-1251"},
        {"windows-1251 with a stretch of KOI8-R at its end",
         iconv_to(russian_text, "CP1251") + iconv_to(text_in(russian, 30000, 5), "KOI8-R"),
         "WINDOWS-1251"},
        {"GBK", iconv_to(text_in(chinese, 300000, 6), "GBK"), "GB18030"},
        {"Shift_JIS", iconv_to(text_in(japanese, 300000, 7), "SHIFT_JIS"), "SHIFT_JIS"},
        {"EUC-KR", iconv_to(text_in(korean, 300000, 8), "EUC-KR"), "UHC"},
        {"ISO-2022-JP", iconv_to(text_in(japanese, 300000, 9), "ISO-2022-JP"), "ISO-2022-JP"},
        {"HZ", hz_from_gb2312(iconv_to(text_in(chinese, 300000, 11), "GB2312")), "HZ-GB-2312"},
        {"Shift_JIS between ASCII stretches", interleaved, "SHIFT_JIS"},
        {"Shift_JIS cut at the end of a block", seam, "SHIFT_JIS"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detect_encoding(c.bytes), detector_guess(c.bytes)) << c.why;
        EXPECT_EQ(detect_encoding(c.bytes), c.expected) << c.why;
    }
}

// What decoding gives: the text, or the failure's type and message.
template <typename Decode>
std::string outcome_of(Decode&& decode) {
    try {
        return decode();
    } catch (const DecodeError& e) {
        return std::string("DecodeError: ") + e.what();
    } catch (const UnsupportedEncoding& e) {
        return std::string("UnsupportedEncoding: ") + e.what();
    }
}

std::string decoded_in_blocks(std::string_view bytes, const std::string& encoding,
                              std::size_t block) {
    return outcome_of([&] {
        StrictDecoder decoder(encoding);
        std::string out;
        for (std::size_t at = 0; at < bytes.size(); at += block) {
            decoder.decode(bytes.substr(at, block), out);
        }
        decoder.finish(out);
        return out;
    });
}

// A content given in blocks of any size decodes to the same text, or fails
// with the same message at the same offset, as the whole content: characters,
// CR LF pairs, signatures, escapes and failures across the ends of blocks.
TEST(DecodeStrict, InBlocksOfEverySizeAsTheWholeContent) {
    const std::string utf16 = iconv_to("\xEF\xBB\xBFЯ\r\n😀 a\rb\r\n", "UTF-16LE");
    const struct {
        std::string bytes;
        const char* encoding;
    } cases[] = {
        {"\xEF\xBB\xBF\xD0\x9F\xD1\x80\xD0\xB8\r\n\xD0\xBC\r\xF0\x9F\x98\x80 ok\r\n", "UTF-8"},
        {"ab\xD0\x9F\xD1\x80 \xFF tail", "UTF-8"},
        {"ab\xD0\x9F\xE2\x82", "UTF-8"},      // ends inside a character
        {"ab\xE2\x28\xA1 cd", "UTF-8"},       // a character broken off
        {"\xED\xA0\x80 surrogate", "UTF-8"},  // refused by the check
        {"a\r", "UTF-8"},
        {"\xEF\xBB", "UTF-8"},
        {"\xcf\xf0\xe8\r\n\xe2\xe5\xf2\r\r\n\xec\xe8\xf0", "windows-1251"},
        {"\xcf\xf0\xe8\r\n\xe2\xe5\xf2 \x98 \xec", "windows-1251"},
        {"caf\xE9\r\n\x81", "windows-1252"},
        {"\xD6\xD0\r\n\xCE\xC4 a\xFF", "gbk"},
        {"\xD6\xD0\xCE", "gbk"},
        {"\x93\xfa\x96\x7b\r\n\x93", "shift_jis"},
        {"\xC7\xD1\r\n\xB1\xB9 \x80", "euc-kr"},
        {"\xA4\x40\xA4\x40 \x80", "big5"},
        {utf16, "UTF-16LE"},
        {utf16 + "x", "UTF-16LE"},  // ends inside a code unit
        {"~{VPND~} ok\r\n~{VP", "HZ-GB-2312"},
        {"ab~{VPND~}~", "HZ-GB-2312"},
        {"\x1B$BF|K\\8l\x1B(B\r\n", "ISO-2022-JP"},
    };
    for (const auto& c : cases) {
        const std::string whole = outcome_of([&] { return decode_strict(c.bytes, c.encoding); });
        for (std::size_t block = 1; block <= c.bytes.size(); ++block) {
            EXPECT_EQ(decoded_in_blocks(c.bytes, c.encoding, block), whole)
                << c.encoding << " in blocks of " << block;
        }
    }
    // An undefined character in a multi-byte text far into the content.
    const std::string gbk = iconv_to(text_in(chinese, 100000, 12), "GBK") + "\xFF";
    const std::string whole = outcome_of([&] { return decode_strict(gbk, "gbk"); });
    EXPECT_NE(whole.find("offset " + std::to_string(gbk.size() - 1)), std::string::npos) << whole;
    for (std::size_t block : {1, 7, 4096, 65537}) {
        EXPECT_EQ(decoded_in_blocks(gbk, "gbk", block), whole) << block;
    }
}

// The sample as the detector was first given it: the whole content at hand.
std::string reference_sample(std::string_view bytes) {
    const auto tells = [&](std::size_t at, std::size_t size, std::size_t& non_ascii) {
        const std::string_view block = bytes.substr(at, size);
        non_ascii = 0;
        for (unsigned char b : block) non_ascii += b >> 7;
        if (non_ascii > 0 || block.find('\x1B') != std::string_view::npos ||
            block.find("~{") != std::string_view::npos) {
            return true;
        }
        return block.back() == '~' && at + size < bytes.size() && bytes[at + size] == '{';
    };
    const auto clean_end = [&](std::size_t end) {
        const auto clean = [](unsigned char b) { return b < 0x80 && b != 0x1B && b != '~'; };
        const std::size_t from = end;
        while (end + 4 <= bytes.size() && end - from < detector_sample_cap) {
            const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + end);
            end += 4;
            if (clean(p[0]) && clean(p[1]) && clean(p[2]) && clean(p[3])) return end;
        }
        return end - from < detector_sample_cap ? bytes.size() : end;
    };
    std::string sample;
    std::size_t given = 0;
    std::size_t non_ascii = 0;
    const auto budget_left = [&](std::size_t pending) {
        return non_ascii < detector_sample_non_ascii && given + pending < detector_sample_cap;
    };
    std::size_t at = 0;
    while (at < bytes.size() && budget_left(0)) {
        std::size_t in_block = 0;
        std::size_t size = std::min(detector_block, bytes.size() - at);
        if (!tells(at, size, in_block)) {
            at += size;
            continue;
        }
        const std::size_t begin = at;
        for (;;) {
            non_ascii += in_block;
            at += size;
            if (at == bytes.size() || !budget_left(at - begin)) break;
            size = std::min(detector_block, bytes.size() - at);
            if (!tells(at, size, in_block)) break;
        }
        const std::size_t end = budget_left(at - begin) ? clean_end(at) : at;
        sample += bytes.substr(begin, end - begin);
        given += end - begin;
        at = (end + detector_block - 1) / detector_block * detector_block;
    }
    return sample;
}

// Contents made of stretches that the sample treats differently: ASCII,
// tildes, ESC, "~{" and high bytes, of lengths around a block.
std::string sampler_content(std::mt19937& random) {
    std::string content;
    const int stretches = 1 + static_cast<int>(random() % 12);
    for (int i = 0; i < stretches; ++i) {
        const std::size_t length =
            random() % 3 == 0 ? detector_block - 2 + random() % 5 : random() % (3 * detector_block);
        switch (random() % 6) {
            case 0:
                content += std::string(length, 'a');
                break;
            case 1:
                for (std::size_t k = 0; k < length; ++k) content += k % 4 == 3 ? '~' : 'b';
                break;
            case 2:
                content += "~{";
                break;
            case 3:
                content += '\x1B';
                break;
            default:
                for (std::size_t k = 0; k < length / 8 + 1; ++k) {
                    content += static_cast<char>(0x80 + random() % 0x80);
                    content += "cd";
                }
                break;
        }
    }
    return content;
}

TEST(DetectEncoding, SampleOfAContentInBlocksAsOfTheWholeContent) {
    std::vector<std::string> contents = {
        // "~{" across the end of a block, the next one ASCII: the first is
        // telling by what follows it.
        std::string(detector_block - 1, 'a') + "~{" + std::string(detector_block, 'a'),
        std::string(detector_block - 1, 'a') + "~" + std::string(detector_block, 'a') + "\xE9",
        // A run of telling blocks up to the end of the content.
        std::string(2 * detector_block + 5, '\xE9'),
        // The clean cut after a run inside the next block, and at the end.
        std::string(detector_block, '\xE9') + "~~~~~~ab" + std::string(detector_block, 'c'),
        std::string(detector_block, '\xE9') + "~~~~~~a",
    };
    std::mt19937 random(1015);
    for (int round = 0; round < 150; ++round) contents.push_back(sampler_content(random));
    for (std::size_t round = 0; round < contents.size(); ++round) {
        const std::string& content = contents[round];
        const std::string expected = reference_sample(content);
        for (std::size_t block : {std::size_t{1}, std::size_t{3}, detector_block,
                                  detector_block + 1, content.size() + 1}) {
            DetectorSampler sampler;
            for (std::size_t at = 0; at < content.size(); at += block) {
                sampler.feed(std::string_view(content).substr(at, block));
            }
            EXPECT_EQ(sampler.finish(), expected) << "round " << round << " block " << block;
        }
    }
    // Past the cap, the cut is no longer looked for: the sample stays bounded.
    std::string tildes = std::string(10, '\xE9') + std::string(2 * detector_block, '~');
    for (int k = 0; k < 200; ++k) tildes += std::string(detector_block, '~') + "\xE9";
    EXPECT_LE(detector_sample(tildes).size(), 2 * detector_sample_cap + detector_block);
    EXPECT_EQ(detector_sample(tildes), reference_sample(tildes));
}

TEST(DetectEncoding, GuessOfAContentInBlocksAsOfTheWholeContent) {
    const std::string russian_text = iconv_to(text_in(russian, 100000, 2), "CP1251");
    const std::string contents[] = {
        "",
        "plain ASCII",
        "ASCII with an escape: \x1B$BF|K\\8l\x1B(B",
        std::string(detector_block - 1, 'a') + "~{VPND~}",
        "caf\xC3\xA9 and \xF0\x9F\x98\x80",
        "ends inside a character \xE2\x82",
        russian_text,
        text_in(english, 300000, 1) + russian_text,
        iconv_to(text_in(japanese, 50000, 7), "SHIFT_JIS"),
    };
    for (const std::string& content : contents) {
        const EncodingGuess whole = guess_encoding(content);
        for (std::size_t block : {std::size_t{1}, std::size_t{5}, detector_block + 1}) {
            EncodingGuesser guesser;
            for (std::size_t at = 0; at < content.size() && !guesser.settled(); at += block) {
                guesser.feed(std::string_view(content).substr(at, block));
            }
            const EncodingGuess in_blocks = guesser.finish();
            EXPECT_EQ(in_blocks.encoding, whole.encoding) << content.substr(0, 40) << " " << block;
            EXPECT_EQ(in_blocks.valid_utf8, whole.valid_utf8) << content.substr(0, 40);
        }
    }
}

}  // namespace
}  // namespace lexavo
