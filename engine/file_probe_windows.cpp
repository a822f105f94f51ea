// SPDX-License-Identifier: AGPL-3.0-or-later
// The file probes on Windows, through the wide-character calls.

#include <windows.h>

#include <stdexcept>
#include <string>

#include "file_probe.h"
#include "lexavo/win_text.h"
#include "lexavo/windows_handles.h"

namespace lexavo {
namespace {

[[noreturn]] void throw_error(DWORD code) { throw std::runtime_error(windows_error_message(code)); }

// Opens the entry itself (a file or a folder, links followed) with no data
// access, which no sharing mode of another process refuses.
HANDLE open_entry(const std::wstring& path) {
    return CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

Existence file_existence(const std::string& path) {
    const FileHandle entry(open_entry(utf8_to_wide(path)));
    if (entry) return Existence::exists;
    return existence_after_failure(static_cast<int>(GetLastError()));
}

LockProbe probe_lock(const std::string& path) {
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder is refused with
    // ERROR_ACCESS_DENIED, as the probe wants.
    const FileHandle file(CreateFileW(utf8_to_wide(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file) return LockProbe::opened;
    const DWORD err = GetLastError();
    if (is_access_refusal(static_cast<int>(err))) return LockProbe::refused;
    throw_error(err);
}

std::string final_path(const std::string& path) {
    const FileHandle entry(open_entry(utf8_to_wide(path)));
    if (!entry) throw_error(GetLastError());
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n =
            GetFinalPathNameByHandleW(entry.get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) throw_error(GetLastError());
        // Too small: n is the size needed, the terminating null included.
        if (n >= buffer.size()) {
            buffer.resize(n);
            continue;
        }
        buffer.resize(n);
        return strip_extended_length_prefix(wide_to_wtf8(buffer));
    }
}

}  // namespace lexavo
