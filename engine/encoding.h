// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Guessing and strictly decoding the encoding of plain-text files.

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lexavo {

// An invalid or undefined byte sequence, or a content that ends inside a
// character. The message names the encoding and the byte offset.
class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An encoding name the decoder does not know.
class UnsupportedEncoding : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The encoding of the whole content: "ASCII" when all of it is ASCII and it
// holds neither an ESC nor "~{" (which start the escape sequences of
// ISO-2022 and HZ), "UTF-8" for other valid UTF-8, otherwise the detector's
// guess from detector_sample; no answer for empty content or when the
// detector has none.
[[nodiscard]] std::optional<std::string> detect_encoding(std::string_view bytes);

// detect_encoding's answer, and whether it rests on every byte having been
// found valid UTF-8 (the detector itself may say "UTF-8" for content that
// is not).
struct EncodingGuess {
    std::optional<std::string> encoding;
    bool valid_utf8 = false;
};
[[nodiscard]] EncodingGuess guess_encoding(std::string_view bytes);

// The detector is given the content in blocks of this size...
inline constexpr std::size_t detector_block = 4096;
// ...until the blocks given have held this many non-ASCII bytes (the first
// block of Cyrillic or East Asian text, some 80 KB of French)...
inline constexpr std::size_t detector_sample_non_ascii = 2048;
// ...or this many bytes have been given (text with a rare non-ASCII byte).
inline constexpr std::size_t detector_sample_cap = 256 * 1024;

// What the detector is given of the content: the runs of blocks that hold a
// non-ASCII byte, an ESC or "~{", in order, each but the last carried on to
// a point where no character or escape sequence is cut. They are joined into
// one piece: fed piece by piece, the detector may settle on what the first
// piece alone suggests (a Latin code page for an ASCII head with one stray
// character).
[[nodiscard]] std::string detector_sample(std::string_view bytes);

// The detector's guess for the bytes, named as the decoder names it; no
// answer when it has none.
[[nodiscard]] std::optional<std::string> detector_guess(std::string_view bytes);

// Decodes the whole content strictly to UTF-8 and turns CR LF and lone CR
// into LF. Nothing is replaced or skipped. Takes ICU's names, every name
// the detector gives, and the program's own tables (ISO-8859-16, VISCII,
// TIS-620). Throws DecodeError or UnsupportedEncoding.
[[nodiscard]] std::string decode_strict(std::string_view bytes, std::string_view encoding);

// decode_strict of content already found to be valid UTF-8 (its guess says
// so), without a second look: the bytes themselves, without a byte order mark,
// CR LF and lone CR turned into LF.
[[nodiscard]] std::string decode_valid_utf8(std::string bytes);

// The system's default text encoding, named as the decoder names it.
[[nodiscard]] std::string system_default_encoding();

// The decoder's name for a Windows code page, such as the ANSI code page:
// "windows-" and its number, the name of ICU's table of the Windows code
// page (ICU's "cp" names open IBM's tables of the same numbers).
[[nodiscard]] std::string windows_code_page_encoding(unsigned code_page);

}  // namespace lexavo
