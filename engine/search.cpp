// SPDX-License-Identifier: AGPL-3.0-or-later
// search_string_in_file: the dispatch by the format table and the outer
// error guard.

#include "lexavo/search.h"

#include <exception>
#include <string_view>

#include "format_table.h"

namespace lexavo {
namespace {

// A per-format search. Runs inside the dispatch's error guard: a failure it
// does not turn into its own error text leaves it as an exception, which the
// guard turns into "Error reading ...".
using FormatSearch = SearchResult (*)(const std::string& file_path,
                                      const std::string& search_string, ResultMap& map);
constexpr FormatSearch no_search = nullptr;

struct Dispatch {
    std::string_view extension;
    FormatSearch search;
};

#define LEXAVO_FORMAT(extension, kind, search) Dispatch{extension, search},
constexpr Dispatch dispatch_table[] = {LEXAVO_FORMAT_TABLE(LEXAVO_FORMAT)};
#undef LEXAVO_FORMAT

}  // namespace

SearchResult search_string_in_file(const std::string& file_path, const std::string& search_string,
                                   ResultMap& map) {
    try {
        // No extension ends another (formats.cpp checks it), so at most one
        // row answers.
        for (const Dispatch& row : dispatch_table) {
            if (!file_path.ends_with(row.extension)) continue;
            if (row.search == no_search) return std::nullopt;
            return row.search(file_path, search_string, map);
        }
        return std::nullopt;
    } catch (const std::exception& e) {
        return ResultLine::error("Error reading " + file_path + ": " + e.what());
    } catch (...) {
        return ResultLine::error("Error reading " + file_path + ": unknown error");
    }
}

}  // namespace lexavo
