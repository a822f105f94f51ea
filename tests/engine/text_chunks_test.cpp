// SPDX-License-Identifier: AGPL-3.0-or-later
// Lowering and searching in chunks gives what the whole text gives, at every
// chunk size: the sigma rule across cuts, matches across cuts, contexts that
// reach into earlier chunks.

#include "text_chunks.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "lexavo/text.h"

namespace lexavo {
namespace {

// Lowers the text given in pieces of `piece` bytes (moved on to a code point
// boundary), lowering whatever can be cut off after each.
std::string lower_in_chunks(std::string_view text, TextChunking chunking, std::size_t piece) {
    ChunkedLowering lowering(chunking);
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = std::min(text.size(), at + piece);
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        lowering.add(text.substr(at, end - at));
        while (lowering.lower_next(out, false)) {
        }
        at = end;
    }
    while (lowering.lower_next(out, true)) {
    }
    EXPECT_EQ(lowering.waiting(), 0u);
    return out;
}

// Texts where a capital sigma's lower case depends on what stands around it,
// letters whose lower case is longer or shorter, and characters of every
// length.
const char* const sigma_texts[] = {
    "ΟΔΟΣ ΟΔΟΣ. ΟΔΟΣ",
    "Σ ΑΣ ΑΣΑ ΣΑ ΑΣ. ΑΣ'' ΑΣ''Α Σ''Α",
    "ΑΣ\xCC\x81\xCC\x81Α ΑΣ\xCC\x81\xCC\x81 Α\xCC\x81Σ\xCC\x81 b",  // combining acute
    "ΑΣ\xCD\x85 Α\xCD\x85Σ \xCD\x85Σ Σ\xCD\x85Α",                   // U+0345, cased and ignorable
    "ΑΣΣΣΣΣΣ ΣΣΣ ΑΣΣ.ΣΣ''ΣΣ ΣΣΣΣΑ",
    "日本ΑΣ語 ΑΣ日 😀ΑΣ😀 ΑΣ\nΣΑ aΣ Σa",
    "\xC4\xB0STANBUL \xE1\xBA\x9E\xE1\xBA\x9E ПРИВЕТ Мир ΜΕΓΑΛΟΣ",  // U+0130, U+1E9E
    "ΑΑΑΑΑΑΑΑΑΑΑΑΑΑΑΑΑΑΑΑΑΑΑΑΑΑΑΑΑΑΑΑΑΑΑΑΣ",
    "Σ",
    "",
};

TEST(ChunkedLowering, EveryChunkSizeLowersAsTheWholeText) {
    for (const char* text : sigma_texts) {
        const std::string whole = to_lower(text);
        const std::size_t size = std::string_view(text).size();
        for (std::size_t chunk = 1; chunk <= size + 1; ++chunk) {
            for (std::size_t limit : {chunk + 24, std::size_t{1} << 20}) {
                for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{1000}}) {
                    EXPECT_EQ(lower_in_chunks(text, {piece, chunk, limit}, piece), whole)
                        << text << " chunk " << chunk << " limit " << limit << " piece " << piece;
                }
            }
        }
    }
}

TEST(ChunkedLowering, MixturesOfSigmasAndWhatTheRuleLooksAt) {
    // Capital sigma, cased letters, case-ignorable marks and punctuation,
    // U+0345 (cased and case-ignorable), and characters that stop the rule.
    const char* const alphabet[] = {
        "Σ",        "Σ",        "Α",  "a",  " ", ".",        "'",
        "\xCC\x81", "\xCD\x85", "日", "\n", "1", "\xC4\xB0", "\xF0\x9D\x90\x80"};  // U+1D400
    std::mt19937 random(15);
    for (int round = 0; round < 300; ++round) {
        std::string text;
        const int length = 1 + static_cast<int>(random() % 30);
        for (int i = 0; i < length; ++i) text += alphabet[random() % std::size(alphabet)];
        const std::string whole = to_lower(text);
        for (std::size_t chunk = 1; chunk <= text.size(); ++chunk) {
            EXPECT_EQ(lower_in_chunks(text, {1, chunk, std::size_t{1} << 20}, 2), whole)
                << text << " chunk " << chunk;
        }
    }
}

