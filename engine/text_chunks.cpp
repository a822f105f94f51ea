// SPDX-License-Identifier: AGPL-3.0-or-later
// Lowering and searching a text a chunk at a time.
//
// Lower case is a mapping of each character on its own, but for one: a
// capital sigma becomes the final small sigma when the nearest character
// before it that is not case-ignorable is cased and the nearest one after it
// is not. A chunk is therefore cut only where that rule sees the same on
// both sides of the cut as in the whole text.

#include "text_chunks.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

#include "lexavo/ascii.h"
#include "lexavo/text.h"

namespace lexavo {
namespace {

// What the sigma rule makes of a character, or of the edge of the text.
enum class Role : unsigned char {
    ignorable,  // looked past
    cased,      // a cased letter other than the capital sigma
    sigma,      // U+03A3, itself cased
    other,      // neither cased nor case-ignorable: the rule stops there
    edge,       // the start or the end of the text: the rule stops there
    unknown,    // beyond what has been decoded so far
};

Role role_of(char32_t c) {
    if (c < 0x80) {
        const char ascii = static_cast<char>(c);
        if (is_ascii_letter(ascii)) return Role::cased;
        return is_case_ignorable_ascii(ascii) ? Role::ignorable : Role::other;
    }
    if (c == 0x3A3) return Role::sigma;
    if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CASE_IGNORABLE)) return Role::ignorable;
    if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CASED)) return Role::cased;
    return Role::other;
}

// Whether a cut between the nearest characters that are not case-ignorable,
// `before` on one side and `after` on the other, lowers every sigma as the
// whole text does. The rule asks the far side only for a sigma next to the
// cut (case-ignorable characters aside), and only when the near side of that
// sigma is cased: so the cut is sound when either side stops the rule, or
// when both sides are cased letters that are not sigmas.
bool sound_cut(Role before, Role after) {
    const auto stops = [](Role r) { return r == Role::other || r == Role::edge; };
    return stops(before) || stops(after) || (before == Role::cased && after == Role::cased);
}

bool is_continuation(char b) { return (static_cast<unsigned char>(b) & 0xC0) == 0x80; }

// The code point that ends at `end` (valid UTF-8), and its start.
char32_t code_point_before(std::string_view s, std::size_t end, std::size_t& start) {
    start = end - 1;
    while (start > 0 && is_continuation(s[start])) --start;
    const auto b0 = static_cast<unsigned char>(s[start]);
    const std::size_t len = end - start;
    char32_t c = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (std::size_t k = start + 1; k < end; ++k) {
        c = (c << 6) | (static_cast<unsigned char>(s[k]) & 0x3F);
    }
    return c;
}

// The code point that starts at `start` (valid UTF-8), and its end.
char32_t code_point_at(std::string_view s, std::size_t start, std::size_t& end) {
    end = start + 1;
    while (end < s.size() && is_continuation(s[end])) ++end;
    std::size_t ignored;
    return code_point_before(s, end, ignored);
}

// The role of the nearest character before `end` that is not
// case-ignorable; `none` when there is none.
Role role_before(std::string_view s, std::size_t end, Role none) {
    for (std::size_t b = end; b > 0;) {
        std::size_t start;
        const Role r = role_of(code_point_before(s, b, start));
        if (r != Role::ignorable) return r;
        b = start;
    }
    return none;
}

// The role of the nearest character from `begin` on that is not
// case-ignorable; `none` when there is none.
Role role_from(std::string_view s, std::size_t begin, Role none) {
    for (std::size_t i = begin; i < s.size();) {
        std::size_t next;
        const Role r = role_of(code_point_at(s, i, next));
        if (r != Role::ignorable) return r;
        i = next;
    }
    return none;
}

// The start of the code point that holds byte `pos`.
std::size_t code_point_start(std::string_view s, std::size_t pos) {
    while (pos > 0 && pos < s.size() && is_continuation(s[pos])) --pos;
    return pos;
}

std::vector<char32_t> code_points_of(std::string_view s) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < s.size();) out.push_back(code_point_at(s, i, i));
    return out;
}

// Which characters lower to which.
struct LowerSources {
    // The characters other than itself that lower to one character.
    std::unordered_map<char32_t, std::vector<char32_t>> single;
    // The characters that lower to more than one, by the first of those...
    std::unordered_map<char32_t, std::vector<char32_t>> first;
    // ...and the others.
    std::unordered_set<char32_t> later;
    bool known = false;
};

