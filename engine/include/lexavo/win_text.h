// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// UTF-8 and UTF-16 conversion and error messages for the Windows sources.
// Included only by *_windows.cpp files.

#include <windows.h>

#include <string>
#include <string_view>

namespace lexavo {

// UTF-8, or a name or path in WTF-8 (wide_to_wtf8), to UTF-16, unit for
// unit; a byte that is neither becomes U+FFFD.
[[nodiscard]] std::wstring utf8_to_wide(std::string_view text);
// Text to UTF-8; a lone surrogate becomes U+FFFD.
[[nodiscard]] std::string wide_to_utf8(std::wstring_view text);
// A name or path as the file system gives it, in WTF-8, so that a lone
// surrogate in it survives the way back through utf8_to_wide.
[[nodiscard]] std::string wide_to_wtf8(std::wstring_view text);
// The system's message for an error code, in UTF-8, without a trailing line break.
[[nodiscard]] std::string windows_error_message(DWORD code);

}  // namespace lexavo
