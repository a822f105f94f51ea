// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The results map of a run: file path to the match context of its first match.

#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lexavo {

// What the results dialog shows for a file: the text before the match, the
// search string, the text after it. For workbooks a fixed triple instead.
struct MatchContext {
    std::string before;
    std::string term;
    std::string after;

    friend bool operator==(const MatchContext&, const MatchContext&) = default;
    // How test failures show a context.
    friend void PrintTo(const MatchContext& context, std::ostream* out) {
        *out << '{' << '"' << context.before << "\", \"" << context.term << "\", \""
             << context.after << "\"}";
    }
};

// Characters of context kept on each side of a match.
inline constexpr std::size_t context_width = 20;

// Insertion-ordered map from path to match context. Every operation is atomic
// against every other, so pool threads may store while the main thread clears
// and another thread takes a snapshot.
class ResultMap {
public:
    using Entry = std::pair<std::string, MatchContext>;

    // Stores the context under the path; a path already present gets the new
    // value and keeps its place.
    void store(const std::string& path, MatchContext context);
    // Removes every entry; the order starts afresh.
    void clear();
    [[nodiscard]] std::size_t count() const;
    // One consistent copy of every entry, in order.
    [[nodiscard]] std::vector<Entry> snapshot() const;

private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t> index_;
};

// The map of callers that name none (tools, tests); each run of the program
// makes its own.
extern ResultMap resultdic;

// Stores the context of the leftmost occurrence of `search_string` in `text`
// under `file_path`: up to `context_width` code points on each side, control
// characters kept. Stores nothing when it does not occur.
void result_add_to_dic(std::string_view search_string, const std::string& file_path,
                       std::string_view text, ResultMap& resultdic);

// The fixed context of a workbook match: "Нашел первый ", the search string,
// " в sheet " + the sheet name as stored + ".".
[[nodiscard]] MatchContext workbook_match_context(std::string_view search_string,
                                                  std::string_view sheet_name);

}  // namespace lexavo
