// SPDX-License-Identifier: AGPL-3.0-or-later
// The file probes on POSIX systems.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "file_probe.h"
#include "lexavo/handle.h"

namespace lexavo {
namespace {

[[noreturn]] void throw_errno(int err) { throw std::runtime_error(system_error_message(err)); }

}  // namespace

Existence file_existence(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return Existence::exists;
    return existence_after_failure(errno);
}

LockProbe probe_lock(const std::string& path) {
    // O_NONBLOCK: a named pipe without a writer must not hold the probe.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int err = errno;
        if (is_access_refusal(err)) return LockProbe::refused;
        throw_errno(err);
    }
    struct stat st {};
    const int stat_result = ::fstat(fd, &st);
    const int err = errno;
    ::close(fd);
    if (stat_result != 0) throw_errno(err);
    // A folder opens for reading here; Windows refuses it, and so do we.
    return S_ISDIR(st.st_mode) ? LockProbe::refused : LockProbe::opened;
}

std::string final_path(const std::string& path) {
    const Owned<char, std::free> resolved(::realpath(path.c_str(), nullptr));
    if (!resolved) throw_errno(errno);
    return resolved.get();
}

}  // namespace lexavo
