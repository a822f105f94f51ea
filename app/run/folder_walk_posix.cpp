// SPDX-License-Identifier: AGPL-3.0-or-later
// The folder walk's file system calls on POSIX systems.

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "folder_walk.h"
#include "lexavo/handle.h"

namespace lexavo {
namespace {

// The failures that mean "there is no folder here".
bool is_not_found(int err) {
    return err == ENOENT || err == ENOTDIR || err == ELOOP || err == EBADF || err == ENOMEDIUM;
}

bool is_refusal(int err) { return err == EACCES || err == EPERM; }

[[noreturn]] void fail(const char* what, const std::string& path, int err) {
    throw std::runtime_error(std::string(what) + " " + path + ": " + std::strerror(err));
}

// The working folder is the empty path.
const char* os_path(const std::string& path) { return path.empty() ? "." : path.c_str(); }

class PosixFolderSystem final : public FolderSystem {
public:
    Test test_folder(const std::string& path) override {
        struct stat st {};
        if (::stat(os_path(path), &st) == 0)
            return S_ISDIR(st.st_mode) ? Test::folder : Test::no_folder;
        const int err = errno;
        if (is_not_found(err)) return Test::no_folder;
        if (is_refusal(err)) return Test::refused;
        fail("cannot test", path, err);
    }

    std::optional<std::vector<Entry>> list_folder(const std::string& path) override {
        DIR* dir = ::opendir(os_path(path));
        if (dir == nullptr) {
            const int err = errno;
            if (is_refusal(err) || is_not_found(err)) return std::nullopt;
            fail("cannot list", path, err);
        }
        const Owned<DIR, ::closedir> closer(dir);
        std::vector<Entry> entries;
        for (;;) {
            errno = 0;
            const dirent* ent = ::readdir(dir);
            if (ent == nullptr) {
                if (errno != 0) fail("cannot list", path, errno);
                break;
            }
            const std::string name = ent->d_name;
            if (name == "." || name == "..") continue;
            entries.push_back({name, kind_of(path, name, ent->d_type)});
        }
        return entries;
    }

private:
    // The listing usually says what an entry is; only when it does not is
    // the entry itself asked, without following it (a link is never visited,
    // so where it leads does not matter).
    static Kind kind_of(const std::string& folder, const std::string& name, unsigned char type) {
        switch (type) {
            case DT_DIR:
                return Kind::folder;
            case DT_LNK:
                return Kind::link;
            case DT_UNKNOWN:
                break;
            default:
                return Kind::other;
        }
        const std::string path = entry_path(folder, name, PathStyle::posix);
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) {
            if (S_ISLNK(st.st_mode)) return Kind::link;
            return S_ISDIR(st.st_mode) ? Kind::folder : Kind::other;
        }
        const int err = errno;
        if (is_not_found(err)) return Kind::other;
        if (is_refusal(err)) return Kind::refused;
        fail("cannot test", path, err);
    }
};

}  // namespace

FolderSystem& native_folder_system() {
    static PosixFolderSystem system;
    return system;
}

}  // namespace lexavo
