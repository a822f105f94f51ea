// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The body of the plain-text fuzz target, shared by the fuzzer and by the
// test that replays its corpus (tests/data/fuzz/text_fuzzer/).

#include <optional>
#include <string>
#include <string_view>

#include "encoding.h"
#include "target_checks.h"

namespace lexavo::fuzzing {

// The first byte chooses the ending (odd: .html, even: .txt); the rest is the
// file's content. Checks the guess and the strict decoding on their own, then
// searches the content as a file of that ending. A .txt file is decoded
// whole in the guessed encoding (the system's without a guess), so its
// search must fail exactly when that decoding fails, and match exactly when
// the lowered text holds the term.
inline Outcome run_text_target(std::string_view input) {
    const bool html = !input.empty() && (static_cast<unsigned char>(input[0]) & 1) != 0;
    const std::string_view content = input.empty() ? input : input.substr(1);

    // All-ASCII content is ASCII unless it holds an ESC or "~{", which start
    // the escape sequences of ISO-2022 and HZ; other valid UTF-8 is UTF-8.
    const std::optional<std::string> guess = detect_encoding(content);
    const bool ascii = is_ascii(content);
    const bool escapes = content.find('\x1B') != std::string_view::npos ||
                         content.find("~{") != std::string_view::npos;
    if (!content.empty() && ((ascii && !escapes) || (!ascii && is_valid_utf8(content)))) {
        require(guess == (ascii ? "ASCII" : "UTF-8"),
                "UTF-8 content guessed as " + guess.value_or("nothing"));
    }
    Outcome decoded_outcome = Outcome::rejected;
    try {
        const std::string text = decode_strict(content, guess ? *guess : system_default_encoding());
        require(text.find('\r') == std::string::npos, "a decoded text keeps a CR");
        decoded_outcome = unit_matches(text) ? Outcome::matched : Outcome::read;
    } catch (const DecodeError&) {
    } catch (const UnsupportedEncoding&) {
    }

    const Outcome searched = search_as_file(content, html ? ".html" : ".txt");
    if (!html) require(searched == decoded_outcome, "the .txt search disagrees with its decoding");
    return searched;
}

}  // namespace lexavo::fuzzing
