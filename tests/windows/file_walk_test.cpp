// SPDX-License-Identifier: AGPL-3.0-or-later
// Reading files and walking folders through the wide calls: names outside
// any ANSI code page, the listing order the file system gives, refusals.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "file_io.h"
#include "folder_walk.h"
#include "win_test_util.h"

namespace lexavo::wine {
namespace {

using Paths = std::vector<std::string>;

TEST(ReadFileBytes, WholeContentByWideName) {
    TempFolder dir;
    std::string large(300000, '\0');
    // The values run from 0 to 250 and repeat every 251 bytes, which no power-of-two block size is
    // a multiple of. Byte 4096 is 58 where byte 0 is 0, so a block that is lost, doubled or
    // swapped shows up.
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 % 251);
    // The second content is given with its length, 6, because a string made from a plain literal
    // would stop at the NUL. The NUL and the CR LF must come back unchanged, as must a file with
    // no bytes.
    const std::pair<const char*, std::string> cases[] = {
        {"отчёт.txt", "Привет, мир"},
        {"報告書 2024.csv", std::string("a\0b\r\nc", 6)},
        {"한국어 ✓.html", "<p>안녕</p>"},
        {"empty.txt", ""},
        {"large.txt", large},
    };
    for (const auto& [name, bytes] : cases) {
        EXPECT_EQ(read_file_bytes(dir.write(name, bytes)), bytes) << name;
    }
}

TEST(ReadFileBytes, FailuresCarryTheSystemsMessage) {
    TempFolder dir;
    const std::string closed = environment("LEXAVO_CLOSED_FOLDER");
    ASSERT_FALSE(closed.empty()) << "LEXAVO_CLOSED_FOLDER is not set";
    // Opening a folder as a file gives access denied, the same code as the closed entry. NUL is
    // the null device: it is turned down for not being a regular file, so its text is the reader's
    // own and not the system's.
    const std::pair<std::string, std::string> cases[] = {
        {dir / "none.txt", windows_error_message(ERROR_FILE_NOT_FOUND)},
        {dir.make_folder("folder.txt"), windows_error_message(ERROR_ACCESS_DENIED)},
        {closed + "\\inside.doc", windows_error_message(ERROR_ACCESS_DENIED)},
        {"NUL", "not a regular file"},
    };
    for (const auto& [path, message] : cases) {
        EXPECT_EQ(failure_of([&] { (void)read_file_bytes(path); }), message) << path;
    }
}

// The entries of a folder in the order the system lists them.
Paths listing(const std::string& folder) {
    Paths names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(utf8_to_wide(folder + "\\*").c_str(), &data);
    // A folder that cannot be listed gives no names, the same as one without entries.
    if (find == INVALID_HANDLE_VALUE) return names;
    // FindFirstFileW has already put the first entry into `data`, so it is used before
    // FindNextFileW overwrites it.
    do {
        const std::wstring name = data.cFileName;
        // The entries `.` and `..` must go: depth_first would follow them back into the same
        // folder or its parent without end.
        if (name != L"." && name != L"..") names.push_back(wide_to_utf8(name));
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
}

bool is_folder(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(utf8_to_wide(path).c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so a missing path
    // would pass for a folder without the first test.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A folder's entries in listing order, then each subfolder's in turn.
void depth_first(const std::string& folder, Paths& out) {
    const Paths names = listing(folder);
    // All names of a folder come before anything below it: a folder with `A` (holding `x`) and `b`
    // gives `A`, `b`, `A\x`, not `A`, `A\x`, `b`.
    for (const auto& n : names) out.push_back(folder + "\\" + n);
    for (const auto& n : names) {
        if (is_folder(folder + "\\" + n)) depth_first(folder + "\\" + n, out);
    }
}

Paths walk(const std::string& folder) {
    return walk_folder(folder, PathStyle::windows, native_folder_system());
}

TEST(FolderWalk, ListingOrderDepthFirstWithWideNames) {
    TempFolder dir;
    const std::string d = dir.make_folder("Начало");
    dir.write("Начало\\a.txt", "");
    dir.make_folder("Начало\\Б");
    dir.write("Начало\\c.xls", "");
    dir.make_folder("Начало\\東京");
    dir.write("Начало\\Б\\b.pdf", "");
    dir.make_folder("Начало\\Б\\F");
    dir.write("Начало\\Б\\F\\f.csv", "");
    dir.write("Начало\\東京\\e.doc", "");
    dir.write("Начало\\東京\\notes_txt", "");

    Paths expected;
    // The listing order depends on the file system, so the expected order is taken from the system
    // at run time instead of being written down.
    depth_first(d, expected);
    const Paths walked = walk(d);
    EXPECT_EQ(walked, expected);
    // Sorting takes the file system's order out, so the nine paths can be spelled out, which also
    // catches a mistake that depth_first and the walk would share. The order is by bytes: `F`
    // (0x46) comes before `b` (0x62), and Latin names before Cyrillic ones.
    Paths sorted = walked;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (Paths{d + "\\a.txt", d + "\\c.xls", d + "\\Б", d + "\\Б\\F",
                             d + "\\Б\\F\\f.csv", d + "\\Б\\b.pdf", d + "\\東京",
                             d + "\\東京\\e.doc", d + "\\東京\\notes_txt"}));

    // Only the searched endings are gathered, in walk order, and every
    // gathered path opens through the wide calls.
    Paths gathered;
    for (const auto& p : walked) {
        if (has_supported_extension(p)) gathered.push_back(p);
    }
    EXPECT_EQ(files_gathered(d), gathered);
    // The files were written empty, so no bytes is their whole content; a path that did not open
    // would fail the test instead.
    for (const auto& p : gathered) EXPECT_EQ(read_file_bytes(p), "") << p;

    // Forward slashes, doubled separators and a trailing one give the same
    // paths.
    std::string typed = d;
    std::replace(typed.begin(), typed.end(), '\\', '/');
    EXPECT_EQ(walk(typed.substr(0, 3) + "/" + typed.substr(3) + "//"), walked);
}

TEST(FolderWalk, RefusedListingProducesTheFolderAndNothingBelow) {
    const std::string closed = environment("LEXAVO_CLOSED_FOLDER");
    ASSERT_FALSE(closed.empty()) << "LEXAVO_CLOSED_FOLDER is not set";
    // The parent is what stands before the last separator: `C:\t\closed` gives `C:\t`. The files
    // made here go next to the closed folder, so one walk meets both a refused folder and an open
    // one.
    const std::string parent = closed.substr(0, closed.rfind('\\'));
    ASSERT_TRUE(CreateDirectoryW(utf8_to_wide(parent + "\\open").c_str(), nullptr));
    CloseHandle(CreateFileW(utf8_to_wide(parent + "\\open\\o.txt").c_str(), GENERIC_WRITE, 0,
                            nullptr, CREATE_ALWAYS, 0, nullptr));
    CloseHandle(CreateFileW(utf8_to_wide(parent + "\\z.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_ALWAYS, 0, nullptr));

    Paths expected;
    // The closed folder itself is in this listing, but its inside.doc is not expected. The list is
    // right only while the parent has no other folder with entries in it.
    for (const auto& n : listing(parent)) expected.push_back(parent + "\\" + n);
    expected.push_back(parent + "\\open\\o.txt");
    EXPECT_EQ(walk(parent), expected);
    // A start folder whose listing is refused gives nothing.
    EXPECT_EQ(walk(closed), Paths{});

    // The file goes first because RemoveDirectoryW removes only empty folders. An `open` folder
    // left behind would make CreateDirectoryW fail in the next run.
    DeleteFileW(utf8_to_wide(parent + "\\open\\o.txt").c_str());
    RemoveDirectoryW(utf8_to_wide(parent + "\\open").c_str());
    DeleteFileW(utf8_to_wide(parent + "\\z.txt").c_str());
}

// The machine's file system, except that a folder is removed (as another
// program might) right after its parent was listed, or right after its own
// test: the two moments at which the walk can find it gone.
class RemovingFolderSystem final : public FolderSystem {
public:
    enum class When { after_parent_listing, after_its_test };
    RemovingFolderSystem(std::string victim, When when) : victim_(std::move(victim)), when_(when) {}

    Test test_folder(const std::string& path) override {
        // The real answer is taken before the removal, so the walk is told that the folder is
        // there and meets its absence only afterwards.
        const Test test = native_folder_system().test_folder(path);
        if (when_ == When::after_its_test && path == victim_) remove();
        return test;
    }
    std::optional<std::vector<Entry>> list_folder(const std::string& path) override {
        auto entries = native_folder_system().list_folder(path);
        // The victim `C:\t\gone` cut at its last separator gives `C:\t`. The paths are compared as
        // text, so the walk has to hand them in exactly as the test spelled them. The entries were
        // read before the removal and still name the folder.
        if (when_ == When::after_parent_listing && path == victim_.substr(0, victim_.rfind('\\'))) {
            remove();
        }
        return entries;
    }

private:
    // Removes the folder with its content; if it is already gone, remove_all removes nothing and
    // reports no error.
    void remove() { std::filesystem::remove_all(std::filesystem::path(utf8_to_wide(victim_))); }

    std::string victim_;
    When when_;
};

TEST(FolderWalk, SubfolderRemovedDuringTheWalkIsSkipped) {
    using When = RemovingFolderSystem::When;
    // Each round makes its own folder, because the round before has removed `gone`.
    for (const When when : {When::after_parent_listing, When::after_its_test}) {
        TempFolder dir;
        dir.make_folder("a");
        dir.write("a\\in_a.txt", "");
        dir.make_folder("gone");
        dir.write("gone\\lost.txt", "");
        dir.make_folder("z");
        dir.write("z\\in_z.txt", "");
        RemovingFolderSystem system(dir / "gone", when);
        Paths expected;
        // Listed before the walk, so `gone` itself is still expected, while its lost.txt is not.
        // The two lines below take it that the file system lists `a` before `z`.
        for (const auto& n : listing(dir.path())) expected.push_back(dir / n);
        expected.push_back(dir / "a\\in_a.txt");
        expected.push_back(dir / "z\\in_z.txt");
        EXPECT_EQ(walk_folder(dir.path(), PathStyle::windows, system), expected)
            << (when == When::after_parent_listing ? "after the parent's listing"
                                                   : "after its own test");
    }
}

// What the walk makes of a failed call's code: nothing there, refused, a
// path too long to reach anything through, or a failure of the walk.
TEST(FolderWalk, ErrorCodesOfFailedCalls) {
    const struct {
        DWORD code;
        bool nothing, refused, too_long;
    } cases[] = {
        {ERROR_FILE_NOT_FOUND, true, false, false},
        {ERROR_PATH_NOT_FOUND, true, false, false},
        {ERROR_INVALID_NAME, true, false, false},
        {ERROR_ACCESS_DENIED, false, true, false},
        {ERROR_FILENAME_EXCED_RANGE, false, false, true},
        {ERROR_GEN_FAILURE, false, false, false},
    };
    // No row has more than one true, so the three tests may not overlap. ERROR_GEN_FAILURE has
    // none: such a code counts as a failure of the walk itself.
    for (const auto& c : cases) {
        const int code = static_cast<int>(c.code);
        EXPECT_EQ(walk_finds_nothing(code), c.nothing) << c.code;
        EXPECT_EQ(walk_is_refused(code), c.refused) << c.code;
        EXPECT_EQ(walk_is_too_long(code), c.too_long) << c.code;
    }
}

TEST(FolderWalk, NoFolderGivesNothing) {
    TempFolder dir;
    const std::string file = dir.write("file.txt", "x");
    // The length 4 keeps the NUL and the `b` after it. A call that takes a NUL-terminated path
    // would see only `\a` at the end.
    const std::string with_null = dir.path() + std::string("\\a\0b", 4);
    for (const std::string& text :
         {dir / "none", dir / "none\\deeper", file, std::string("Q:\\"), dir / "a<b", with_null}) {
        EXPECT_EQ(walk(text), Paths{}) << text;
    }
}

TEST(FolderWalk, DriveRootEntriesHaveOneSeparator) {
    const std::string drive = environment("LEXAVO_MAPPED_DRIVE");
    ASSERT_FALSE(drive.empty()) << "LEXAVO_MAPPED_DRIVE is not set";
    CloseHandle(CreateFileW(utf8_to_wide(drive + "\\root.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_ALWAYS, 0, nullptr));
    // The start already ends in a separator, so joining a name with another one would give two in
    // a row.
    const Paths walked = walk(drive + "/");
    // The drive may hold other entries, so the file is looked for in the result instead of
    // comparing the whole list.
    EXPECT_NE(std::find(walked.begin(), walked.end(), drive + "\\root.txt"), walked.end());
    DeleteFileW(utf8_to_wide(drive + "\\root.txt").c_str());
}

}  // namespace
}  // namespace lexavo::wine
