// SPDX-License-Identifier: AGPL-3.0-or-later
// Folder text to path, for both path styles.

#include "folder_path.h"

#include "lexavo/ascii.h"

namespace lexavo {
namespace {

// Turns folder text into a normalized path and extends it by entry names, purely on text, without
// asking the file system. Cleaning first sets aside a Windows drive or share prefix, then a root
// separator, then joins the remaining parts. Extending relies on that result: only a root ends in
// a separator, and an empty path means the working folder.
constexpr char separator(PathStyle style) { return style == PathStyle::windows ? '\\' : '/'; }

bool is_drive(std::string_view text) {
    return text.size() == 2 && text[1] == ':' && is_ascii_letter(text[0]);
}

// The length of a Windows prefix at the start of `text` (slashes already
// made backslashes): "C:" or "\\server\share"; 0 when there is none.
std::size_t windows_prefix_length(std::string_view text) {
    if (text.size() >= 2 && is_drive(text.substr(0, 2))) return 2;
    // A share needs both names: "\\server" alone gives 0, so it is then read as a root with one
    // part, "\server".
    if (text.size() < 3 || text[0] != '\\' || text[1] != '\\' || text[2] == '\\') return 0;
    const std::size_t server_end = text.find('\\', 2);
    if (server_end == std::string_view::npos) return 0;
    const std::size_t share_begin = server_end + 1;
    if (share_begin >= text.size() || text[share_begin] == '\\') return 0;
    const std::size_t share_end = text.find('\\', share_begin);
    return share_end == std::string_view::npos ? text.size() : share_end;
}

}  // namespace

std::string folder_path(std::string_view text, PathStyle style) {
    const char sep = separator(style);
    std::string work(text);
    if (style == PathStyle::windows) {
        for (char& c : work) {
            if (c == '/') c = '\\';
        }
    }
    const std::string_view all(work);
    const std::size_t prefix_length = style == PathStyle::windows ? windows_prefix_length(all) : 0;
    std::string path(all.substr(0, prefix_length));
    std::size_t pos = prefix_length;
    // "C:\a" has a root after its prefix and "C:a" has none; they name different folders, so the
    // difference is kept.
    if (pos < all.size() && all[pos] == sep) path += sep;  // the root

    bool first_part = true;
    while (pos < all.size()) {
        std::size_t end = all.find(sep, pos);
        if (end == std::string_view::npos) end = all.size();
        const std::string_view part = all.substr(pos, end - pos);
        // This may pass the end by one; the loop test then stops before substr could throw.
        pos = end + 1;
        if (part.empty() || part == ".") continue;
        if (!first_part) path += sep;
        path += part;
        first_part = false;
    }
    return path;
}

std::string entry_path(std::string_view folder, std::string_view name, PathStyle style) {
    std::string path(folder);
    const bool bare_drive = style == PathStyle::windows && is_drive(folder);
    if (!path.empty() && path.back() != separator(style) && !bare_drive) path += separator(style);
    path += name;
    return path;
}

}  // namespace lexavo
