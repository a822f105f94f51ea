// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The one matcher of the engine. Every reader walks its units (paragraphs,
// shapes, pages, cells, or a whole text) in document order and pushes each
// one's text here; the search lowers it, keeps the first that holds the
// search string, and records the match once the reader is done. It knows no
// formats, and the readers know no search strings.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lexavo/result_map.h"
#include "lexavo/search.h"

namespace lexavo {

// Receives the text of each unit in document order. Returning false says that
// no more texts are wanted.
using UnitSink = std::function<bool(std::string_view text)>;

// Receives the text form of each cell that holds a value, with the name of
// its sheet, sheets in workbook order and cells row by row. Returning false
// says that no more cells are wanted.
using CellSink = std::function<bool(std::string_view sheet_name, std::string_view text)>;

// The most characters (code points) one unit may hold, 2^22: some 2,000
// pages of text in one paragraph, 128 times what a spreadsheet cell takes.
// A unit is held whole while it is gathered, lowered and searched, so without
// a bound one small crafted file could make a single unit take gigabytes; at
// the bound it takes at most 16 MiB of UTF-8.
inline constexpr std::size_t max_unit_characters = std::size_t{1} << 22;

// The text of one unit as a reader gathers it, piece by piece. Past
// max_unit_characters it throws "a <kind> holds more than N characters",
// which ends the read (the text then holds the piece that passed the bound).
class UnitText {
public:
    // `kind` names the unit in that text: "paragraph", "shape", "page",
    // "cell".
    explicit UnitText(const char* kind) : kind_(kind) {}

    // Appends UTF-8.
    void append(std::string_view piece);
    void append(char c) { append(std::string_view(&c, 1)); }
    // Appends the UTF-8 form of one code point.
    void append_code_point(char32_t c);

    [[nodiscard]] const std::string& text() const { return text_; }
    void clear() {
        text_.clear();
        characters_ = 0;
        counted_bytes_ = 0;
    }

private:
    void check();

    const char* kind_;
    std::string text_;
    std::size_t characters_ = 0;  // in the first counted_bytes_ bytes of text_
    std::size_t counted_bytes_ = 0;
};

class UnitSearch {
public:
    // `search_string` is already trimmed and lowered. The arguments must
    // outlive the search.
    UnitSearch(const std::string& file_path, const std::string& search_string, ResultMap& map)
        : file_path_(file_path), search_string_(search_string), map_(map) {}

    // Takes the text of one unit. Returns false once a unit has matched (the
    // first one is kept): no more units are wanted. Throws when the text
    // cannot be lowered.
    bool unit(std::string_view text);

    // Takes the text form of one cell of the named sheet. A workbook match is
    // recorded with the workbook context, which names the sheet instead of
    // cutting the cell's text.
    bool cell(std::string_view sheet_name, std::string_view text);

    // unit() and cell() as a reader's sinks.
    [[nodiscard]] UnitSink sink() {
        return [this](std::string_view text) { return unit(text); };
    }
    [[nodiscard]] CellSink cell_sink() {
        return [this](std::string_view sheet_name, std::string_view text) {
            return cell(sheet_name, text);
        };
    }

    // False once a unit has matched.
    [[nodiscard]] bool wants_more() const { return match_ == Match::none; }

    // Stores the context of the match, if there is one, in the map and gives
    // the path; no value without a match. Called once the reader is done, so
    // that a reader which parses to the end has reported any damage by
    // throwing before anything is stored.
    [[nodiscard]] SearchResult result();

private:
    enum class Match { none, unit, cell };

    // The lowered text (the text itself when it is already lower case) when
    // it holds the search string; valid until the next call.
    [[nodiscard]] std::optional<std::string_view> lowered_match(std::string_view text);

    const std::string& file_path_;
    const std::string& search_string_;
    ResultMap& map_;
    Match match_ = Match::none;
    std::string matched_;  // the unit's lowered text, or the cell's sheet name
    std::string scratch_;  // a unit's lowered text, when lowering changes it
};

}  // namespace lexavo
