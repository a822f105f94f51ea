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

// The working folder is the empty path.
const char* os_path(const std::string& path) { return path.empty() ? "." : path.c_str(); }

class PosixFolderSystem final : public FolderSystem {
public:
    // Uses stat, which follows links, so a link to a folder counts as a folder here, unlike in
    // kind_of.
    Test test_folder(const std::string& path) override {
        struct stat st {};
        if (::stat(os_path(path), &st) == 0)
            return S_ISDIR(st.st_mode) ? Test::folder : Test::no_folder;
        // Copied at once, because later calls may overwrite errno.
        const int err = errno;
        if (walk_finds_nothing(err)) return Test::no_folder;
        if (walk_is_refused(err)) return Test::refused;
        if (walk_is_too_long(err)) return Test::too_long;
        throw_walk_failure("cannot test", path, err);
    }

    std::optional<std::vector<Entry>> list_folder(const std::string& path) override {
        DIR* dir = ::opendir(os_path(path));
        if (dir == nullptr) {
            const int err = errno;
            if (walk_is_refused(err) || walk_finds_nothing(err) || walk_is_too_long(err))
                return std::nullopt;
            throw_walk_failure("cannot list", path, err);
        }
        // Made only after the null check, it closes the listing on every way out, including a
        // throw from kind_of in the loop.
        const Owned<DIR, ::closedir> closer(dir);
        std::vector<Entry> entries;
        for (;;) {
            // readdir returns null both at the end and on failure, and leaves errno alone at the
            // end. Clearing it before each call tells the two apart; a leftover value from
            // kind_of's lstat would otherwise look like a failed listing.
            errno = 0;
            const dirent* ent = ::readdir(dir);
            if (ent == nullptr) {
                if (errno != 0) throw_walk_failure("cannot list", path, errno);
                break;
            }
            // Copied, since the next readdir may overwrite the entry.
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
        // With an empty folder this is the bare name, which lstat resolves against the working
        // folder, matching the "." that was listed.
        const std::string path = entry_path(folder, name, PathStyle::posix);
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) {
            if (S_ISLNK(st.st_mode)) return Kind::link;
            return S_ISDIR(st.st_mode) ? Kind::folder : Kind::other;
        }
        const int err = errno;
        // An entry gone since the listing is still returned, so the walk produces its path but
        // does not visit it.
        if (walk_finds_nothing(err) || walk_is_too_long(err)) return Kind::other;
        if (walk_is_refused(err)) return Kind::refused;
        throw_walk_failure("cannot test", path, err);
    }
};

}  // namespace

// Built on the first call and shared by all callers; it holds no data members, so calls leave
// nothing behind in it.
FolderSystem& native_folder_system() {
    static PosixFolderSystem system;
    return system;
}

}  // namespace lexavo
