// SPDX-License-Identifier: AGPL-3.0-or-later
// The unit search: lower case, substring test, match context.

#include "unit_search.h"

#include "lexavo/text.h"

namespace lexavo {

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
