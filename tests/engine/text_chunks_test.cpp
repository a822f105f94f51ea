// SPDX-License-Identifier: AGPL-3.0-or-later
// Lowering and searching in chunks gives what the whole text gives, at every
// chunk size: the sigma rule across cuts, matches across cuts, contexts that
// reach into earlier chunks.

#include "text_chunks.h"

#include <gtest/gtest.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>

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

// Chunks that cannot hold a match are lowered only at their ends: matches
// across every kind of cut, contexts that reach back over a skipped chunk,
// and sigmas at the places where a skipped chunk's lowering begins.
TEST(ChunkedTextSearch, SkippedChunksAsInTheWholeText) {
    const std::vector<std::string> alphabet = {
        "a", "b",        "A",        "Б",           "б", "Σ", "ς",  "σ", "\xC4\xB0" /* İ */,
        "i", "\xCC\x87", "\xCC\x81", " ",           ".", "'", "日", "😀", "\n",
        "ẞ", "ss",       "K",        "\xE2\x84\xAA" /* Kelvin sign */};
    // Nothing lowered before a skipped chunk joins what is lowered of it.
    expect_same_as_whole("xa" + std::string(200, 'c') + std::string(100, 'b'), "ab", {7, 64, 88});
    std::mt19937 random(11);
    for (int round = 0; round < 300; ++round) {
        std::string text;
        const std::size_t length = 200 + random() % 800;
        for (std::size_t k = 0; k < length; ++k) {
            // Long stretches of one letter give chunks without a match.
            text += random() % 4 == 0 ? alphabet[random() % alphabet.size()] : "b";
        }
        const std::string lowered_text = to_lower(text);
        std::vector<std::string> terms;
        for (int t = 0; t < 3; ++t) {
            std::size_t from = random() % lowered_text.size();
            while (from > 0 && (static_cast<unsigned char>(lowered_text[from]) & 0xC0) == 0x80)
                --from;
            std::string term = lowered_text.substr(from, 2 + random() % 6);
            while (!term.empty() && !is_valid_utf8(term)) term.pop_back();
            if (!term.empty()) terms.push_back(term);
        }
        terms.push_back("ab");
        terms.push_back("σ b");
        terms.push_back("ς.");
        for (const std::string& term : terms) {
            for (std::size_t chunk : {std::size_t{16}, std::size_t{45}, std::size_t{100}}) {
                expect_same_as_whole(text, term, {7, chunk, chunk + 24});
            }
        }
    }
}

// The filter takes every other character for its own lower case: that must
// hold of every character ICU does not list as changed by lowering.
TEST(LoweredMatchFilter, EveryCharacterNotListedAsChangingLowersToItself) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeSet changing(icu::UnicodeString(u"[:Changes_When_Lowercased:]"), status);
    ASSERT_FALSE(U_FAILURE(status));
    std::size_t wrong = 0;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        std::string one;
        append_utf8(one, c);
        const bool changes = to_lower(one) != one;
        if (changes != static_cast<bool>(changing.contains(static_cast<UChar32>(c)))) ++wrong;
    }
    EXPECT_EQ(wrong, 0u);
}

// Against the lowered text itself: the filter may say a text can hold the
// search string when it does not, never the other way round; and it rules
// out most texts that do not.
TEST(LoweredMatchFilter, NeverRulesOutAMatch) {
    // Characters whose lower case is another, longer, shorter or in a context,
    // and the characters those lower to.
    const std::vector<std::string> alphabet = {"a",
                                               "A",
                                               "i",
                                               "I",
                                               "\xC4\xB0" /* İ */,
                                               "\xCC\x87" /* combining dot above */,
                                               "k",
                                               "K",
                                               "\xE2\x84\xAA" /* Kelvin sign */,
                                               "\xC3\xA5",
                                               "\xC3\x85",
                                               "\xE2\x84\xAB" /* Angstrom sign */,
                                               "\xC3\x9F",
                                               "\xE1\xBA\x9E" /* capital sharp s */,
                                               "Σ",
                                               "σ",
                                               "ς",
                                               "ж",
                                               "Ж",
                                               "ǅ",
                                               "ǆ",
                                               "Ǆ",
                                               " ",
                                               ".",
                                               "日",
                                               "😀"};
    std::mt19937 random(7);
    const auto text_of = [&](std::size_t length) {
        std::string out;
        for (std::size_t k = 0; k < length; ++k) out += alphabet[random() % alphabet.size()];
        return out;
    };
    std::size_t matches = 0;
    std::size_t ruled_out = 0;
    for (int round = 0; round < 20000; ++round) {
        const std::string text = text_of(1 + random() % 40);
        const std::string lowered_text = to_lower(text);
        // Half the search strings are taken from the lowered text itself.
        std::string search_string;
        if (round % 2 == 0) {
            const std::size_t from = random() % lowered_text.size();
            search_string = lowered_text.substr(from, 1 + random() % 8);
            // Cut where a character begins and ends.
            while (!search_string.empty() &&
                   (static_cast<unsigned char>(search_string[0]) & 0xC0) == 0x80) {
                search_string.erase(0, 1);
            }
            while (!search_string.empty() && !is_valid_utf8(search_string))
                search_string.pop_back();
            if (search_string.empty()) continue;
        } else {
            search_string = to_lower(text_of(1 + random() % 3));
        }
        const bool holds = lowered_text.find(search_string) != std::string::npos;
        const bool may = LoweredMatchFilter(search_string).may_hold(text);
        if (holds) {
            ++matches;
            EXPECT_TRUE(may) << "text \"" << text << "\" holds \"" << search_string << "\"";
        } else if (!may) {
            ++ruled_out;
        }
    }
    EXPECT_GT(matches, 5000u);
    EXPECT_GT(ruled_out, 2000u);
}

// A search that the filter rules out gives no match, and one it lets through
// gives the match and its context as before.
TEST(LoweredMatchFilter, ChunkedSearchWithAndWithoutAMatch) {
    const struct {
        const char* text;
        const char* search_string;
        bool found;
    } cases[] = {
        {"Заповедник у реки", "заповедник", true},
        {"ЗАПОВЕДНИКИ", "заповедник", true},
        {"заповедни к", "заповедник", false},
        {"ISTANBUL \xC4\xB0", "l i", true},  // İ lowers to i and a dot above
        {"\xC4\xB0STANBUL", "istanbul", false},
        {"\xE2\x84\xAA\xE2\x84\xAA", "kk", true},  // Kelvin signs
        {"ΟΔΟΣ", "οδος", true},
        {"ΟΔΟΣ", "οδοσ", false},
        {"", "a", false},
    };
    for (const auto& c : cases) {
        ResultMap map;
        const SearchResult result = search_text(c.text, "f.txt", c.search_string, map);
        EXPECT_EQ(result.has_value(), c.found) << c.text << " / " << c.search_string;
    }
}

}  // namespace
}  // namespace lexavo
