// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// What the system's error codes say about a path: one classification for the
// folder walk and the file probes. Error codes are errno values here and
// Win32 error codes on Windows. Platform variants: system_error_posix.cpp,
// system_error_windows.cpp.

#include <string>

namespace lexavo {

enum class SystemErrorKind {
    // Nothing is at the path: it is missing, a part of it is no folder, a
    // link on it cannot be resolved, or its drive or share is not there.
    no_entry,
    // The path can name nothing here: an invalid name, a folder name that is
    // not one, a medium that has gone. The walk finds nothing there; the
    // probes report it.
    unusable_path,
    // The path is longer than the system lets a path be: what it names, if
    // anything, cannot be reached through it.
    too_long,
    // Access was refused for lack of permission.
    refused,
    // Another process holds the file: a sharing or lock violation (Windows).
    in_use,
    other,
};

[[nodiscard]] SystemErrorKind system_error_kind(int error_code);

// The system's message for an error code, without a trailing line break.
[[nodiscard]] std::string system_error_message(int error_code);

}  // namespace lexavo
