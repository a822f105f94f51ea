// SPDX-License-Identifier: AGPL-3.0-or-later
#include "file_probe.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "test_util.h"

namespace lexavo {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A Unix-domain socket file: it exists, but open() refuses it with ENXIO,
// a failure that is neither a missing entry nor a refused access.
std::string make_socket(const TempDir& dir) {
    const std::string path = (dir.path() / "s.doc").string();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The copy takes at most one byte less than the field holds, and addr starts zeroed, so the
    // name stays terminated even when the path is too long and gets cut.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    // bind() creates the socket file, and that file outlives the descriptor. The descriptor can
    // therefore be closed before the result is looked at, on success and failure alike.
    const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::close(fd);
    // A cut path may still bind, but under another name than the one returned, so the length is
    // checked along with the result of bind().
    if (bound != 0 || path.size() >= sizeof addr.sun_path) {
        throw std::runtime_error("cannot make a socket at " + path);
    }
    return path;
}

TEST(FileProbe, ClassifiesSystemErrors) {
    struct Case {
        int error;
        bool refusal;
        bool no_entry;
    };
    // The rows fall into three groups: refused access, nothing there, and the rest with both flags
    // false. No row sets both flags, because an error must not count as a refusal and as a missing
    // entry at once.
    const Case cases[] = {
        {EACCES, true, false},
        {EPERM, true, false},
        {ENOENT, false, true},
        {ENOTDIR, false, true},
        {ELOOP, false, true},
        {EISDIR, false, false},
        {ENXIO, false, false},
        {ENAMETOOLONG, false, false},
        {EIO, false, false},
        // The walk finds nothing behind these; the probe reports them.
        {ENOMEDIUM, false, false},
        {EBADF, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_access_refusal(c.error), c.refusal) << std::strerror(c.error);
        EXPECT_EQ(is_no_entry(c.error), c.no_entry) << std::strerror(c.error);
        // A failed existence query is an answer only when nothing is there;
        // a refused one says nothing about the path and is reported.
        if (c.no_entry) {
            EXPECT_EQ(existence_after_failure(c.error), Existence::not_found);
        } else {
            // The message is compared too, which EXPECT_THROW alone could not do.
            try {
                (void)existence_after_failure(c.error);
                // Reached only when the call returned a value. The failure is not fatal, so the
                // remaining rows still run.
                ADD_FAILURE() << "no failure for " << std::strerror(c.error);
            } catch (const std::runtime_error& e) {
                // The text is the bare system message, without the path; callers that want the
                // path in it add it themselves.
                EXPECT_STREQ(e.what(), std::strerror(c.error));
            }
        }
    }
}

TEST(FileProbe, ExistenceOfFilesFoldersAndMissingEntries) {
    TempDir dir;
    const std::string file = dir.write("a.doc", "x");
    fs::create_directory(dir.path() / "folder.doc");
    // A link may be created before its target. Nothing here ever creates gone.doc, so following
    // the link ends at a missing entry.
    fs::create_symlink(dir.path() / "gone.doc", dir.path() / "dangling.doc");
    // The link names itself, so resolving it never reaches a file and the system gives up with
    // ELOOP, one of the missing-entry errors above.
    fs::create_symlink(dir.path() / "loop.doc", dir.path() / "loop.doc");
    struct Case {
        const char* why;
        std::string path;
        Existence expected;
    };
    const Case cases[] = {
        {"a file", file, Existence::exists},
        {"a folder counts as existing", (dir.path() / "folder.doc").string(), Existence::exists},
        {"missing file", (dir.path() / "none.doc").string(), Existence::not_found},
        {"missing folder on the path", (dir.path() / "none" / "a.doc").string(),
         Existence::not_found},
        {"a file where a folder should be", file + "/a.doc", Existence::not_found},
        {"a link to nothing", (dir.path() / "dangling.doc").string(), Existence::not_found},
        {"a link to itself", (dir.path() / "loop.doc").string(), Existence::not_found},
    };
    for (const auto& c : cases) EXPECT_EQ(file_existence(c.path), c.expected) << c.why;
}

TEST(FileProbe, ExistenceQueryFailureThrowsTheSystemMessage) {
    TempDir dir;
    // The name has 300 + 4 = 304 characters, over the 255 bytes that common Linux file systems
    // allow for one name. The folder itself exists, so the length is the only cause of failure.
    const std::string too_long = (dir.path() / (std::string(300, 'a') + ".doc")).string();
    try {
        (void)file_existence(too_long);
        FAIL() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), std::strerror(ENAMETOOLONG));
    }
}

