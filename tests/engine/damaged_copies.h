// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Damaged copies of a sound document, each with what its search must give.
// A copy cut before the end of what the search must read to reach the words
// has to fail, and so has a copy with a byte changed in a part that the
// search must read whole; no damage may ever pass for "no match" where the
// words could not have been lost.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lexavo/search.h"
#include "test_util.h"

namespace lexavo::testing {

// What the search of a damaged copy may give.
enum class Outcome {
    failure,      // the branch's error text, nothing stored
    result_line,  // the path (its context stored) or the error text, never nothing
    any,          // also nothing: the damage may have hit the words themselves
};

// Bytes [begin, end) of the file; a copy with a byte changed there must give
// `changed`.
struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
    Outcome changed = Outcome::any;
};

// A sound document in which `search` is found, and what its copies must give.
struct DamagePlan {
    std::string name;    // for file names and messages
    std::string ending;  // ".pdf", ".xlsx", ...
    std::string bytes;
    std::string search;
    // A copy shorter than this lacks part of what the search reads before it
    // reaches the words, so it must fail; a longer one gives a result line.
    // `never`: even the sound file fails (it needs a password).
    std::size_t intact_from = 0;
    std::vector<Span> spans;  // a byte changed elsewhere: any outcome

    static constexpr std::size_t never = static_cast<std::size_t>(-1);
};

struct DamagedCopy {
    std::string label;  // "name cut to 812 bytes", "name with bytes changed at 30, 77"
    std::string bytes;
    Outcome outcome;
};

// The end of the first occurrence of `words` in `bytes`; fails the test when
// there is none.
inline std::size_t end_of(std::string_view bytes, std::string_view words) {
    const std::size_t at = bytes.find(words);
    EXPECT_NE(at, std::string_view::npos) << "no \"" << words << "\" in the fixture";
    return at == std::string_view::npos ? bytes.size() : at + words.size();
}

// Little-endian fields of a zip archive; 0 past its end.
inline std::size_t zip_u16(std::string_view zip, std::size_t at) {
    return at + 2 <= zip.size() ? std::size_t{static_cast<unsigned char>(zip[at])} |
                                      std::size_t{static_cast<unsigned char>(zip[at + 1])} << 8
                                : std::size_t{0};
}
inline std::size_t zip_u32(std::string_view zip, std::size_t at) {
    return zip_u16(zip, at) | zip_u16(zip, at + 2) << 16;
}

// Where the central directory record of a zip entry starts. Fails the test
// when the archive has no such entry.
inline std::size_t zip_central_record(std::string_view zip, std::string_view name) {
    const std::size_t end_record = zip.rfind(std::string_view("PK\x05\x06", 4));
    if (end_record != std::string_view::npos) {
        std::size_t at = zip_u32(zip, end_record + 16);
        for (std::size_t i = 0, count = zip_u16(zip, end_record + 10); i < count && at < zip.size();
             ++i) {
            const std::size_t name_size = zip_u16(zip, at + 28);
            if (zip.substr(at + 46, name_size) == name) return at;
            at += 46 + name_size + zip_u16(zip, at + 30) + zip_u16(zip, at + 32);
        }
    }
    ADD_FAILURE() << "no zip entry " << name;
    return zip.size();
}

// The bytes [begin, end) that hold the stored data of a zip entry, from the
// central directory and the entry's local header; the last byte is left out,
// since it may end in the padding bits of a deflate stream. Fails the test
// when the archive has no such entry.
inline std::pair<std::size_t, std::size_t> zip_entry_data(std::string_view zip,
                                                          std::string_view name) {
    const std::size_t at = zip_central_record(zip, name);
    if (at == zip.size()) return {0, 0};
    const std::size_t compressed = zip_u32(zip, at + 20);
    const std::size_t local = zip_u32(zip, at + 42);
    const std::size_t data = local + 30 + zip_u16(zip, local + 26) + zip_u16(zip, local + 28);
    return {data, data + compressed - (compressed > 0 ? 1 : 0)};
}

