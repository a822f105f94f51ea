// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// What the legacy searches ask of the file system before they start an
// application: does the path exist, may the file be opened for reading, and
// what is its final path. Platform variants: file_probe_posix.cpp,
// file_probe_windows.cpp.

#include <string>

#include "lexavo/system_error.h"

namespace lexavo {

enum class Existence { exists, not_found };

// Whether anything (a file or a folder) is at the path, links followed.
// not_found covers a missing path or folder on it, a drive that is not
// ready and a link that cannot be resolved. Throws std::runtime_error with
// the system's message for any other failure of the query, a refused one
// included.
[[nodiscard]] Existence file_existence(const std::string& path);

enum class LockProbe { opened, refused };

// Opens the file for reading, sharing read and write access with other
// processes, and closes it at once. refused: access denied, a sharing or
// lock violation, or a folder (refused on every platform). Throws
// std::runtime_error with the system's message for any other failure.
[[nodiscard]] LockProbe probe_lock(const std::string& path);

// True for the system error codes (errno here, Win32 error codes on
// Windows) that mean the probe was refused access: for lack of permission,
// or because another process holds the file.
[[nodiscard]] bool is_access_refusal(int error_code);

// True for the system error codes that mean there is no entry at the path.
// A path that can name no entry (an invalid name) is not one: the probe
// reports it.
[[nodiscard]] bool is_no_entry(int error_code);

// What a failed existence query tells, from the system error code: not_found
// when there is no entry at the path. Any other failure throws
// std::runtime_error with the system's message, an access refusal too: it
// does not say that anything is there.
[[nodiscard]] Existence existence_after_failure(int error_code);

// The file's absolute final path as the file system reports it, every link
// resolved: realpath here; on Windows the drive-letter or UNC form, without
// an extended-length prefix. Throws std::runtime_error.
[[nodiscard]] std::string final_path(const std::string& path);

// A path the Windows final-path query gave, without its extended-length
// prefix: "\\?\C:\x" becomes "C:\x", "\\?\UNC\server\share\x" becomes
// "\\server\share\x"; any other text is kept.
[[nodiscard]] std::string strip_extended_length_prefix(const std::string& path);

}  // namespace lexavo
