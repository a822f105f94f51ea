// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The search of one ordinary file and the result line it hands back.

#include <optional>
#include <ostream>
#include <string>

#include "lexavo/result_map.h"

namespace lexavo {

// What a search hands back to the run when there is something to report: the
// file's path on a match, or an error text. The run queues the text as it is;
// the kind only decides how the progress log shows it.
struct ResultLine {
    enum class Kind { path, error };

    Kind kind = Kind::path;
    std::string text;

    [[nodiscard]] static ResultLine match(std::string path) {
        return {Kind::path, std::move(path)};
    }
    [[nodiscard]] static ResultLine error(std::string text) {
        return {Kind::error, std::move(text)};
    }
    [[nodiscard]] bool is_error() const { return kind == Kind::error; }

    friend bool operator==(const ResultLine&, const ResultLine&) = default;
    // How test failures show a result line.
    friend void PrintTo(const ResultLine& line, std::ostream* out) {
        *out << (line.is_error() ? "error: \"" : "match: \"") << line.text << '"';
    }
};

// No value: the file has no match, or its ending has no search.
using SearchResult = std::optional<ResultLine>;

// Searches one ordinary file (never .doc or .ppt) for `search_string`, which
// is already trimmed and in lower case. The format is chosen by the path's
// case-sensitive ending (lexavo/formats.h). On a match the context is stored in `map` before the
// path is returned. Never throws: every failure becomes an error text,
// "Error reading " + path + ": " + the description, unless the format has an
// error text of its own.
[[nodiscard]] SearchResult search_string_in_file(const std::string& file_path,
                                                 const std::string& search_string,
                                                 ResultMap& map = resultdic);

}  // namespace lexavo
