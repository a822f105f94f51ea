// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Reading files by the path text the walk produced. Platform variants:
// file_io_posix.cpp, file_io_windows.cpp (wide-character calls, so names
// outside the ANSI code page open too).

#include <string>

namespace lexavo {

// The whole content of a regular file. Opens without blocking, so a named
// pipe or a device never stalls a search, and refuses anything that is not a
// regular file. Throws std::runtime_error with the operating system's message.
[[nodiscard]] std::string read_file_bytes(const std::string& path);

}  // namespace lexavo