TEST(FileProbe, LockProbeRefusesFoldersOnly) {
    TempDir dir;
    const std::string file = dir.write("a.doc", "x");
    fs::create_directory(dir.path() / "x.doc");
    // Fatal on failure: without the pipe, the last check would probe a missing path and tell
    // nothing about pipes.
    ASSERT_EQ(::mkfifo((dir.path() / "pipe.doc").c_str(), 0600), 0);
    EXPECT_EQ(probe_lock(file), LockProbe::opened);
    EXPECT_EQ(probe_lock((dir.path() / "x.doc").string()), LockProbe::refused);
    // A pipe without a writer must not hold the probe.
    EXPECT_EQ(probe_lock((dir.path() / "pipe.doc").string()), LockProbe::opened);
}

TEST(FileProbe, LockProbeFailureOtherThanRefusalThrows) {
    TempDir dir;
    const std::string socket = make_socket(dir);
    // Shows that the existence query accepts the socket, so the exception below comes from opening
    // it and not from a missing entry.
    ASSERT_EQ(file_existence(socket), Existence::exists);
    EXPECT_THROW((void)probe_lock(socket), std::runtime_error);
}

TEST(FileProbe, FinalPathIsAbsoluteWithLinksResolved) {
    TempDir dir;
    const std::string file = dir.write("sub/a.doc", "x");
    fs::create_directory_symlink(dir.path() / "sub", dir.path() / "link");
    // The expected value is resolved as well, so the test holds even where the temporary folder
    // itself lies behind a link.
    const std::string canonical = fs::canonical(file).string();

    EXPECT_EQ(final_path((dir.path() / "link" / "." / "a.doc").string()), canonical);
    // Goes down into sub, back up and through the link: sub/../link/a.doc ends at sub/a.doc.
    EXPECT_EQ(final_path((dir.path() / "sub" / ".." / "link" / "a.doc").string()), canonical);
    EXPECT_EQ(final_path(fs::relative(file).string()), canonical);
    EXPECT_THROW((void)final_path((dir.path() / "none.doc").string()), std::runtime_error);
}

TEST(FileProbe, ExtendedLengthPrefixIsStripped) {
    struct Case {
        const char* given;
        const char* expected;
    };
    // The prefix goes only where a usable path remains: before a drive letter, or as UNC, which
    // turns into two backslashes. A volume name needs its prefix and keeps it, as does the prefix
    // standing alone.
    const Case cases[] = {
        {R"(\\?\C:\Docs\a.doc)", R"(C:\Docs\a.doc)"},
        {R"(\\?\d:\a.doc)", R"(d:\a.doc)"},
        {R"(\\?\UNC\server\share\a.doc)", R"(\\server\share\a.doc)"},
        {R"(\\?\Volume{1b3b}\a.doc)", R"(\\?\Volume{1b3b}\a.doc)"},
        {R"(C:\a.doc)", R"(C:\a.doc)"},
        {R"(\\server\share\a.doc)", R"(\\server\share\a.doc)"},
        {R"(\\?\)", R"(\\?\)"},
    };
    for (const auto& c : cases) EXPECT_EQ(strip_extended_length_prefix(c.given), c.expected);
}

}  // namespace
}  // namespace lexavo
