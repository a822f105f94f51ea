// SPDX-License-Identifier: AGPL-3.0-or-later
// Reading files on Windows, through the wide-character calls.

#include <windows.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "file_io.h"
#include "lexavo/win_text.h"

namespace lexavo {

// Opens a UTF-8 path through the wide-character API, accepts only disk files, and then reads them
// in sequence from the handle's own file position. The handle belongs to the object once the
// constructor succeeds; before that, each failing path closes it, since the destructor will not
// run.
InputFile::InputFile(const std::string& path) {
    const std::wstring wide = utf8_to_wide(path);
    // Without FILE_FLAG_BACKUP_SEMANTICS this call fails for a directory. Sharing writes lets
    // another process change the file while it is open, so size_ is only a snapshot.
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw std::runtime_error(windows_error_message(GetLastError()));
    handle_ = file;
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        throw std::runtime_error("not a regular file");
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) {
        // Fetched before CloseHandle, which may replace the last error.
        const DWORD err = GetLastError();
        CloseHandle(file);
        throw std::runtime_error(windows_error_message(err));
    }
    size_ = size.QuadPart > 0 ? static_cast<std::uint64_t>(size.QuadPart) : 0;
}

InputFile::~InputFile() { CloseHandle(static_cast<HANDLE>(handle_)); }

std::size_t InputFile::read(char* to, std::size_t size) {
    std::size_t used = 0;
    while (used < size) {
        // ReadFile takes a 32-bit count.
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - used, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(static_cast<HANDLE>(handle_), to + used, want, &got, nullptr)) {
            throw std::runtime_error(windows_error_message(GetLastError()));
        }
        if (got == 0) break;
        used += got;
    }
    return used;
}

}  // namespace lexavo
