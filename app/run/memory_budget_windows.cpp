// SPDX-License-Identifier: AGPL-3.0-or-later
// The system queries of the memory budget on Windows, through the
// wide-character calls, so names outside the ANSI code page work too.

#include <windows.h>

#include "lexavo/win_text.h"
#include "memory_budget.h"

namespace lexavo {

std::uint64_t physical_memory_bytes() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return 0;
    return status.ullTotalPhys;
}

std::optional<std::uint64_t> file_size_bytes(const std::string& path) {
    // Opened for its attributes only, which a file locked by another program
    // still allows; opening follows a link to its target.
    HANDLE file = CreateFileW(utf8_to_wide(path).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    LARGE_INTEGER size{};
    const bool ok = GetFileSizeEx(file, &size) && size.QuadPart >= 0;
    CloseHandle(file);
    if (!ok) return std::nullopt;
    return static_cast<std::uint64_t>(size.QuadPart);
}

}  // namespace lexavo
