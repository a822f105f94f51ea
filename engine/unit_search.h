// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The search that the readers of paragraphs, shapes and pages share: lower
// each unit, keep the first that holds the search string, and record it once
// the reader is done.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lexavo/result_map.h"
#include "lexavo/search.h"
#include "lexavo/text.h"

namespace lexavo {

// Receives the text of each unit in document order. Returning false says that
// no more texts are wanted.
using UnitSink = std::function<bool(std::string_view text)>;

// Calls `read(sink)`, where `sink(text)` takes the text of one unit and
// returns false once no more units are wanted. The first unit whose lowered
// text contains `search_string` is kept; only after `read` has returned (so
// a reader that parses to the end has reported any damage by throwing) is it
// stored in `map` and the path returned. No match gives no result line.
template <typename Read>
[[nodiscard]] SearchResult search_units(Read read, const std::string& file_path,
                                        const std::string& search_string, ResultMap& map) {
    std::optional<std::string> matched;
    read([&](std::string_view text) {
        std::string lowered = to_lower(text);
        if (lowered.find(search_string) == std::string::npos) return true;
        matched = std::move(lowered);
        return false;
    });
    if (!matched) return std::nullopt;
    result_add_to_dic(search_string, file_path, *matched, map);
    return ResultLine::match(file_path);
}

}  // namespace lexavo
