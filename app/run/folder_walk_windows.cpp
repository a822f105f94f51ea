// SPDX-License-Identifier: AGPL-3.0-or-later
// The folder walk's file system calls on Windows, through the wide-character
// calls so that every name can be listed, whatever the ANSI code page. Names
// and paths are WTF-8 (win_text.h), so that each converts back exactly.

#include <windows.h>

#include <stdexcept>
#include <string_view>

#include "folder_walk.h"
#include "lexavo/win_text.h"
#include "lexavo/windows_handles.h"

namespace lexavo {
namespace {

// The working folder is the empty path.
std::wstring os_path(const std::string& path) {
    return path.empty() ? std::wstring(L".") : utf8_to_wide(path);
}

// Symbolic links and junctions are name surrogates; other reparse points
// (cloud placeholders, deduplicated files) stand for the entry itself.
bool is_link(DWORD attributes, DWORD reparse_tag) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
           IsReparseTagNameSurrogate(reparse_tag);
}

class WindowsFolderSystem final : public FolderSystem {
public:
    Test test_folder(const std::string& path) override {
        const std::wstring wide = os_path(path);
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return classify(path, GetLastError());
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
            return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Test::folder : Test::no_folder;
        }
        // A link: open what it leads to. Folders open only with backup
        // semantics; asking for attributes alone needs no other right.
        HANDLE handle = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return classify(path, GetLastError());
        BY_HANDLE_FILE_INFORMATION info{};
        const BOOL ok = GetFileInformationByHandle(handle, &info);
        const DWORD err = ok ? ERROR_SUCCESS : GetLastError();
        CloseHandle(handle);
        if (!ok) return classify(path, err);
        return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Test::folder
                                                                       : Test::no_folder;
    }

    std::optional<std::vector<Entry>> list_folder(const std::string& path) override {
        const std::wstring pattern = utf8_to_wide(entry_path(path, "*", PathStyle::windows));
        WIN32_FIND_DATAW data{};
        // The short names are never used, and large fetches make long
        // listings faster.
        HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data,
                                       FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
        if (find == INVALID_HANDLE_VALUE && GetLastError() == ERROR_INVALID_PARAMETER) {
            // Windows Vista knows neither of the two.
            find = FindFirstFileExW(pattern.c_str(), FindExInfoStandard, &data,
                                    FindExSearchNameMatch, nullptr, 0);
        }
        std::vector<Entry> entries;
        if (find == INVALID_HANDLE_VALUE) {
            const DWORD err = GetLastError();
            const int code = static_cast<int>(err);
            // The empty root of a drive lists not even "." and "..".
            if (err == ERROR_FILE_NOT_FOUND) return entries;
            if (walk_is_refused(code) || walk_finds_nothing(code) || walk_is_too_long(code))
                return std::nullopt;
            throw_walk_failure("cannot list", path, code);
        }
        const FindHandle closer(find);
        for (;;) {
            const std::wstring_view name(data.cFileName);
            if (name != L"." && name != L"..") {
                // WTF-8: a name with a lone surrogate still leads back to
                // its own file.
                entries.push_back({wide_to_wtf8(name), kind_of(data)});
            }
            if (!FindNextFileW(find, &data)) {
                const DWORD err = GetLastError();
                if (err == ERROR_NO_MORE_FILES) break;
                throw_walk_failure("cannot list", path, static_cast<int>(err));
            }
        }
        return entries;
    }

private:
    Test classify(const std::string& path, DWORD err) {
        const int code = static_cast<int>(err);
        if (walk_finds_nothing(code)) return Test::no_folder;
        if (walk_is_refused(code)) return Test::refused;
        if (walk_is_too_long(code)) return Test::too_long;
        throw_walk_failure("cannot test", path, code);
    }

    // The listing carries each entry's attributes and reparse tag, so no
    // entry needs a test of its own (and none can be refused).
    static Kind kind_of(const WIN32_FIND_DATAW& data) {
        if (is_link(data.dwFileAttributes, data.dwReserved0)) return Kind::link;
        return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Kind::folder : Kind::other;
    }
};

}  // namespace

FolderSystem& native_folder_system() {
    static WindowsFolderSystem system;
    return system;
}

}  // namespace lexavo
