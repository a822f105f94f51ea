// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// UTF-8 and UTF-16 conversion and error messages for the Windows sources.
// Included only by *_windows.cpp files.

#include <windows.h>

#include <string>
#include <string_view>

namespace lexavo {

[[nodiscard]] std::wstring utf8_to_wide(std::string_view text);
[[nodiscard]] std::string wide_to_utf8(std::wstring_view text);
// The system's message for an error code, in UTF-8, without a trailing line break.
[[nodiscard]] std::string windows_error_message(DWORD code);

}  // namespace lexavo
