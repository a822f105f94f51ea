// SPDX-License-Identifier: AGPL-3.0-or-later
// The .txt, .csv and .html searches and the texts they read.

#include "plain_text.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "encoding.h"
#include "lexavo/search.h"
#include "test_util.h"

namespace lexavo {
namespace {

using lexavo::testing::TempDir;

// "Привет мир" in UTF-8 is also valid GBK (two-byte Cyrillic letters pair up
// as GBK characters); 0x81 0x40 is valid GBK and invalid UTF-8.
const std::string utf8_then_gbk_only =
    "<p>needle</p> \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80 "
    "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80 \x81\x40";

// One row of the table: the ending of name picks the search that runs, and context is compared
// only when expect_match is true.
struct FileCase {
    const char* why;
    const char* name;
    std::string bytes;
    const char* search;
    bool expect_match;
    MatchContext context;  // checked on a match
};

TEST(PlainTextSearch, MatchesAndContexts) {
    const FileCase cases[] = {
        {"UTF-8 text, words in capitals",
         "a.txt",
         "Das ist ein GROSSER Test",
         "grosser",
         true,
         {"das ist ein ", "grosser", " test"}},
        {"CR LF becomes LF in the context",
         "b.csv",
         "one;two\r\nthree;four\r\n",
         "three",
         true,
         {"one;two\n", "three", ";four\n"}},
        {"windows-1251 detected",
         "c.txt",
         "\xcf\xf0\xe8\xe2\xe5\xf2 \xec\xe8\xf0, \xfd\xf2\xee \xf2\xe5\xf1\xf2\xee\xe2\xfb\xe9 "
         "\xf2\xe5\xea\xf1\xf2 \xed\xe0 \xf0\xf3\xf1\xf1\xea\xee\xec \xff\xe7\xfb\xea\xe5.",
         "мир",
         true,
         {"привет ", "мир", ", это тестовый текст"}},
        {"no match", "d.txt", "nothing to see", "needle", false, {}},
        {"empty .txt: no answer, system encoding, no match", "e.txt", "", "x", false, {}},
        {"empty .csv", "f.csv", "", "x", false, {}},
        {"empty .html: utf-8 decodes it, no match", "g.html", "", "x", false, {}},
        {"HTML source searched as text: a match inside a tag",
         "h.html",
         "<a href=\"needle.html\">link</a>",
         "needle",
         true,
         {"<a href=\"", "needle", ".html\">link</a>"}},
        {"a byte order mark is not text",
         "i.txt",
         "\xEF\xBB\xBFneedle",
         "needle",
         true,
         {"", "needle", ""}},
        // The escape sequence encodings are all ASCII; bytes written by
        // glibc's iconv.
        {"ISO-2022-JP detected past the ASCII shortcut",
         "k.txt",
         "Report: \x1B$BF|K\\8l$N%F%-%9%H\x1B(B\n",
         "日本語",
         true,
         {"report: ", "日本語", "のテキスト\n"}},
        {"HZ detected past the ASCII shortcut",
         "l.csv",
         "Report: ~{VPND2bJT~}\n",
         "测试",
         true,
         {"report: 中文", "测试", "\n"}},
        {"HTML: detected encoding and utf-8 fail, GBK decodes",
         "j.html",
         utf8_then_gbk_only,
         "needle",
         true,
         {}},  // the context is GBK text; only the match is checked
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir.write(c.name, c.bytes);
        ResultMap map;
        const SearchResult result = search_string_in_file(path, c.search, map);
        if (!c.expect_match) {
            EXPECT_FALSE(result.has_value()) << c.why << ": " << result->text;
            EXPECT_EQ(map.count(), 0u) << c.why;
            continue;
        }
        ASSERT_TRUE(result.has_value()) << c.why;
        EXPECT_EQ(*result, ResultLine::match(path)) << c.why;
        const auto entries = map.snapshot();
        ASSERT_EQ(entries.size(), 1u) << c.why;
        EXPECT_EQ(entries[0].first, path) << c.why;
        if (std::string_view(c.name) != "j.html") {
            EXPECT_EQ(entries[0].second, c.context) << c.why;
        }
    }
}

// A .txt file is judged as a whole: the needle stands before the bad byte, yet the answer must be
// an error and not a match.
TEST(PlainTextSearch, UndecodableTextIsAnErrorEvenAfterAMatch) {
    TempDir dir;
    // Mostly UTF-8, so that is the guess; the last byte is not UTF-8.
    const std::string path = dir.write(
        "bad.txt",
        "needle: \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80 "
        "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xFF");
    // Checks the premise first. If the guess for such bytes were another encoding, the
    // expectations on the error text below would fail for a misleading reason.
    ASSERT_EQ(
        detect_encoding("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1"
                        "\x80 \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xFF"),
        "UTF-8");
    ResultMap map;
    const SearchResult result = search_string_in_file(path, "needle", map);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->is_error());
    // rfind with start position 0 can only match at the very beginning, so this is a prefix test
    // that leaves the decoder's own wording open.
    EXPECT_EQ(result->text.rfind("Error reading " + path + ": ", 0), 0u) << result->text;
    EXPECT_NE(result->text.find("UTF-8"), std::string::npos) << "names the encoding";
    // Offsets count bytes from 0: "needle: " takes 8, the two six-letter words 12 each, the
    // three-letter word 6 and the spaces after these words 3, so 0xFF stands at 8 + 24 + 6 + 3 =
    // 41.
    EXPECT_NE(result->text.find("offset 41"), std::string::npos) << result->text;
    EXPECT_EQ(map.count(), 0u);
}

TEST(PlainTextSearch, HzThatEndsInsideAnEscapeIsAnError) {
    TempDir dir;
    const std::string path = dir.write("hz.txt", "x ~{VPND2bJT~} tail~");
    ASSERT_EQ(detect_encoding("x ~{VPND2bJT~} tail~"), "HZ-GB-2312");
    ResultMap map;
    EXPECT_EQ(search_string_in_file(path, "tail", map),
              ResultLine::error("Error reading " + path +
                                ": cannot decode as HZ-GB-2312: the content ends inside an "
                                "escape sequence at byte offset 19"));
}

TEST(PlainTextSearch, HtmlThatDecodesNowhereIsAnError) {
    TempDir dir;
    // Mostly UTF-8, so that is the guess; a lone 0xFF is defined in none of
    // the seven fallback encodings.
    const std::string path = dir.write(
        "x.html",
        "needle \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80 \xFF");
    ResultMap map;
    // The list also pins the order of the fallbacks.
    EXPECT_EQ(search_string_in_file(path, "needle", map),
              ResultLine::error("Error reading " + path +
                                ": the text decodes in none of the encodings tried: UTF-8, utf-8, "
                                "gbk, gb2312, big5, shift_jis, euc-jp, euc-kr"));
    EXPECT_EQ(map.count(), 0u);
}

std::optional<std::string> no_answer(std::string_view) { return std::nullopt; }
std::optional<std::string> unknown_name(std::string_view) { return "x-no-such-encoding"; }

// How reading an .html file's text fails with the detector's answer given.
std::string html_failure(std::string_view bytes, EncodingDetector detect) {
    try {
        return "no failure: " + html_text_of(bytes, detect);
    } catch (const DecodeError& e) {
        return std::string("DecodeError: ") + e.what();
    } catch (const UnsupportedEncoding& e) {
        return std::string("UnsupportedEncoding: ") + e.what();
    }
}

// With no answer from the detector, the first fallback that decodes decides.
// Each row decodes in the encodings before its own in none, and its bytes
// read differently in the next one where they decode at all. Readings from
// glibc's iconv (the euc-jp reading of the shift_jis row is ICU's alone).
TEST(PlainTextSearch, HtmlFallbacksInTheirOrder) {
    const struct {
        const char* why;
        std::string bytes;
        const char* reading;       // found
        const char* next_reading;  // not found: that encoding is never tried
    } cases[] = {
        {"utf-8 before gbk", "caf\xC3\xA9", "café", "caf茅"},
        {"gbk before gb2312", "\xA1\xAA", "—", "―"},
        {"big5 before shift_jis", "\xAD\xC3", "倥", "ｭﾃ"},
        {"shift_jis before euc-jp", "\xFA\xF5", "氿", "炫"},
        {"euc-jp, a JIS X 0212 character", "\x8F\xB0\xE0", "伳", nullptr},
        {"euc-kr", "\xFC\xEF", "誨", nullptr},
    };
    for (const auto& c : cases) {
        const std::string text = html_text_of(c.bytes, no_answer);
        EXPECT_EQ(text, c.reading) << c.why;
        if (c.next_reading) {
            EXPECT_EQ(text.find(c.next_reading), std::string::npos) << c.why;
        }
    }
    EXPECT_EQ(html_failure("\xFF", no_answer),
              "DecodeError: the text decodes in none of the encodings tried: utf-8, gbk, gb2312, "
              "big5, shift_jis, euc-jp, euc-kr");
}

// A detected name that the decoder does not know is no decoding failure: it
// reaches the outer guard, and the fallbacks (utf-8 would match) are not
// tried.
TEST(PlainTextSearch, HtmlUnknownDetectedNameGoesToTheGuard) {
    EXPECT_EQ(html_failure("<p>needle</p>", unknown_name),
              "UnsupportedEncoding: unknown encoding: x-no-such-encoding");
}

TEST(PlainTextSearch, HtmlDetectedEncodingDecidesWithoutMatch) {
    TempDir dir;
    // windows-1251 Cyrillic that also reads as GBK (letters pair up). The
    // search string exists only in the GBK reading, which is never tried.
    const std::string bytes =
        "\xcf\xf0\xe8\xe2\xe5\xf2 \xf2\xe5\xf1\xf2\xee\xe2\xee\xe9 \xec\xee\xeb\xee\xea\xee "
        "\xcf\xf0\xe8\xe2\xe5\xf2 \xf2\xe5\xf1\xf2\xee\xe2\xee\xe9 \xec\xee\xeb\xee\xea\xee";
    ASSERT_EQ(detect_encoding(bytes), "WINDOWS-1251");
    // Throws, and so fails the test, if the bytes stopped being valid GBK; without a valid GBK
    // reading the miss below would prove nothing.
    const std::string gbk_reading = decode_strict(bytes, "gbk");
    const std::string path = dir.write("y.html", bytes);
    ResultMap map;
    // Six bytes are the first two GBK characters at three UTF-8 bytes each, so the cut does not
    // split a character.
    EXPECT_FALSE(search_string_in_file(path, gbk_reading.substr(0, 6), map).has_value());
    // The counterpart to the miss above: the same file is readable and searchable in its detected
    // encoding.
    EXPECT_TRUE(search_string_in_file(path, "молоко", map).has_value());
}

TEST(PlainTextSearch, ThaiTextWithWindowsPunctuationIsRead) {
    TempDir dir;
    // "ราคา “สินค้า” 100€ … ราคาสินค้า" in windows-874: the quotes, the euro
    // sign and the ellipsis are outside TIS-620.
    const std::string thai =
        "\xC3\xD2\xA4\xD2 \x93\xCA\xD4\xB9\xA4\xE9\xD2\x94 100\x80 \x85 "
        "\xC0\xD2\xC9\xD2\xE4\xB7\xC2 \xE0\xBB\xE7\xB9\xC0\xD2\xC9\xD2\xB7\xD5\xE8 "
        "\xC3\xD2\xA4\xD2\xCA\xD4\xB9\xA4\xE9\xD2 "
        "\xA2\xE9\xCD\xA4\xC7\xD2\xC1\xC0\xD2\xC9\xD2\xE4\xB7\xC2";
    ASSERT_EQ(detect_encoding(thai), "windows-874");
    for (const char* name : {"t.txt", "t.html"}) {
        ResultMap map;
        const std::string path = dir.write(name, thai);
        EXPECT_EQ(search_string_in_file(path, "100€ …", map), ResultLine::match(path)) << name;
    }
}

// Read, decoded, lowered and searched in pieces of any size, a file gives
// what it gives read whole: the same match and context, the same error text,
// the same fallback encoding.
TEST(PlainTextSearch, InPiecesOfEverySizeAsTheWholeFile) {
    const std::string cyrillic_crlf =
        "\xcf\xf0\xe8\xe2\xe5\xf2 \xec\xe8\xf0,\r\n\xfd\xf2\xee \xf2\xe5\xf1\xf2\xee\xe2\xfb\xe9\r"
        "\xf2\xe5\xea\xf1\xf2 \xed\xe0 \xf0\xf3\xf1\xf1\xea\xee\xec \xff\xe7\xfb\xea\xe5.\r\n";
    const struct {
        const char* name;
        std::string bytes;
        const char* search;
    } cases[] = {
        {"a.txt", "\xEF\xBB\xBFNeedle at the start, ΟΔΟΣ ΟΔΟΣ and a NEEDLE again", "needle"},
        {"b.txt", "a sigma's word ΟΔΟΣ\r\nthen more text, and the word at the end: ΟΔΟΣ",
         "οδος\nthen"},
        {"c.csv", cyrillic_crlf + cyrillic_crlf, "русском языке.\nпривет"},
        {"d.txt", cyrillic_crlf, "нет такого"},
        {"e.txt",
         "needle: \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80 "
         "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xFF",
         "needle"},
        {"f.txt", "needle \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE2\x82", "needle"},
        {"g.html", utf8_then_gbk_only, "needle"},
        {"h.html",
         "needle \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80 \xFF",
         "needle"},
        {"i.html", "<p>Some <b>HTML</b>\r\nwith the needle</p>\r\n", "html</b>\nwith"},
        {"j.txt", "Report: ~{VPND2bJT~}\r\n", "测试"},
        {"k.txt", "", "x"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir.write(c.name, c.bytes);
        ResultMap whole_map;
        const SearchResult whole = search_string_in_file(path, c.search, whole_map);
        const bool html = std::string_view(c.name).ends_with(".html");
        for (std::size_t piece = 1; piece <= c.bytes.size() + 1; ++piece) {
            for (std::size_t chunk : {std::size_t{1}, std::size_t{5}}) {
                const TextChunking chunking{piece, chunk, chunk + 24};
                ResultMap map;
                SearchResult result;
                try {
                    result = html ? search_html(path, c.search, map, chunking)
                                  : search_plain_text(path, c.search, map, chunking);
                } catch (const std::exception& e) {
                    result = ResultLine::error("Error reading " + path + ": " + e.what());
                }
                EXPECT_EQ(result, whole) << c.name << " in pieces of " << piece;
                EXPECT_EQ(map.snapshot(), whole_map.snapshot()) << c.name << " " << piece;
            }
        }
    }
}

}  // namespace
}  // namespace lexavo
