// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The body of the PDF fuzz target, shared by the fuzzer and by the test that
// replays its corpus (tests/data/fuzz/pdf_fuzzer/).

#include <string>
#include <string_view>
#include <vector>

#include "pdf.h"
#include "pdf_fixture.h"
#include "target_checks.h"

namespace lexavo::fuzzing {

// The pages of the PDF in `bytes`, searched as the .pdf search does.
inline Outcome search_pdf_pages(std::string_view bytes) {
    return search_in_memory([&](UnitSearch& search) {
        read_pdf_pages(bytes, [&](std::string_view text) {
            require(is_valid_utf8(text), "a unit is not UTF-8");
            return search.unit(text);
        });
    });
}

// An input that starts with the PDF header is a whole file. Any other is the
// content streams of the pages, split at "|||", written into an otherwise
// sound document whose pages can use the font /F1 and the image /Im1, so
// that mutations reach the page interpreter and the text extraction instead
// of the cross-reference repair.
inline Outcome run_pdf_target(std::string_view input) {
    if (input.starts_with("%PDF")) return search_pdf_pages(input);
    constexpr std::string_view separator = "|||";
    std::vector<std::string> pages;
    for (;;) {
        const std::size_t at = input.find(separator);
        pages.emplace_back(input.substr(0, at));
        if (at == std::string_view::npos) break;
        input.remove_prefix(at + separator.size());
    }
    return search_pdf_pages(lexavo::testing::make_pdf(pages));
}

}  // namespace lexavo::fuzzing
