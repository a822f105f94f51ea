// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Helpers of the Windows tests: a temporary folder made through the wide
// calls, and a test whose thread has joined a single-threaded apartment.

#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "lexavo/search.h"
#include "lexavo/win_text.h"

namespace lexavo::wine {

// A folder below the system's temporary folder, removed with its content.
// Paths are UTF-8 with backslashes, as the program's Windows code takes them.
class TempFolder {
public:
    TempFolder() {
        wchar_t base[MAX_PATH + 1];
        const DWORD n = GetTempPathW(MAX_PATH + 1, base);
        static int counter = 0;
        path_ = wide_to_utf8(std::wstring_view(base, n)) + "lexavo-" +
                std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
        if (!CreateDirectoryW(utf8_to_wide(path_).c_str(), nullptr)) {
            ADD_FAILURE() << "cannot make " << path_;
        }
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::path(utf8_to_wide(path_)), ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(std::string_view name) const { return path_ + "\\" + std::string(name); }

    // Writes the bytes to the file `name` (folders below must exist) and
    // returns its path.
    std::string write(std::string_view name, std::string_view bytes) const {
        const std::string file = *this / name;
        HANDLE h = CreateFileW(utf8_to_wide(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            ADD_FAILURE() << "cannot write " << file << ": " << GetLastError();
            return file;
        }
        DWORD written = 0;
        WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(h);
        return file;
    }
    std::string make_folder(std::string_view name) const {
        const std::string folder = *this / name;
        if (!CreateDirectoryW(utf8_to_wide(folder).c_str(), nullptr)) {
            ADD_FAILURE() << "cannot make " << folder << ": " << GetLastError();
        }
        return folder;
    }

private:
    std::string path_;
};

// The test's thread is in a single-threaded apartment for the test's span.
class ApartmentTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK); }
    void TearDown() override { CoUninitialize(); }
};

// The message of the failure of type E that `use` throws; "(no failure)"
// when it throws none.
template <typename E = std::runtime_error>
std::string failure_of(const std::function<void()>& use) {
    try {
        use();
    } catch (const E& e) {
        return e.what();
    }
    return "(no failure)";
}

// The value of an environment variable that the test script sets; empty
// when it is not set.
inline std::string environment(const char* name) {
    wchar_t buffer[1024];
    const DWORD n = GetEnvironmentVariableW(utf8_to_wide(name).c_str(), buffer, 1024);
    return n == 0 || n >= 1024 ? std::string() : wide_to_utf8(std::wstring_view(buffer, n));
}

}  // namespace lexavo::wine
