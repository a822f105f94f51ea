// SPDX-License-Identifier: AGPL-3.0-or-later
// The results map and the cutting of a match context.

#include "lexavo/result_map.h"

#include "lexavo/text.h"

namespace lexavo {

ResultMap resultdic;

void ResultMap::store(const std::string& path, MatchContext context) {
    std::lock_guard lock(mutex_);
    const auto [it, inserted] = index_.try_emplace(path, entries_.size());
    if (inserted) {
        entries_.emplace_back(path, std::move(context));
    } else {
        entries_[it->second].second = std::move(context);
    }
}

void ResultMap::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    index_.clear();
}

std::size_t ResultMap::count() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

std::vector<ResultMap::Entry> ResultMap::snapshot() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

void result_add_to_dic(std::string_view search_string, const std::string& file_path,
                       std::string_view text, ResultMap& resultdic) {
    // On valid UTF-8 a byte match always starts and ends on code point
    // boundaries, so the leftmost byte match is the leftmost character match.
    const std::size_t start = find_text(text, search_string);
    if (start == std::string_view::npos) return;
    const std::size_t end = start + search_string.size();
    const std::size_t before_begin = code_points_back(text, start, context_width);
    const std::size_t after_end = code_points_forward(text, end, context_width);
    resultdic.store(
        file_path,
        MatchContext{std::string(text.substr(before_begin, start - before_begin)),
                     std::string(search_string), std::string(text.substr(end, after_end - end))});
}

MatchContext workbook_match_context(std::string_view search_string, std::string_view sheet_name) {
    return MatchContext{"Нашел первый ", std::string(search_string),
                        " в sheet " + std::string(sheet_name) + "."};
}

}  // namespace lexavo