const LowerSources& lower_sources() {
    static const LowerSources sources = [] {
        LowerSources s;
        UErrorCode status = U_ZERO_ERROR;
        // Every other character is its own lower case.
        const icu::UnicodeSet changing(icu::UnicodeString(u"[:Changes_When_Lowercased:]"), status);
        if (U_FAILURE(status)) return s;
        for (int32_t r = 0; r < changing.getRangeCount(); ++r) {
            for (UChar32 c = changing.getRangeStart(r); c <= changing.getRangeEnd(r); ++c) {
                std::string one;
                append_utf8(one, static_cast<char32_t>(c));
                const std::vector<char32_t> lower = code_points_of(to_lower(one));
                if (lower.size() == 1) {
                    s.single[lower[0]].push_back(static_cast<char32_t>(c));
                    continue;
                }
                s.first[lower[0]].push_back(static_cast<char32_t>(c));
                s.later.insert(lower.begin() + 1, lower.end());
            }
        }
        // A capital sigma lowers to the final sigma where its context says so.
        s.single[0x3C2].push_back(0x3A3);
        s.known = true;
        return s;
    }();
    return sources;
}

bool holds(const std::vector<char32_t>& set, char32_t c) {
    return std::find(set.begin(), set.end(), c) != set.end();
}

}  // namespace

LoweredMatchFilter::LoweredMatchFilter(std::string_view search_string) {
    if (search_string.empty() || !is_valid_utf8(search_string)) return;
    const LowerSources& sources = lower_sources();
    if (!sources.known) return;
    const std::vector<char32_t> chars = code_points_of(search_string);
    for (std::size_t j = 0; j < chars.size(); ++j) {
        const char32_t x = chars[j];
        // A match that begins inside the lower case of one character: not
        // told apart here.
        if (sources.later.count(x) != 0) return;
        std::vector<char32_t> from{x};
        if (const auto it = sources.single.find(x); it != sources.single.end()) {
            from.insert(from.end(), it->second.begin(), it->second.end());
        }
        // The rest of such a character's lower case lies beyond the last.
        if (j + 1 == chars.size()) {
            if (const auto it = sources.first.find(x); it != sources.first.end()) {
                from.insert(from.end(), it->second.begin(), it->second.end());
            }
        }
        std::vector<unsigned char> last;
        for (char32_t c : from) {
            std::string bytes;
            append_utf8(bytes, c);
            const auto b = static_cast<unsigned char>(bytes.back());
            if (std::find(last.begin(), last.end(), b) == last.end()) last.push_back(b);
        }
        sources_.push_back(std::move(from));
        last_bytes_.push_back(std::move(last));
    }
    enabled_ = true;
}

bool LoweredMatchFilter::may_hold(std::string_view text) const {
    if (!enabled_) return true;
    // The anchor is the character of the search string whose sources' last
    // bytes are rarest in the head of the text.
    std::array<std::size_t, 256> seen{};
    for (unsigned char b : text.substr(0, 4096)) ++seen[b];
    std::size_t anchor = 0;
    std::size_t anchor_cost = SIZE_MAX;
    for (std::size_t j = 0; j < last_bytes_.size(); ++j) {
        std::size_t cost = 0;
        for (unsigned char b : last_bytes_[j]) cost += seen[b];
        if (cost < anchor_cost) {
            anchor = j;
            anchor_cost = cost;
        }
    }
    std::array<bool, 256> ends{};
    for (unsigned char b : last_bytes_[anchor]) ends[b] = true;
    const auto* const bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t q = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time while the anchor ends in few distinct bytes.
    __m128i wanted[4];
    std::size_t distinct = 0;
    for (std::size_t b = 0; b < ends.size(); ++b) {
        if (!ends[b]) continue;
        if (distinct < std::size(wanted)) wanted[distinct] = _mm_set1_epi8(static_cast<char>(b));
        ++distinct;
    }
    if (distinct <= std::size(wanted)) {
        for (; q + 16 <= text.size(); q += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + q));
            __m128i hit = _mm_setzero_si128();
            for (std::size_t k = 0; k < distinct; ++k) {
                hit = _mm_or_si128(hit, _mm_cmpeq_epi8(block, wanted[k]));
            }
            for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit)); mask != 0;
                 mask &= mask - 1) {
                if (holds_at(text, anchor, q + static_cast<std::size_t>(__builtin_ctz(mask)) + 1)) {
                    return true;
                }
            }
        }
    }
#endif
    for (; q < text.size(); ++q) {
        if (ends[bytes[q]] && holds_at(text, anchor, q + 1)) return true;
    }
    return false;
}

