// SPDX-License-Identifier: AGPL-3.0-or-later
// The dispatch, the outer error guard and the .txt, .csv and .html searches.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "encoding.h"
#include "search.h"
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

// Each row runs the whole path from a file on disk through the ending, the encoding and the search
// to the stored context. A match has to show up twice, as the returned line and as the one map
// entry. A miss has to leave both empty.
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
            // The dereference in the message is evaluated only when the expectation fails, that
            // is, when result does hold a value.
            EXPECT_FALSE(result.has_value()) << c.why << ": " << result->text;
            EXPECT_EQ(map.count(), 0u) << c.why;
            continue;
        }
        ASSERT_TRUE(result.has_value()) << c.why;
        // The returned line carries just the path; the text around the match travels through the
        // map.
        EXPECT_EQ(*result, ResultLine::match(path)) << c.why;
        const auto entries = map.snapshot();
        // Stops the test here on a wrong count, since entries[0] on an empty list would be
        // undefined behaviour.
        ASSERT_EQ(entries.size(), 1u) << c.why;
        EXPECT_EQ(entries[0].first, path) << c.why;
        // The string_view makes this a comparison of characters; comparing the two const char
        // pointers directly would compare addresses.
        if (std::string_view(c.name) != "j.html") {
            // Expected contexts are in lower case because the stored text is the lowered one: "Das
            // ist ein GROSSER Test" gives "das ist ein ", "grosser" and " test".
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

// Unlike .txt, an .html file that no encoding can read yields an empty result and no error line,
// even though the needle is plain ASCII.
TEST(PlainTextSearch, HtmlThatDecodesNowhereGivesNothing) {
    TempDir dir;
    // Mostly UTF-8, so that is the guess; a lone 0xFF is defined in none of
    // the seven fallback encodings.
    const std::string path = dir.write(
        "x.html",
        "needle \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80 \xFF");
    ResultMap map;
    EXPECT_FALSE(search_string_in_file(path, "needle", map).has_value());
    EXPECT_EQ(map.count(), 0u);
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

// Every file contains the needle, so an empty result can only come from the ending not being
// accepted. No error is expected either.
TEST(Dispatch, EndingsAreCaseSensitiveLiterals) {
    TempDir dir;
    for (const char* name : {"A.TXT", "b.Txt", "c.htm", "notes_txt", "d.CSV", "e.Html"}) {
        const std::string path = dir.write(name, "needle");
        ResultMap map;
        EXPECT_FALSE(search_string_in_file(path, "needle", map).has_value()) << name;
    }
}

TEST(Dispatch, FilesThatCannotBeReadGiveTheGuardsErrorText) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "folder.txt");
    const std::string fifo = (dir.path() / "pipe.csv").string();
    // Asserted because without the pipe the last case would test a missing file instead.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        const char* reason;
    } cases[] = {
        {(dir.path() / "folder.txt").string(), "Is a directory"},
        {(dir.path() / "missing.html").string(), "No such file or directory"},
        {fifo, "not a regular file"},  // must not block waiting for a writer
    };
    for (const auto& c : cases) {
        ResultMap map;
        const SearchResult result = search_string_in_file(c.path, "x", map);
        ASSERT_TRUE(result.has_value()) << c.path;
        // Compares the complete text, so the prefix, the path as given and the reason are all
        // fixed here.
        EXPECT_EQ(*result, ResultLine::error("Error reading " + c.path + ": " + c.reason));
    }
}

// One row of the decoding table. The bytes are a std::string so that a row can hold zero bytes:
// the UTF-16LE row passes length 6, as a plain literal would end at its first zero.
struct DecodeCase {
    const char* why;
    std::string bytes;
    const char* encoding;
    const char* expected;  // nullptr: must fail
};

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
    for (const auto& c : cases) {
        if (c.expected) {
            // The expected text is UTF-8 with line ends turned into LF: 0x81 read as ISO-8859-1
            // becomes the two bytes C2 81, and "a\r\nb\rc" becomes "a\nb\nc". A leading UTF-16
            // signature is dropped.
            EXPECT_EQ(decode_strict(c.bytes, c.encoding), c.expected) << c.why;
        } else {
            EXPECT_THROW((void)decode_strict(c.bytes, c.encoding), DecodeError) << c.why;
        }
    }
}

TEST(DecodeStrict, ErrorNamesEncodingAndOffset) {
    try {
        (void)decode_strict("abc\x81xyz", "windows-1252");
        // Reached only when nothing was thrown; without it the test would pass silently in that
        // case.
        FAIL();
    } catch (const DecodeError& e) {
        EXPECT_NE(std::string(e.what()).find("windows-1252"), std::string::npos) << e.what();
        // "abc" fills offsets 0 to 2, so the undefined byte is at 3.
        EXPECT_NE(std::string(e.what()).find("offset 3"), std::string::npos) << e.what();
    }
    // An unknown encoding name is reported by a different exception type from undecodable content,
    // even for text as simple as "x".
    EXPECT_THROW((void)decode_strict("x", "no-such-encoding"), UnsupportedEncoding);
}

TEST(DetectEncoding, ValidUtf8AndAsciiBeforeTheDetector) {
    // Empty content gives no guess at all, so callers must handle an empty optional.
    EXPECT_EQ(detect_encoding(""), std::nullopt);
    // Pure ASCII is also valid UTF-8, but the narrower name is the expected answer.
    EXPECT_EQ(detect_encoding("plain"), "ASCII");
    // Mostly ASCII with one accented letter: the detector alone would say a
    // Latin code page.
    EXPECT_EQ(detect_encoding("a long english sentence with one caf\xC3\xA9 in it"), "UTF-8");
}

}  // namespace
}  // namespace lexavo
