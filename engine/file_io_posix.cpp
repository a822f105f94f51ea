// SPDX-License-Identifier: AGPL-3.0-or-later
// Reading files on POSIX systems.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "file_io.h"
#include "lexavo/system_error.h"

namespace lexavo {
namespace {

// Opens a path read-only, accepts it only if fstat reports a regular file, and then hands out its
// bytes in sequence. The descriptor is kept as an integer inside the void* handle_, from a
// successful constructor until the destructor closes it. System call failures surface as
// std::runtime_error.
[[noreturn]] void throw_errno(int err) { throw std::runtime_error(system_error_message(err)); }

int descriptor(void* handle) { return static_cast<int>(reinterpret_cast<std::intptr_t>(handle)); }

}  // namespace

InputFile::InputFile(const std::string& path) {
    // O_NONBLOCK: opening a named pipe without a writer must not wait.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) throw_errno(errno);
    handle_ = reinterpret_cast<void*>(static_cast<std::intptr_t>(fd));
    struct stat st {};
    int err = 0;
    if (::fstat(fd, &st) != 0) {
        // Saved at once, because the close below may overwrite errno. A constructor that throws
        // never gets its destructor run, so each failing path closes fd itself.
        err = errno;
    } else if (S_ISDIR(st.st_mode)) {
        // A read-only open of a directory succeeds, so it is turned down here, with the system's
        // own message.
        err = EISDIR;
    } else if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw std::runtime_error("not a regular file");
    }
    if (err != 0) {
        ::close(fd);
        throw_errno(err);
    }
    size_ = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

InputFile::~InputFile() { ::close(descriptor(handle_)); }

std::size_t InputFile::read(char* to, std::size_t size) {
    std::size_t used = 0;
    while (used < size) {
        // Linux reads at most about 2 GiB at a time.
        const ssize_t n = ::read(descriptor(handle_), to + used, size - used);
        if (n < 0) {
            // A signal came before any byte was transferred; used is unchanged, so the same read
            // is repeated.
            if (errno == EINTR) continue;
            throw_errno(errno);
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    return used;
}

}  // namespace lexavo
