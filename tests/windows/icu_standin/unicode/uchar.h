// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Character properties for the Windows test program: no character is cased
// or case-ignorable here, which only moves where plain text is cut into
// chunks, never what a search finds.

#include <cstdint>

using UChar32 = int32_t;
enum UProperty { UCHAR_CASE_IGNORABLE = 50, UCHAR_CASED = 49 };
inline bool u_hasBinaryProperty(UChar32, UProperty) { return false; }