// Whether the character that ends at `end` is a source of the anchor's, and
// the characters around it are sources of the others.
bool LoweredMatchFilter::holds_at(std::string_view text, std::size_t anchor,
                                  std::size_t end) const {
    std::size_t start;
    const char32_t c = code_point_before(text, end, start);
    if (end < text.size() && is_continuation(text[end])) return false;
    if (!holds(sources_[anchor], c)) return false;
    for (std::size_t j = anchor, at = start; j-- > 0;) {
        if (at == 0) return false;
        if (!holds(sources_[j], code_point_before(text, at, at))) return false;
    }
    for (std::size_t j = anchor + 1, at = end; j < sources_.size(); ++j) {
        if (at >= text.size()) return false;
        if (!holds(sources_[j], code_point_at(text, at, at))) return false;
    }
    return true;
}

ChunkedLowering::ChunkedLowering(TextChunking chunking)
    : chunking_(chunking), before_pending_(static_cast<unsigned char>(Role::edge)) {
    if (chunking_.lower_chunk == 0) chunking_.lower_chunk = 1;
    // Room for a code point after the preferred cut.
    chunking_.lower_limit = std::max(chunking_.lower_limit, chunking_.lower_chunk + 4);
}

std::size_t ChunkedLowering::cut_point(bool at_end) const {
    const std::string_view s = pending();
    // The preferred cut: the code point boundary at or after lower_chunk.
    std::size_t preferred = chunking_.lower_chunk;
    while (preferred < s.size() && is_continuation(s[preferred])) ++preferred;
    if (preferred >= s.size()) return s.size();

    // Backwards from the preferred cut. `after` is the nearest character at
    // or after the boundary that is not case-ignorable; a boundary just
    // after a case-ignorable character sees the same two sides as the one
    // before that character, so only boundaries after others are tried.
    Role after = role_from(s, preferred, at_end ? Role::edge : Role::unknown);
    for (std::size_t b = preferred; b > 0;) {
        std::size_t start;
        const Role r = role_of(code_point_before(s, b, start));
        if (r != Role::ignorable) {
            if (sound_cut(r, after)) return b;
            after = r;
        }
        b = start;
    }

    // Forwards, with the nearest character before the boundary that is not
    // case-ignorable as `before`.
    Role before = role_before(s, preferred, static_cast<Role>(before_pending_));
    for (std::size_t b = preferred; b < s.size();) {
        std::size_t next;
        const Role r = role_of(code_point_at(s, b, next));
        if (r != Role::ignorable) {
            if (sound_cut(before, r)) return b;
            before = r;
        }
        b = next;
    }
    // At the end of the text the rest is one chunk, if it may be. Otherwise
    // all that waits is a run of capital sigmas and case-ignorable
    // characters: it is cut where the sigma rule may look across.
    return at_end && s.size() <= chunking_.lower_limit ? s.size() : preferred;
}

std::string_view ChunkedLowering::next_chunk(bool at_end) const {
    // A cut is looked for once lower_limit bytes wait, so that the sigma rule
    // can be followed well past the preferred cut.
    if (waiting() == 0 || (!at_end && waiting() < chunking_.lower_limit)) return {};
    return pending().substr(0, cut_point(at_end));
}

void ChunkedLowering::lower_chunk(std::string_view chunk, std::size_t from, std::string& out) {
    // The sigma rule's view back from the next chunk.
    before_pending_ = static_cast<unsigned char>(
        role_before(chunk, chunk.size(), static_cast<Role>(before_pending_)));
    out += lowered(chunk.substr(from), scratch_);
    lowered_from_ += chunk.size();
}

bool ChunkedLowering::lower_next(std::string& out, bool at_end) {
    const std::string_view chunk = next_chunk(at_end);
    if (chunk.empty()) return false;
    lower_chunk(chunk, 0, out);
    return true;
}

std::size_t ChunkedLowering::sound_cut_before(std::string_view chunk, std::size_t at) const {
    // What follows the chunk is not known here, so a cut whose far side
    // reaches the end of the chunk is not taken.
    std::size_t b = code_point_start(chunk, std::min(at, chunk.size()));
    Role after = role_from(chunk, b, Role::unknown);
    // A run of sigmas and case-ignorable characters has no such place: the
    // search for one ends after some characters, and the whole chunk lowers.
    for (int left = 4096; b > 0 && left > 0; --left) {
        std::size_t start;
        const Role r = role_of(code_point_before(chunk, b, start));
        if (r != Role::ignorable) {
            if (sound_cut(r, after)) return b;
            after = r;
        }
        b = start;
    }
    return 0;
}

