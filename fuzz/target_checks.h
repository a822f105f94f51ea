// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// What every fuzz target body shares: what became of one input, the promises
// of the code under test that each input is checked against, the search of
// a reader's units in memory, and the search of an input's bytes as a file
// of one ending.
//
// A broken promise throws BrokenPromise, which no body catches: under
// libFuzzer it ends the run with the input saved, and in the replay test it
// fails the test with its text.

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "lexavo/result_map.h"
#include "lexavo/search.h"
#include "lexavo/text.h"
#include "unit_search.h"

namespace lexavo::fuzzing {

// What one input came to: the code under test refused it with a reason, read
// it and found no match, or found the search term in it.
enum class Outcome { rejected, read, matched };

class BrokenPromise : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

inline void require(bool holds, const std::string& what) {
    if (!holds) throw BrokenPromise(what);
}

// The term every target searches for; the seeds hold it in places.
inline const std::string needle = "needle";

// Lowers one unit as a search would and tells whether it holds the term.
// Every unit a reader hands out is UTF-8.
inline bool unit_matches(std::string_view text) {
    require(is_valid_utf8(text), "a unit is not UTF-8");
    return to_lower(text).find(needle) != std::string::npos;
}

// How a format words its result lines: the start of its error texts, and
// whether a match keeps the fixed workbook context instead of the text
// around the term.
struct Wording {
    std::string_view error_prefix = "Error reading ";
    bool workbook_context = false;
};

// The result line of one search of `path`, and the map it stored into: a
// match names the path and stores one context of the term (the text around
// it cut on code points, or the workbook's fixed one); an error text starts
// with the format's prefix and the path; nothing else stores anything.
inline Outcome check_result(const SearchResult& result, const std::string& path,
                            const ResultMap& map, const Wording& wording) {
    const auto entries = map.snapshot();
    if (!result) {
        require(entries.empty(), "a search without a result stored a context");
        return Outcome::read;
    }
    if (result->is_error()) {
        require(entries.empty(), "a failed search stored a context");
        require(result->text.starts_with(std::string(wording.error_prefix) + path + ": "),
                "error text without its prefix: " + result->text);
        return Outcome::rejected;
    }
    require(result->text == path, "a match names another path: " + result->text);
    require(entries.size() == 1 && entries[0].first == path, "a match stored no context");
    const MatchContext& context = entries[0].second;
    require(context.term == needle, "the context's term is not the search term");
    require(is_valid_utf8(context.before) && is_valid_utf8(context.after),
            "a context side is not UTF-8");
    if (wording.workbook_context) {
        require(context.before == "Нашел первый " && context.after.starts_with(" в sheet ") &&
                    context.after.ends_with("."),
                "a workbook match has another context");
    } else {
        require(code_point_count(context.before) <= context_width &&
                    code_point_count(context.after) <= context_width,
                "a context side is too wide");
    }
    return Outcome::matched;
}

// A path of its own for every process and thread: a fuzzer may run as several
// jobs at once.
inline std::string scratch_path(std::string_view ending) {
    static const std::string process_tag = std::to_string(std::random_device{}());
    const std::string thread_tag =
        std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id()));
    return (std::filesystem::temp_directory_path() /
            ("lexavo_fuzz_" + process_tag + "_" + thread_tag + std::string(ending)))
        .string();
}

// Runs `read` with a unit search of the term, as a format's search runs its
// reader over the bytes it read, and checks the result line and the map as
// check_result does. A reader's failure is a rejection that stores nothing.
template <typename Read>
Outcome search_in_memory(Read read, const Wording& wording = {}) {
    static const std::string path = "in memory";
    ResultMap map;
    SearchResult result;
    try {
        UnitSearch search(path, needle, map);
        read(search);
        result = search.result();
    } catch (const std::runtime_error&) {
        require(map.count() == 0, "a failed search stored a context");
        return Outcome::rejected;
    }
    return check_result(result, path, map, wording);
}

// Searches `bytes` for the term the way a run searches a file whose name
// ends in `ending`, and checks the result line.
inline Outcome search_as_file(std::string_view bytes, std::string_view ending,
                              const Wording& wording = {}) {
    const std::string path = scratch_path(ending);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    ResultMap map;
    const SearchResult result = search_string_in_file(path, needle, map);
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return check_result(result, path, map, wording);
}

}  // namespace lexavo::fuzzing
