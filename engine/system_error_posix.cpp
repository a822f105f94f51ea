// SPDX-License-Identifier: AGPL-3.0-or-later
// The classification of errno values.

#include <cerrno>
#include <cstring>

#include "lexavo/system_error.h"

namespace lexavo {

SystemErrorKind system_error_kind(int error_code) {
    switch (error_code) {
        case ENOENT:
        case ENOTDIR:  // a file stands where the path needs a folder
        case ELOOP:    // a link that cannot be resolved
            return SystemErrorKind::no_entry;
        case EBADF:
        case ENOMEDIUM:
            return SystemErrorKind::unusable_path;
        case ENAMETOOLONG:
            return SystemErrorKind::too_long;
        case EACCES:
        case EPERM:
            return SystemErrorKind::refused;
        default:
            return SystemErrorKind::other;
    }
}

std::string system_error_message(int error_code) { return std::strerror(error_code); }

}  // namespace lexavo
