// SPDX-License-Identifier: AGPL-3.0-or-later
// The file probes through the Windows calls: existence, the lock probe
// against handles that other code holds, and the final path.

#include "file_probe.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "win_test_util.h"

namespace lexavo::wine {
namespace {

// The folder that the test script made unreadable (mode 000) with
// inside.doc in it.
std::string closed_folder() {
    const std::string folder = environment("LEXAVO_CLOSED_FOLDER");
    // ADD_FAILURE is used because the ASSERT macros return without a value and so do not fit a
    // function that returns a string. The caller goes on with an empty folder name, and its own
    // checks then fail as well.
    if (folder.empty()) ADD_FAILURE() << "LEXAVO_CLOSED_FOLDER is not set";
    return folder;
}

// Runs `body` with the working folder set to `folder`.
void in_folder(const std::string& folder, const std::function<void()>& body) {
    wchar_t before[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, before);
    // ASSERT_TRUE leaves this helper alone, not the calling test: when the folder cannot be
    // entered, the body does not run and the test goes on at its next line with the failure
    // recorded.
    ASSERT_TRUE(SetCurrentDirectoryW(utf8_to_wide(folder).c_str()));
    body();
    // The working folder belongs to the whole process. Left as it is, it would change how later
    // relative paths resolve, and Windows does not remove a folder that is still a process's
    // working folder.
    SetCurrentDirectoryW(before);
}

// A folder counts as existing even when its name ends like a document's, and the case of the
// spelling does not matter. A missing parent, a file used as a parent and an absent drive all get
// the same answer as a missing name.
TEST(FileExistence, EntriesFolderAndNotFoundKinds) {
    TempFolder dir;
    const std::string file = dir.write("отчёт.doc", "x");
    const std::string folder = dir.make_folder("folder.doc");
    struct Case {
        std::string path;
        Existence expected;
    };
    const Case cases[] = {
        {file, Existence::exists},
        {folder, Existence::exists},
        {dir / "ОТЧЁТ.DOC", Existence::exists},
        {dir / "none.doc", Existence::not_found},
        {dir / "none\\deeper.doc", Existence::not_found},
        {dir / "отчёт.doc\\below.doc", Existence::not_found},
        {"Q:\\no drive.doc", Existence::not_found},
    };
    for (const auto& c : cases) EXPECT_EQ(file_existence(c.path), c.expected) << c.path;
    // A bare name has no folder in it, so it resolves against the working folder, which must be
    // the one the file was written to.
    in_folder(dir.path(), [] { EXPECT_EQ(file_existence("отчёт.doc"), Existence::exists); });
    // Neither a missing entry nor anything else the query may meet, a
    // refusal included, is an answer: the outer guard reports it.
    const std::pair<std::string, DWORD> failures[] = {
        {dir / "a<b.doc", ERROR_INVALID_NAME},
        {closed_folder(), ERROR_ACCESS_DENIED},
        {closed_folder() + "\\inside.doc", ERROR_ACCESS_DENIED},
    };
    // The name with `<` cannot exist on Windows, so the query fails with ERROR_INVALID_NAME
    // instead of finding nothing. The result is cast away because the check is on the failure's
    // text, which must be the system's message for exactly this code.
    for (const auto& [path, error] : failures) {
        EXPECT_EQ(failure_of([&] { (void)file_existence(path); }), windows_error_message(error))
            << path;
    }
}

// Windows checks sharing both ways: the second open's access must be allowed by the first handle's
// share mode, and the first handle's access by the second's. A holder that writes and shares
// reading lets the probe open, so the probe reads and shares writing. A holder that shares only
// writing refuses it.
TEST(LockProbe, RefusedByAnotherHandlesSharing) {
    struct Case {
        const char* why;
        DWORD access;  // of the handle held meanwhile; 0: none held
        DWORD share;
        LockProbe expected;
    };
    // Together with FILE_SHARE_DELETE this shares all three kinds of access, so the last row can
    // be refused only over the holder's own DELETE access, not over its share mode.
    const DWORD read_write = FILE_SHARE_READ | FILE_SHARE_WRITE;
    const Case cases[] = {
        {"nothing else holds it", 0, 0, LockProbe::opened},
        {"held for reading without sharing", GENERIC_READ, 0, LockProbe::refused},
        {"held for writing, sharing reading", GENERIC_WRITE, FILE_SHARE_READ, LockProbe::opened},
        {"held for reading, sharing reading", GENERIC_READ, FILE_SHARE_READ, LockProbe::opened},
        {"held, sharing only writing", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE,
         LockProbe::refused},
        {"held for deleting: the probe does not share delete access", GENERIC_READ | DELETE,
         read_write | FILE_SHARE_DELETE, LockProbe::refused},
    };
    TempFolder dir;
    const std::string file = dir.write("report.doc", "x");
    for (const auto& c : cases) {
        // INVALID_HANDLE_VALUE, not null, is what CreateFileW returns on failure. The row with
        // access 0 leaves it in place, which tells the end of the round that there is nothing to
        // close.
        HANDLE holder = INVALID_HANDLE_VALUE;
        if (c.access != 0) {
            holder = CreateFileW(utf8_to_wide(file).c_str(), c.access, c.share, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(holder, INVALID_HANDLE_VALUE) << c.why;
        }
        EXPECT_EQ(probe_lock(file), c.expected) << c.why;
        // Closed in the same round, or it would decide the next one: the second row's unshared
        // read handle would refuse the third row's holder.
        if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
    }
}

// The closed entry that makes file_existence fail is an answer here: access denied counts as
// refused. A missing file is no answer and fails with the system's text.
TEST(LockProbe, FoldersAndClosedFoldersAreRefusedMissingFails) {
    TempFolder dir;
    EXPECT_EQ(probe_lock(dir.make_folder("folder.doc")), LockProbe::refused);
    EXPECT_EQ(probe_lock(closed_folder() + "\\inside.doc"), LockProbe::refused);
    EXPECT_EQ(failure_of([&] { (void)probe_lock(dir / "none.doc"); }),
              windows_error_message(ERROR_FILE_NOT_FOUND));
}

// Two paths name the same file when their handles have the same volume
// and file index.
bool same_file(const std::string& a, const std::string& b) {
    const auto id = [](const std::string& path) {
        // Access 0 asks for no reading or writing, so the share modes of other handles do not
        // matter. 7 shares reading, writing and deleting (1 + 2 + 4), and the backup flag lets
        // folders open too.
        HANDLE h = CreateFileW(utf8_to_wide(path).c_str(), 0, 7, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        BY_HANDLE_FILE_INFORMATION info{};
        const bool ok = h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &info);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        // The colons keep the numbers apart: without them, high 1 with low 23 and high 12 with low
        // 3 would both read 123.
        return ok ? std::to_string(info.dwVolumeSerialNumber) + ":" +
                        std::to_string(info.nFileIndexHigh) + ":" +
                        std::to_string(info.nFileIndexLow)
                  : std::string("none");
    };
    const std::string first = id(a);
    // Two paths that both fail to open have equal ids, `none`, so that value is ruled out first.
    return first != "none" && first == id(b);
}

TEST(FinalPath, AbsoluteDriveLetterFormWithoutPrefix) {
    TempFolder dir;
    const std::string file = dir.write("Report.doc", "x");
    dir.make_folder("sub");
    // The forward spelling mixes other separators with `..` and `.` steps:
    // `C:\t\sub\..\.\Report.doc` becomes `C:/t/sub/.././Report.doc` and must come back as
    // `C:\t\Report.doc`.
    const std::string forward = [&] {
        std::string p = dir / "sub\\..\\.\\Report.doc";
        for (char& ch : p) {
            if (ch == '\\') ch = '/';
        }
        return p;
    }();
    // This holds only while the temporary folder's own path is in its final form: a short name or
    // a link in it would make the answer differ from `file`.
    EXPECT_EQ(final_path(file), file);
    EXPECT_EQ(final_path(forward), file) << forward;
    // The name as the folder holds it, whatever the spelling.
    EXPECT_EQ(final_path(dir / "REPORT.DOC"), file);
    in_folder(dir.path(), [&] {
        EXPECT_EQ(final_path("Report.doc"), file);
        EXPECT_EQ(final_path("sub\\..\\Report.doc"), file);
    });
    EXPECT_EQ(failure_of([&] { (void)final_path(dir / "none.doc"); }),
              windows_error_message(ERROR_FILE_NOT_FOUND));
}

TEST(FinalPath, ThroughAMappedDrive) {
    const std::string drive = environment("LEXAVO_MAPPED_DRIVE");
    const std::string target = environment("LEXAVO_MAPPED_TARGET");
    ASSERT_FALSE(drive.empty()) << "LEXAVO_MAPPED_DRIVE is not set";
    // CREATE_ALWAYS replaces a file left by an earlier run. The handle shares nothing, so it is
    // closed before the path is looked up.
    HANDLE h = CreateFileW(utf8_to_wide(target + "\\mapped.doc").c_str(), GENERIC_WRITE, 0, nullptr,
                           CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);

    const std::string through_drive = final_path(drive + "\\mapped.doc");
    // With 0 as the position, rfind looks at the very start only, so npos means that the path does
    // not begin with the `\\?\` prefix.
    EXPECT_EQ(through_drive.rfind("\\\\?\\", 0), std::string::npos) << through_drive;
    EXPECT_EQ(through_drive.substr(1, 2), ":\\") << through_drive;
    // The test does not fix which drive letter comes back, so the file is compared by identity.
    // The next check then asks that the target's own path lead to the same spelling.
    EXPECT_TRUE(same_file(through_drive, drive + "\\mapped.doc")) << through_drive;
    EXPECT_EQ(final_path(target + "\\mapped.doc"), through_drive);
    DeleteFileW(utf8_to_wide(target + "\\mapped.doc").c_str());
}

}  // namespace
}  // namespace lexavo::wine
