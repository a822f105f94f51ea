// SPDX-License-Identifier: AGPL-3.0-or-later
// Tests of the classification of the system's error codes (errno here).

#include "lexavo/system_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace lexavo {
namespace {

// Checks a table of errno values against the kind and the message the engine gives for each.
// Several codes share a kind: ENOENT, ENOTDIR and ELOOP are all no_entry, while EISDIR and EIO
// fall under other. The message must equal the text of std::strerror for the same code.
TEST(SystemError, KindsOfErrnoValues) {
    const struct {
        int code;
        SystemErrorKind kind;
    } cases[] = {
        {ENOENT, SystemErrorKind::no_entry},       {ENOTDIR, SystemErrorKind::no_entry},
        {ELOOP, SystemErrorKind::no_entry},        {ENOMEDIUM, SystemErrorKind::unusable_path},
        {EBADF, SystemErrorKind::unusable_path},   {EACCES, SystemErrorKind::refused},
        {EPERM, SystemErrorKind::refused},         {EISDIR, SystemErrorKind::other},
        {ENAMETOOLONG, SystemErrorKind::too_long}, {EIO, SystemErrorKind::other},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(system_error_kind(c.code), c.kind) << std::strerror(c.code);
        EXPECT_EQ(system_error_message(c.code), std::strerror(c.code));
    }
}

}  // namespace
}  // namespace lexavo
