// SPDX-License-Identifier: AGPL-3.0-or-later
// The classification of Win32 error codes.

#include <windows.h>

#include "lexavo/system_error.h"
#include "lexavo/win_text.h"

namespace lexavo {

// Sorts Win32 error codes into the kinds shared with the POSIX build and supplies their message
// text. Codes arrive as int and are cast back to DWORD, which restores even a value that had
// turned negative; a code with no case here becomes other.
SystemErrorKind system_error_kind(int error_code) {
    switch (static_cast<DWORD>(error_code)) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        // A drive with no medium in it counts as a missing path.
        case ERROR_NOT_READY:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_CANT_RESOLVE_FILENAME:
            return SystemErrorKind::no_entry;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_DIRECTORY:
        case ERROR_INVALID_HANDLE:
            return SystemErrorKind::unusable_path;
        case ERROR_FILENAME_EXCED_RANGE:
            return SystemErrorKind::too_long;
        case ERROR_ACCESS_DENIED:
            return SystemErrorKind::refused;
        // Another open handle denies the requested sharing, or a byte range is locked; the POSIX
        // switch never yields this kind.
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return SystemErrorKind::in_use;
        default:
            return SystemErrorKind::other;
    }
}

std::string system_error_message(int error_code) {
    return windows_error_message(static_cast<DWORD>(error_code));
}

}  // namespace lexavo
