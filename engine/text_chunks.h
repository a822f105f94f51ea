// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The search of a text of any size: its decoded form comes in pieces, is
// lowered a chunk at a time and searched with the overlap that a match and
// its context need, so memory stays bounded whatever the size of the text.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lexavo/result_map.h"
#include "lexavo/search.h"
#include "lexavo/text.h"

namespace lexavo {

// How a text is cut up. The defaults bound one file's text to a few
// megabytes; tests make them tiny so that every boundary case is met in a
// short text.
struct TextChunking {
    // Bytes of the file read at a time.
    std::size_t read_block = std::size_t{1} << 20;
    // Decoded bytes lowered at a time, about: the cut moves to where the
    // lower case of a capital sigma cannot depend on the other side.
    std::size_t lower_chunk = std::size_t{256} << 10;
    // Decoded bytes that wait before a chunk is cut off: the place for the
    // cut is looked for in all of them. Where there is none (only in a run
    // of capital sigmas and case-ignorable characters), the chunk is cut at
    // lower_chunk all the same.
    std::size_t lower_limit = std::size_t{512} << 10;
};

// Lowers a UTF-8 text that is given in pieces, a chunk at a time, each cut
// so that it lowers as it does inside the whole text.
class ChunkedLowering {
public:
    explicit ChunkedLowering(TextChunking chunking = {});

    // Takes the next piece: valid UTF-8 that ends on a code point boundary.
    void add(std::string_view piece) {
        compact();
        pending_ += piece;
    }
    // The same, taking the piece's bytes when nothing waits; `piece` is left
    // empty.
    void add_owned(std::string&& piece) {
        compact();
        if (pending_.empty()) {
            pending_.swap(piece);
            piece.clear();
        } else {
            pending_ += piece;
        }
    }
    // Appends the lower case of the next chunk to `out` once enough text
    // waits for a cut, or, `at_end` of the text, of what waits. Returns
    // whether it lowered anything. Throws when the text cannot be lowered.
    bool lower_next(std::string& out, bool at_end);
    // The chunk that lower_next would lower next, in what waits; empty when
    // it would lower nothing.
    [[nodiscard]] std::string_view next_chunk(bool at_end) const;
    // Appends the lower case of `chunk`, the next chunk, from byte `from`
    // on, and drops the chunk. `from` is 0 or a sound_cut_before.
    void lower_chunk(std::string_view chunk, std::size_t from, std::string& out);
    // A place at or before byte `at` of the next chunk from which its rest
    // lowers as it does in the whole text; 0 when none is near.
    [[nodiscard]] std::size_t sound_cut_before(std::string_view chunk, std::size_t at) const;

    // Bytes given and not yet lowered.
    [[nodiscard]] std::size_t waiting() const { return pending_.size() - lowered_from_; }
    [[nodiscard]] std::string_view pending() const {
        return std::string_view(pending_).substr(lowered_from_);
    }

    // Frees what waits.
    void clear() {
        std::string().swap(pending_);
        lowered_from_ = 0;
    }

private:
    // Where the text waiting is cut.
    [[nodiscard]] std::size_t cut_point(bool at_end) const;

    TextChunking chunking_;
    // Drops what is lowered from pending_.
    void compact() {
        pending_.erase(0, lowered_from_);
        lowered_from_ = 0;
    }

    // Decoded text; what is not yet lowered starts at lowered_from_, so
    // that cutting a chunk off does not move the rest.
    std::string pending_;
    std::size_t lowered_from_ = 0;
    // What the sigma rule sees of the last character before pending_ that
    // is not case-ignorable.
    unsigned char before_pending_;
    std::string scratch_;  // a chunk's lower case, when it differs
};

// Tells, without lowering a text, when its lower case cannot hold a search
// string: most texts searched hold none, and lowering is most of their cost.
// A character lowers to one character of its own, but for a few that become
// two; so the lower case of a text holds the search string only where the
// text holds, character for character, one whose lower case is each
// character of the search string.
class LoweredMatchFilter {
public:
    // `search_string` is already lowered.
    explicit LoweredMatchFilter(std::string_view search_string);
    // False only when the lower case of `text`, valid UTF-8, cannot hold the
    // search string.
    [[nodiscard]] bool may_hold(std::string_view text) const;

private:
    [[nodiscard]] bool holds_at(std::string_view text, std::size_t anchor, std::size_t end) const;

    bool enabled_ = false;
    // For each character of the search string, the characters whose lower
    // case it may be.
    std::vector<std::vector<char32_t>> sources_;
    // And the last bytes of those characters, each once.
    std::vector<std::vector<unsigned char>> last_bytes_;
};

// Lowers a UTF-8 text that is given in pieces and finds the first occurrence
// of the search string in the lowered text, with the context that the whole
// lowered text would give it.
class ChunkedTextSearch {
public:
    // `search_string` is already trimmed and lowered.
    explicit ChunkedTextSearch(std::string search_string, TextChunking chunking = {})
        : search_string_(std::move(search_string)), filter_(search_string_), lowering_(chunking) {}

    // Takes the next piece of the text: valid UTF-8 that ends on a code point
    // boundary. Once the match and its context are known, pieces are
    // ignored. Throws when the text cannot be lowered.
    void feed(std::string_view piece);
    // The same, taking the piece's bytes where it can; `piece` is left empty.
    void feed_owned(std::string&& piece);

    // The text has ended: lowers and searches what is left.
    void finish();

    // False once the match and its context are known: the rest of the text
    // is not needed (though a decoder may still have to check it).
    [[nodiscard]] bool wants_more() const { return state_ != State::done; }

    // After finish(): stores the context of the match, if there is one, and
    // gives the path; no value without a match.
    [[nodiscard]] SearchResult result(const std::string& file_path, ResultMap& map) const;

private:
    enum class State { searching, context_after, done };

    void search_lowered(bool at_end);
    void lower_waiting();
    // Lowers and searches the next chunk, if one waits; false if none does.
    bool lower_and_search(bool at_end);

    const std::string search_string_;
    const LoweredMatchFilter filter_;
    ChunkedLowering lowering_;
    bool searched_ = false;  // some of the text has been lowered and searched
    // The code points of the search string, and as many but one of the text
    // before what waits: a match that begins there may end in the next chunk.
    const std::size_t term_code_points_ = code_point_count(search_string_);
    std::string raw_tail_;
    State state_ = State::searching;
    // Lowered text: the tail of what was searched that a later match or its
    // context may still need, then what is not yet searched.
    std::string lowered_;
    std::size_t match_at_ = 0;  // in lowered_, in state context_after
    std::string window_;        // the match with its context on each side
};

// Searches a file whose whole text is one unit, lowering it in chunks.
[[nodiscard]] SearchResult search_text(std::string_view text, const std::string& file_path,
                                       const std::string& search_string, ResultMap& map,
                                       TextChunking chunking = {});

}  // namespace lexavo
