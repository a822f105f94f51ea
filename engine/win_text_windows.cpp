// SPDX-License-Identifier: AGPL-3.0-or-later
// UTF-8 and UTF-16 conversion and error messages on Windows.

#include "lexavo/win_text.h"
#include "utf16.h"

namespace lexavo {

// Converts between 8-bit text and Windows wide strings through the utf16.h converters, and words
// system error codes in UTF-8; copying unit by unit needs both unit types to be equally wide.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide characters are UTF-16 units");

// Takes WTF-8 too: ED A0 80 gives the lone unit D800, so a name from wide_to_wtf8 comes back
// unchanged.
std::wstring utf8_to_wide(std::string_view text) {
    const std::u16string units = utf16_from_wtf8(text);
    return std::wstring(units.begin(), units.end());
}

std::string wide_to_wtf8(std::wstring_view text) {
    return wtf8_from_utf16(std::u16string(text.begin(), text.end()));
}

// Lossy for a lone surrogate, which becomes U+FFFD.
std::string wide_to_utf8(std::wstring_view text) {
    return utf8_from_utf16(std::u16string(text.begin(), text.end()));
}

std::string windows_error_message(DWORD code) {
    wchar_t* buffer = nullptr;
    // The system allocates the text and stores its address in buffer, hence the cast; n is 0 on
    // failure.
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::string message = n ? wide_to_utf8(std::wstring_view(buffer, n)) : std::string();
    if (buffer) LocalFree(buffer);
    // "Access is denied.\r\n" becomes "Access is denied".
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    // Reached when the lookup failed or trimming left nothing.
    if (message.empty()) message = "Windows error " + std::to_string(code);
    return message;
}

}  // namespace lexavo