// Copies of the plan's file cut short at lengths spread over the whole file
// (just before and at `intact_from` among them), and `changed_copies` copies
// with one to four bytes changed, half of them inside the plan's spans.
// Repeatable for a given seed.
inline std::vector<DamagedCopy> damaged_copies(const DamagePlan& plan, int changed_copies,
                                               std::uint32_t seed) {
    const std::string& bytes = plan.bytes;
    const std::size_t n = bytes.size();
    std::vector<DamagedCopy> copies;

    std::vector<std::size_t> lengths = {0, 1, 4, 9, 30, n / 4, n / 3, n / 2, 2 * n / 3, n - 1};
    for (std::size_t k = 1; k < 24; ++k) lengths.push_back(n * k / 24);
    if (plan.intact_from != DamagePlan::never && plan.intact_from > 0) {
        lengths.push_back(plan.intact_from - 1);
        lengths.push_back(plan.intact_from);
    }
    std::sort(lengths.begin(), lengths.end());
    lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
    for (std::size_t length : lengths) {
        if (length >= n) continue;
        const bool lost = plan.intact_from == DamagePlan::never || length < plan.intact_from;
        copies.push_back({plan.name + " cut to " + std::to_string(length) + " bytes",
                          bytes.substr(0, length), lost ? Outcome::failure : Outcome::result_line});
    }

    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int c = 0; c < changed_copies; ++c) {
        std::string copy = bytes;
        std::string label = plan.name + " with bytes changed at";
        const Span* span = nullptr;
        if (c % 2 == 0 && !plan.spans.empty()) {
            span = &plan.spans[static_cast<std::size_t>(c / 2) % plan.spans.size()];
            if (span->end <= span->begin) span = nullptr;
        }
        // The strictest rule of the spans hit holds, unless a change falls
        // outside them: that one may keep a part from being read at all.
        Outcome outcome = Outcome::any;
        bool outside = false;
        for (int k = 0, changes = 1 + c % 4; k < changes; ++k) {
            const std::size_t at =
                span ? span->begin + next() % (span->end - span->begin) : next() % n;
            copy[at] = static_cast<char>(copy[at] ^ static_cast<char>(1 + next() % 255));
            label += " " + std::to_string(at);
            bool inside = false;
            for (const Span& s : plan.spans) {
                if (at < s.begin || at >= s.end) continue;
                inside = true;
                if (s.changed < outcome) outcome = s.changed;
            }
            outside = outside || !inside;
        }
        if (outside) outcome = Outcome::any;
        copies.push_back({std::move(label), std::move(copy), outcome});
    }
    return copies;
}

// Empty when `result`, the search of `path` with `map` holding only what that
// search stored, is one that `outcome` allows; otherwise what is wrong.
// `frame` is the start of the branch's error text ("Error reading ").
inline std::string judge(Outcome outcome, const std::string& path, const SearchResult& result,
                         const ResultMap& map, std::string_view frame) {
    if (!result) {
        if (map.count() != 0) return "no result line, yet an entry was stored";
        return outcome == Outcome::any ? "" : "no result line";
    }
    if (!result->is_error()) {
        if (outcome == Outcome::failure) return "a match: " + result->text;
        if (result->text != path) return "a match that is not the path: " + result->text;
        const auto entries = map.snapshot();
        if (entries.size() != 1 || entries[0].first != path) return "a match with nothing stored";
        return "";
    }
    const std::string prefix = std::string(frame) + path + ": ";
    if (result->text.rfind(prefix, 0) != 0 || result->text.size() == prefix.size())
        return "an error text without the frame or a reason: " + result->text;
    if (map.count() != 0) return "an error text, yet an entry was stored";
    return "";
}

// Searches every damaged copy of every plan on this thread and reports each
// copy whose result its outcome does not allow. The sound file must match,
// unless its plan says it never can.
inline void expect_damaged_copies(const std::vector<DamagePlan>& plans, std::string_view frame,
                                  int changed_copies = 40) {
    TempDir dir;
    std::uint32_t seed = 20240601;
    for (const DamagePlan& plan : plans) {
        {
            const std::string path = dir.write(plan.name + "-sound" + plan.ending, plan.bytes);
            ResultMap map;
            const SearchResult result = search_string_in_file(path, plan.search, map);
            const bool fails = plan.intact_from == DamagePlan::never;
            const std::string wrong =
                judge(fails ? Outcome::failure : Outcome::result_line, path, result, map, frame);
            EXPECT_EQ(wrong, "") << plan.name << ", the sound file";
            if (!fails) {
                EXPECT_TRUE(result && !result->is_error()) << plan.name << " must match";
            }
        }
        std::size_t number = 0;
        for (const DamagedCopy& copy : damaged_copies(plan, changed_copies, seed++)) {
            const std::string path =
                dir.write(plan.name + "-" + std::to_string(number++) + plan.ending, copy.bytes);
            ResultMap map;
            const SearchResult result = search_string_in_file(path, plan.search, map);
            EXPECT_EQ(judge(copy.outcome, path, result, map, frame), "") << copy.label;
        }
    }
}

}  // namespace lexavo::testing
