// SPDX-License-Identifier: AGPL-3.0-or-later
// What the program takes from the Windows system itself: the default text
// encoding, UTF-8 and UTF-16 conversion, error messages, DPI awareness.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "dpi.h"
#include "encoding.h"
#include "lexavo/win_text.h"
#include "win_test_util.h"

namespace lexavo::wine {
namespace {

// The test script runs this under several locales and says which ANSI code
// page each gives.
TEST(SystemEncoding, NamesTheAnsiCodePage) {
    const std::string expected = environment("LEXAVO_EXPECTED_ACP");
    ASSERT_FALSE(expected.empty()) << "LEXAVO_EXPECTED_ACP is not set";
    ASSERT_EQ(GetACP(), static_cast<UINT>(std::stoul(expected)));
    EXPECT_EQ(system_default_encoding(), "windows-" + expected);
}

TEST(WideText, RoundTripsEveryPlane) {
    const std::pair<std::string, std::wstring> cases[] = {
        {"", L""},
        {"plain", L"plain"},
        {"Привет", L"\u041f\u0440\u0438\u0432\u0435\u0442"},
        {"東京 한국", L"\u6771\u4eac \ud55c\uad6d"},
        {"emoji 😀", L"emoji \U0001F600"},
        {std::string("nul\0inside", 10), std::wstring(L"nul\0inside", 10)},
    };
    for (const auto& [utf8, wide] : cases) {
        EXPECT_EQ(utf8_to_wide(utf8), wide) << utf8;
        EXPECT_EQ(wide_to_utf8(wide), utf8) << utf8;
    }
}

// A Windows name may hold a lone surrogate, which UTF-8 cannot carry; the
// file system Wine offers cannot hold one, so the conversion is tested on
// its own.
TEST(WideText, NamesWithLoneSurrogatesComeBackExactly) {
    const std::pair<std::wstring, std::string> cases[] = {
        {std::wstring(L"a") + wchar_t(0xD800) + L"b.txt",
         "a\xED\xA0\x80"
         "b.txt"},
        {std::wstring(1, wchar_t(0xDFFF)), "\xED\xBF\xBF"},
        {std::wstring(L"\U0001F600") + wchar_t(0xDC00), "\xF0\x9F\x98\x80\xED\xB0\x80"},
        {std::wstring(1, wchar_t(0xDBFF)) + wchar_t(0xDFFF), "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& [wide, wtf8] : cases) {
        EXPECT_EQ(wide_to_wtf8(wide), wtf8);
        EXPECT_EQ(utf8_to_wide(wtf8), wide);
    }
    // Text for people is UTF-8: there a lone surrogate is U+FFFD.
    EXPECT_EQ(wide_to_utf8(std::wstring(L"a") + wchar_t(0xD800)), "a\xEF\xBF\xBD");
}

TEST(WideText, ErrorMessagesWithoutLineBreakOrFinalStop) {
    for (DWORD code : {DWORD{ERROR_FILE_NOT_FOUND}, DWORD{ERROR_ACCESS_DENIED},
                       DWORD{ERROR_SHARING_VIOLATION}}) {
        const std::string message = windows_error_message(code);
        EXPECT_FALSE(message.empty()) << code;
        EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << message;
        EXPECT_NE(message.back(), '.') << message;
    }
    // A code the system has no text for is named by its number.
    EXPECT_EQ(windows_error_message(0xE0001234u), "Windows error 3758101044");
}

TEST(ScreenPixels, ProcessIsDpiAwareAndQtScalingOff) {
    app::use_screen_pixels();
    EXPECT_TRUE(IsProcessDPIAware());
    EXPECT_EQ(environment("QT_ENABLE_HIGHDPI_SCALING"), "0");
}

}  // namespace
}  // namespace lexavo::wine
