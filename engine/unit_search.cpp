// SPDX-License-Identifier: AGPL-3.0-or-later
// The unit search: the bound on a unit's text, lower case, substring test,
// match context.

#include "unit_search.h"

#include <stdexcept>

#include "lexavo/text.h"

namespace lexavo {

void UnitText::check() {
    // A character takes at least one byte, so the characters need counting
    // only once the bytes pass the bound: most units never get there.
    if (text_.size() <= max_unit_characters) return;
    // Every byte but a continuation byte starts a character.
    for (; counted_bytes_ < text_.size(); ++counted_bytes_)
        characters_ += (static_cast<unsigned char>(text_[counted_bytes_]) & 0xC0) != 0x80;
    if (characters_ > max_unit_characters) {
        throw std::runtime_error(std::string("a ") + kind_ + " holds more than " +
                                 std::to_string(max_unit_characters) + " characters");
    }
}

void UnitText::append(std::string_view piece) {
    text_ += piece;
    check();
}

void UnitText::append_code_point(char32_t c) {
    append_utf8(text_, c);
    check();
}

std::optional<std::string_view> UnitSearch::lowered_match(std::string_view text) {
    const std::string_view lowered_text = lowered(text, scratch_);
    if (find_text(lowered_text, search_string_) == std::string_view::npos) return std::nullopt;
    return lowered_text;
}

bool UnitSearch::unit(std::string_view text) {
    if (match_ != Match::none) return false;
    const std::optional<std::string_view> lowered_text = lowered_match(text);
    if (!lowered_text) return true;
    match_ = Match::unit;
    matched_.assign(*lowered_text);
    return false;
}

bool UnitSearch::cell(std::string_view sheet_name, std::string_view text) {
    if (match_ != Match::none) return false;
    if (!lowered_match(text)) return true;
    match_ = Match::cell;
    matched_ = sheet_name;
    return false;
}

SearchResult UnitSearch::result() {
    switch (match_) {
        case Match::none:
            return std::nullopt;
        case Match::unit:
            result_add_to_dic(search_string_, file_path_, matched_, map_);
            break;
        case Match::cell:
            map_.store(file_path_, workbook_match_context(search_string_, matched_));
            break;
    }
    return ResultLine::match(file_path_);
}

}  // namespace lexavo
