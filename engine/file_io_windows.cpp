// SPDX-License-Identifier: AGPL-3.0-or-later
// Reading whole files on Windows, through the wide-character calls.

#include <windows.h>

#include <stdexcept>
#include <string>

#include "file_io.h"
#include "lexavo/win_text.h"

namespace lexavo {

std::string read_file_bytes(const std::string& path) {
    const std::wstring wide = utf8_to_wide(path);
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw std::runtime_error(windows_error_message(GetLastError()));
    struct Closer {
        HANDLE h;
        ~Closer() { CloseHandle(h); }
    } closer{file};

    if (GetFileType(file) != FILE_TYPE_DISK) throw std::runtime_error("not a regular file");
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size))
        throw std::runtime_error(windows_error_message(GetLastError()));

    std::string data;
    std::size_t used = 0;
    data.resize(static_cast<std::size_t>(size.QuadPart) + 1);
    for (;;) {
        if (used == data.size()) data.resize(data.size() * 2);
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(data.size() - used, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(file, data.data() + used, want, &got, nullptr)) {
            throw std::runtime_error(windows_error_message(GetLastError()));
        }
        if (got == 0) break;
        used += got;
    }
    data.resize(used);
    return data;
}

}  // namespace lexavo
