// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The folder text of the main window made into the path the walk starts from.

#include <string>
#include <string_view>

namespace lexavo {

// Windows: "\" separates parts ("/" is read as "\"), with drive ("C:") and
// network-share ("\\server\share") prefixes. POSIX: "/" separates parts and
// "\" is an ordinary character.
enum class PathStyle { windows, posix };

// The path style of the machine the program runs on.
[[nodiscard]] constexpr PathStyle native_path_style() {
#ifdef _WIN32
    return PathStyle::windows;
#else
    return PathStyle::posix;
#endif
}

// The folder text as a path: the prefix and root kept, empty and "." parts
// dropped, ".." kept, parts joined with one separator, no separator at the end
// except a root's. Letter case is never changed. A text that leaves no part
// (such as ".") gives "", the working folder. Never fails.
[[nodiscard]] std::string folder_path(std::string_view text, PathStyle style);

// The path of the entry `name` of the folder `folder`, as `folder_path` made
// it: one separator between them, none after an empty path (the working
// folder's entries are bare names), after a root, or after a bare drive ("C:"
// names that drive's working folder, so its entries are "C:name").
[[nodiscard]] std::string entry_path(std::string_view folder, std::string_view name,
                                     PathStyle style);

}  // namespace lexavo
