// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The folder walk of a search run and the split of what it gathered.
// The file system calls are platform variants: folder_walk_posix.cpp,
// folder_walk_windows.cpp (wide-character calls).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "folder_path.h"

namespace lexavo {

// True when the whole path text ends in an extension of the format table
// (lexavo/formats.h). Case-sensitive
// on purpose, and blind to what the path names: "a.PDF" is passed over, and a
// folder named "archive.pdf" is gathered like a file.
[[nodiscard]] bool has_supported_extension(std::string_view path);

// The gathered paths of a run in three lists, each in walk order.
struct SplitFiles {
    std::vector<std::string> doc_files;
    std::vector<std::string> ppt_files;
    std::vector<std::string> other_files;  // ".docx" and ".pptx" files are here
};
[[nodiscard]] SplitFiles split_files(const std::vector<std::string>& files);

// What the walk needs of a file system. Abstract so that tests can script
// refusals and names that differ only in case, which a real folder cannot
// show on every machine.
class FolderSystem {
public:
    // What the listing says of an entry.
    enum class Kind {
        folder,  // a folder: tested again, and visited, when its turn comes
        link,    // a symbolic link or junction: produced, never visited
        other,   // anything else, gone by the time it was tested, or too long a path
        refused  // its test was refused for lack of permission
    };
    struct Entry {
        std::string name;
        Kind kind;
    };
    enum class Test { folder, no_folder, refused, too_long };

    virtual ~FolderSystem() = default;

    // Whether the path is a folder, following links. The not-found kinds of
    // failure (missing, a part that is no folder, too many links, a drive
    // that is not ready, ...) answer no_folder; a path longer than the
    // system takes answers too_long; other failures throw
    // std::runtime_error.
    [[nodiscard]] virtual Test test_folder(const std::string& path) = 0;

    // The entries of the folder in listing order, without "." and "..";
    // nullopt when the listing is refused for lack of permission, fails
    // with a not-found kind (the folder is gone) or its path is too long:
    // each way there is nothing to produce. Other failures throw
    // std::runtime_error.
    [[nodiscard]] virtual std::optional<std::vector<Entry>> list_folder(
        const std::string& path) = 0;
};

// The file system of this machine.
[[nodiscard]] FolderSystem& native_folder_system();

// For the platform variants: what a failed file system call of the walk
// means, from its system error code (lexavo/system_error.h). Nothing is
// there for the not-found kinds and for a path that can name nothing;
// refused for lack of permission; too long a path to reach anything through
// (too_long); any other code is a failure of the walk,
// thrown as std::runtime_error(what + " " + path + ": " + the system's
// message).
[[nodiscard]] bool walk_finds_nothing(int error_code);
[[nodiscard]] bool walk_is_refused(int error_code);
[[nodiscard]] bool walk_is_too_long(int error_code);
[[noreturn]] void throw_walk_failure(const char* what, const std::string& path, int error_code);

// Every path below the folder text, depth first in listing order: a folder's
// entries, then the subtree of each subfolder in turn. Empty when the text
// names no folder (or holds a null character). A subfolder is tested when
// its turn comes; one that is gone by then is no folder, and so is one whose
// path is longer than the system takes: the walk goes on. In the Windows
// style a path equal to an earlier one once lowered is not produced again.
// Throws std::runtime_error for a failure other than a refusal or a missing
// path, and for a start folder whose path is too long.
[[nodiscard]] std::vector<std::string> walk_folder(std::string_view directory, PathStyle style,
                                                   FolderSystem& system);

// The produced paths that end in a supported extension, in walk order, from
// the machine's own file system.
[[nodiscard]] std::vector<std::string> files_gathered(std::string_view directory);

}  // namespace lexavo