TEST(ChunkedLowering, ARunWithNoSoundCutIsStillCutAndLowered) {
    // A run of capital sigmas longer than the limit has no cut that the rule
    // cannot see across: it is cut anyway, and only a sigma's form at a cut
    // may differ.
    std::string text = "Α";
    for (int i = 0; i < 200; ++i) text += "Σ";
    const std::string whole = to_lower(text);
    const std::string chunked = lower_in_chunks(text, {7, 9, 16}, 7);
    ASSERT_EQ(chunked.size(), whole.size());
    EXPECT_TRUE(is_valid_utf8(chunked));
    for (std::size_t i = 2; i < chunked.size(); i += 2) {
        EXPECT_TRUE(chunked.substr(i, 2) == "σ" || chunked.substr(i, 2) == "ς") << i;
    }
}

struct SearchCase {
    const char* text;
    std::vector<const char*> terms;
};

// The chunked search's result and context against those of the whole
// lowered text.
void expect_same_as_whole(const std::string& text, const std::string& term, TextChunking chunking) {
    ResultMap whole_map;
    ResultMap chunked_map;
    const std::string lowered = to_lower(text);
    SearchResult whole;
    if (lowered.find(term) != std::string::npos) {
        result_add_to_dic(term, "f.txt", lowered, whole_map);
        whole = ResultLine::match("f.txt");
    }
    const SearchResult chunked = search_text(text, "f.txt", term, chunked_map, chunking);
    EXPECT_EQ(chunked, whole) << text << " / " << term;
    EXPECT_EQ(chunked_map.snapshot(), whole_map.snapshot())
        << text << " / " << term << " chunk " << chunking.lower_chunk << " limit "
        << chunking.lower_limit << " piece " << chunking.read_block;
}

TEST(ChunkedTextSearch, FirstMatchAndContextAsInTheWholeText) {
    const SearchCase cases[] = {
        {"the first needle, then a second needle and a third NEEDLE far after it",
         {"needle", "second needle", "far after it", "the first", "t", "x", "needles"}},
        {"Ein GROSSER Test: Straße, STRASSE, grosser Ärger über Übel; ΟΔΟΣ ΟΔΟΣ.",
         {"grosser", "ärger über", "straße", "οδος", "οδος.", "οδοσ", "ς ο"}},
        {"短い日本語のテキスト、そして😀絵文字😀のあとに日本語",
         {"日本語", "😀", "絵文字😀の", "日本語の"}},
        {"line one\nline two\n\nline three — with a dash — and more\n",
         {"\nline", "three — with", "\n", "more\n"}},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab",
         {"aab", "ab", "aaaaaaaaaaaaaaaaaaaaaaaaab"}},
        {"", {"x"}},
    };
    for (const SearchCase& c : cases) {
        const std::size_t size = std::string_view(c.text).size();
        for (const char* term : c.terms) {
            for (std::size_t chunk = 1; chunk <= size + 1; ++chunk) {
                for (std::size_t piece : {std::size_t{1}, std::size_t{5}, size + 1}) {
                    expect_same_as_whole(c.text, term, {piece, chunk, chunk + 24});
                }
            }
        }
    }
}

TEST(ChunkedTextSearch, AMatchFoundStopsTheLowering) {
    ChunkedTextSearch search("needle", {1, 4, 8});
    search.feed("a needle and twenty-one characters after");
    EXPECT_FALSE(search.wants_more());
    // The rest is not looked at.
    search.feed("another needle");
    search.finish();
    ResultMap map;
    EXPECT_EQ(search.result("f.txt", map), ResultLine::match("f.txt"));
    ASSERT_EQ(map.count(), 1u);
    EXPECT_EQ(map.snapshot()[0].second, (MatchContext{"a ", "needle", " and twenty-one char"}));
}

}  // namespace
}  // namespace lexavo
