// SPDX-License-Identifier: AGPL-3.0-or-later
#include "folder_path.h"

#include <gtest/gtest.h>

namespace lexavo {
namespace {

// Checks with tables how a folder's text becomes a path and how an entry's name is joined to it.
// The path style is an argument and not taken from the machine, so the Windows and POSIX rules are
// both tested on any system. The two parts fit together: folder_path() leaves a separator at the
// end of a root only, and entry_path() relies on that ending to decide whether to add one.
struct PathCase {
    const char* why;
    const char* text;
    const char* windows;
    const char* posix;
};

// One text goes through both styles, as the same characters can mean different things. In
// "./a/./../b/.." the single dots go and the double dots stay, giving a/../b/.. and not a shorter
// path.
TEST(FolderPath, BothStyles) {
    const PathCase cases[] = {
        {"drive, forward slashes, doubled and trailing slash", "C:/Users//docs/",
         R"(C:\Users\docs)", "C:/Users/docs"},
        {"backslashes: separators on Windows, ordinary on POSIX", R"(C:\a\\b\)", R"(C:\a\b)",
         R"(C:\a\\b\)"},
        {"a drive's root keeps its separator", "C:/", R"(C:\)", "C:"},
        {"a bare drive stays bare", "C:", "C:", "C:"},
        {"drive-relative folder", "C:docs/x", R"(C:docs\x)", "C:docs/x"},
        {"network share with a folder", "//server/share/dir/", R"(\\server\share\dir)",
         "/server/share/dir"},
        {"network share root", R"(\\server\share\)", R"(\\server\share\)", R"(\\server\share\)"},
        {"network share without root", R"(\\server\share)", R"(\\server\share)",
         R"(\\server\share)"},
        {"two slashes without a share are a root", "//server", R"(\server)", "/server"},
        {"root alone, repeated", "///", R"(\)", "/"},
        {"absolute folder", "/home//u/./docs/", R"(\home\u\docs)", "/home/u/docs"},
        {"dot parts dropped, dot-dot kept", "./a/./../b/..", R"(a\..\b\..)", "a/../b/.."},
        {"the working folder", ".", "", ""},
        {"the working folder, spelled long", "././", "", ""},
        {"letter case and inner blanks kept", "Some Dir/Sub DIR", R"(Some Dir\Sub DIR)",
         "Some Dir/Sub DIR"},
        {"a text of blanks is a folder name", "   ", "   ", "   "},
        {"Cyrillic names", "D:/Документы/Отчёты", R"(D:\Документы\Отчёты)", "D:/Документы/Отчёты"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(folder_path(c.text, PathStyle::windows), c.windows) << c.why;
        EXPECT_EQ(folder_path(c.text, PathStyle::posix), c.posix) << c.why;
    }
}

// Unlike PathCase, a row holds one style only, because the folder is already in the form that
// style uses.
struct EntryCase {
    const char* why;
    PathStyle style;
    const char* folder;
    const char* expected;
};

// "C:" joined without a separator gives "C:a.txt", a name in the drive's working folder;
// "C:\a.txt" would be a different file. An empty folder likewise adds nothing, since "/a.txt"
// would point to the root.
TEST(FolderPath, EntryPaths) {
    const EntryCase cases[] = {
        {"one separator between folder and name", PathStyle::windows, "D", R"(D\a.txt)"},
        {"one separator between folder and name", PathStyle::posix, "D", "D/a.txt"},
        {"none after a drive's root", PathStyle::windows, R"(C:\)", R"(C:\a.txt)"},
        {"none after a share's root", PathStyle::windows, R"(\\s\share\)", R"(\\s\share\a.txt)"},
        {"none after the root", PathStyle::posix, "/", "/a.txt"},
        {"a backslash is no separator on POSIX", PathStyle::posix, R"(C:\)", R"(C:\/a.txt)"},
        {"none after a bare drive: its working folder", PathStyle::windows, "C:", "C:a.txt"},
        {"a colon means nothing on POSIX", PathStyle::posix, "C:", "C:/a.txt"},
        {"the working folder's entries are bare names", PathStyle::windows, "", "a.txt"},
        {"the working folder's entries are bare names", PathStyle::posix, "", "a.txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(entry_path(c.folder, "a.txt", c.style), c.expected) << c.why;
    }
}

}  // namespace
}  // namespace lexavo