void ChunkedTextSearch::search_lowered(bool at_end) {
    searched_ = true;
    const std::string_view text = lowered_;
    const std::size_t term = search_string_.size();
    if (state_ == State::searching) {
        const std::size_t at = find_text(text, search_string_);
        if (at == std::string_view::npos) {
            // Keep what a match that starts in the next chunk, and the text
            // before it, may still need.
            const std::size_t overlap = term > 0 ? term - 1 : 0;
            const std::size_t keep_from = code_points_back(
                text, code_point_start(text, text.size() > overlap ? text.size() - overlap : 0),
                context_width);
            lowered_.erase(0, keep_from);
            return;
        }
        // The first occurrence: the text before it is all here, as what was
        // kept reaches context_width code points before any later match.
        const std::size_t from = code_points_back(text, at, context_width);
        lowered_.erase(0, from);
        match_at_ = at - from;
        state_ = State::context_after;
    }
    const std::size_t end =
        code_points_forward(lowered_, match_at_ + search_string_.size(), context_width);
    // Where the context reaches the end of what is lowered, more may follow.
    if (end == lowered_.size() && !at_end) return;
    window_ = lowered_.substr(0, end);
    state_ = State::done;
    std::string().swap(lowered_);
    lowering_.clear();
}

bool ChunkedTextSearch::lower_and_search(bool at_end) {
    const std::string_view chunk = lowering_.next_chunk(at_end);
    if (chunk.empty()) return false;
    const bool last = at_end && chunk.size() == lowering_.waiting();
    std::size_t from = 0;
    if (state_ == State::searching) {
        // A match that ends in the chunk begins in it or in the raw tail.
        const std::size_t prefix = code_points_forward(chunk, 0, term_code_points_);
        const bool may_hold = filter_.may_hold(chunk) ||
                              (!raw_tail_.empty() &&
                               filter_.may_hold(raw_tail_ + std::string(chunk.substr(0, prefix))));
        if (!may_hold && last) {
            // No match, and nothing after it.
            lowering_.clear();
            std::string().swap(lowered_);
            searched_ = true;
            return false;
        }
        if (!may_hold) {
            // Only the lower case that a later match and its context may need:
            // the chunk's last characters, from a place where they lower as in
            // the whole text.
            const std::size_t keep = search_string_.size() + context_width + 4;
            const std::size_t tail_at = code_points_back(chunk, chunk.size(), keep);
            from = tail_at > 0 ? lowering_.sound_cut_before(chunk, tail_at) : 0;
            // What was lowered before holds no match and is no longer needed.
            if (from > 0) lowered_.clear();
        }
    }
    // The raw characters that a match ending in the next chunk may begin with.
    const std::size_t before = std::max<std::size_t>(term_code_points_, 1) - 1;
    raw_tail_.append(chunk.substr(code_points_back(chunk, chunk.size(), before)));
    raw_tail_.erase(0, code_points_back(raw_tail_, raw_tail_.size(), before));
    lowering_.lower_chunk(chunk, from, lowered_);
    search_lowered(at_end && lowering_.waiting() == 0);
    return true;
}

void ChunkedTextSearch::feed(std::string_view piece) {
    if (state_ == State::done) return;
    lowering_.add(piece);
    lower_waiting();
}

void ChunkedTextSearch::feed_owned(std::string&& piece) {
    if (state_ == State::done) return;
    lowering_.add_owned(std::move(piece));
    lower_waiting();
}

void ChunkedTextSearch::lower_waiting() {
    while (state_ != State::done && lower_and_search(false)) {
    }
}

void ChunkedTextSearch::finish() {
    while (state_ != State::done && lower_and_search(true)) {
    }
    // All is lowered: the context after a match ends with the text, and an
    // empty text holds an empty search string.
    if (state_ != State::done && lowering_.waiting() == 0 &&
        (state_ != State::searching || !searched_)) {
        search_lowered(true);
    }
}

SearchResult ChunkedTextSearch::result(const std::string& file_path, ResultMap& map) const {
    if (state_ != State::done) return std::nullopt;
    result_add_to_dic(search_string_, file_path, window_, map);
    return ResultLine::match(file_path);
}

SearchResult search_text(std::string_view text, const std::string& file_path,
                         const std::string& search_string, ResultMap& map, TextChunking chunking) {
    ChunkedTextSearch search(search_string, chunking);
    for (std::size_t at = 0; at < text.size() && search.wants_more();) {
        // Pieces end on code point boundaries.
        std::size_t end = std::min(text.size(), at + chunking.read_block);
        while (end < text.size() && is_continuation(text[end])) ++end;
        search.feed(text.substr(at, end - at));
        at = end;
    }
    search.finish();
    return search.result(file_path, map);
}

}  // namespace lexavo
