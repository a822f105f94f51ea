// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Single-byte code pages as tables of 256 code points: the program's own
// tables for code pages that ICU lacks or reads as another one, and the
// mending of ICU's tables where they disagree with their code page.

#include <array>
#include <string_view>

namespace lexavo {

using ByteTable = std::array<char32_t, 256>;

// A table entry for a byte that the code page leaves undefined.
inline constexpr char32_t undefined_byte = 0xFFFFFFFF;

// The program's own table for ISO-8859-16 and VISCII (which this ICU lacks)
// and TIS-620 (which ICU reads as windows-874, defining bytes that TIS-620
// leaves undefined). Names compare as ICU compares them, ignoring case and
// punctuation. nullptr for any other name.
[[nodiscard]] const ByteTable* builtin_table(std::string_view name);

// True for a table that has the controls 0x1A, 0x1C and 0x7F in each other's
// places, as ICU's tables made from IBM's PC code pages do.
[[nodiscard]] bool rotates_controls(char32_t at_1a, char32_t at_1c, char32_t at_7f);

// Mends the table that ICU gives for the single-byte code page it calls
// `canonical`, so that every byte the code page defines gives its own
// character and every other byte is undefined_byte.
void mend_icu_table(std::string_view canonical, ByteTable& table);

}  // namespace lexavo
