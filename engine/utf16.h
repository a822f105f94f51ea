// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// UTF-16 units in the engine's 8-bit texts: the texts of legacy workbooks and
// of Windows, in UTF-8, and file names as Windows stores them, in WTF-8.
//
// A Windows name is a sequence of 16-bit units that need not be valid
// UTF-16: a surrogate may stand alone. WTF-8 writes every such sequence in
// bytes and reads it back unit for unit, so a path made from a listed name
// still opens that file. On valid UTF-16 it is exactly UTF-8; a lone
// surrogate takes the three bytes its code point would (ED A0..BF xx).

#include <string>
#include <string_view>

namespace lexavo {

// UTF-8 of the units; a surrogate that is not half of a pair becomes U+FFFD.
[[nodiscard]] std::string utf8_from_utf16(std::u16string_view units);

// WTF-8 of the units: every surrogate that is not half of a pair is kept.
[[nodiscard]] std::string wtf8_from_utf16(std::u16string_view units);

// The units of a WTF-8 (and so of any UTF-8) text. A byte that begins no
// well-formed sequence, or a sequence cut short, becomes U+FFFD.
[[nodiscard]] std::u16string utf16_from_wtf8(std::string_view bytes);

}  // namespace lexavo
