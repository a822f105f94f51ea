// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Reading files by the path text the walk produced. Platform variants:
// file_io_posix.cpp, file_io_windows.cpp (wide-character calls, so names
// outside the ANSI code page open too).

#include <cstddef>
#include <cstdint>
#include <string>

namespace lexavo {

// A regular file open for reading. Opens without blocking, so a named pipe
// or a device never stalls a search, and refuses anything that is not a
// regular file. Throws std::runtime_error with the operating system's
// message.
class InputFile {
public:
    explicit InputFile(const std::string& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // The size the file had when it was opened.
    [[nodiscard]] std::uint64_t size() const { return size_; }

    // Reads up to `size` bytes into `to`; fewer only at the end of the file,
    // none past it.
    [[nodiscard]] std::size_t read(char* to, std::size_t size);

private:
    void* handle_ = nullptr;  // the file descriptor or HANDLE
    std::uint64_t size_ = 0;
};

// The whole content of a regular file, opened as InputFile opens it.
[[nodiscard]] std::string read_file_bytes(const std::string& path);

}  // namespace lexavo
