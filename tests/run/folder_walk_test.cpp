// SPDX-License-Identifier: AGPL-3.0-or-later
#include "folder_walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>

#include "../engine/test_util.h"
#include "deep_tree.h"

namespace lexavo {
namespace {

namespace fs = std::filesystem;
using Kind = FolderSystem::Kind;
using Strings = std::vector<std::string>;

// A scripted file system: folders with their listings, and the paths whose
// test or listing is refused or fails.
class FakeFolderSystem final : public FolderSystem {
public:
    void folder(const std::string& path, std::vector<Entry> entries) {
        folders_[path] = std::move(entries);
    }
    void refuse_listing(const std::string& path) { refused_.insert(path); }
    void fail_listing(const std::string& path) { failing_.insert(path); }
    void refuse_test(const std::string& path) { refused_test_.insert(path); }
    void fail_test(const std::string& path) { failing_test_.insert(path); }
    void too_long(const std::string& path) { too_long_.insert(path); }

    Test test_folder(const std::string& path) override {
        calls.push_back("test " + path);
        if (failing_test_.count(path)) throw std::runtime_error("device error");
        if (refused_test_.count(path)) return Test::refused;
        if (too_long_.count(path)) return Test::too_long;
        return folders_.count(path) ? Test::folder : Test::no_folder;
    }

    std::optional<std::vector<Entry>> list_folder(const std::string& path) override {
        calls.push_back("list " + path);
        listed.push_back(path);
        if (failing_.count(path)) throw std::runtime_error("device error");
        if (refused_.count(path)) return std::nullopt;
        return folders_.at(path);
    }

    Strings listed;
    Strings calls;  // "test " or "list " + the path, in call order

private:
    std::map<std::string, std::vector<Entry>> folders_;
    std::set<std::string> refused_, failing_, refused_test_, failing_test_, too_long_;
};

// A tree where a file stands before and after each subfolder, two levels
// deep: D lists a.txt, B, c.xls, E; B lists b.pdf, F; F lists f.csv; E lists
// e.doc. `sep` is the style's separator.
void nested_tree(FakeFolderSystem& fs, const std::string& sep) {
    fs.folder(
        "D",
        {{"a.txt", Kind::other}, {"B", Kind::folder}, {"c.xls", Kind::other}, {"E", Kind::folder}});
    fs.folder("D" + sep + "B", {{"b.pdf", Kind::other}, {"F", Kind::folder}});
    fs.folder("D" + sep + "B" + sep + "F", {{"f.csv", Kind::other}});
    fs.folder("D" + sep + "E", {{"e.doc", Kind::other}});
}

// Works on its own copy of the list, so the expected paths can be written once with '/' and turned
// into each style. With '/' as the separator nothing changes.
Strings with_separator(Strings paths, char sep) {
    for (auto& p : paths) {
        for (char& c : p) {
            if (c == '/') c = sep;
        }
    }
    return paths;
}

// Applies the extension filter to a finished walk and keeps its order.
Strings gathered(const Strings& produced) {
    Strings out;
    for (const auto& p : produced) {
        if (has_supported_extension(p)) out.push_back(p);
    }
    return out;
}

// Every entry of a folder comes before anything below it, and the whole
// subtree of a subfolder before the next subfolder.
TEST(FolderWalk, EntriesBeforeSubtreesInBothStyles) {
    const Strings produced = {"D/a.txt",   "D/B",   "D/c.xls",     "D/E",
                              "D/B/b.pdf", "D/B/F", "D/B/F/f.csv", "D/E/e.doc"};
    const Strings files = {"D/a.txt", "D/c.xls", "D/B/b.pdf", "D/B/F/f.csv", "D/E/e.doc"};
    for (auto [style, sep] :
         {std::pair{PathStyle::windows, '\\'}, std::pair{PathStyle::posix, '/'}}) {
        FakeFolderSystem fs;
        nested_tree(fs, std::string(1, sep));
        const Strings walked = walk_folder("D", style, fs);
        EXPECT_EQ(walked, with_separator(produced, sep));
        EXPECT_EQ(gathered(walked), with_separator(files, sep));
    }
}

// A subfolder is tested when its turn comes, after the whole subtree of the
// subfolder before it, not when its parent is listed.
TEST(FolderWalk, EachSubfolderTestedWhenVisited) {
    FakeFolderSystem fs;
    nested_tree(fs, "/");
    (void)walk_folder("D", PathStyle::posix, fs);
    EXPECT_EQ(fs.calls, (Strings{"test D", "list D", "test D/B", "list D/B", "test D/B/F",
                                 "list D/B/F", "test D/E", "list D/E"}));
}

// Another program removed the subfolder after its parent was listed: it is
// no folder, and the walk goes on with the next one.
TEST(FolderWalk, SubfolderGoneBeforeItsVisitIsNoFolder) {
    FakeFolderSystem fs;
    fs.folder("D", {{"gone", Kind::folder}, {"C", Kind::folder}, {"a.txt", Kind::other}});
    fs.folder("D/C", {{"c.txt", Kind::other}});
    EXPECT_EQ(walk_folder("D", PathStyle::posix, fs),
              (Strings{"D/gone", "D/C", "D/a.txt", "D/C/c.txt"}));
    EXPECT_EQ(fs.listed, (Strings{"D", "D/C"}));
}

// The fake knows only the tidied paths, so the walk finds something only if it converts the text
// before its first test. "C:/" must give C:\x.txt with a single separator, and "." becomes the
// empty path, whose entries are bare names.
TEST(FolderWalk, FolderTextMadeIntoAPathFirst) {
    FakeFolderSystem fs;
    fs.folder(R"(C:\Data)", {{"x.txt", Kind::other}});
    EXPECT_EQ(walk_folder("C:/Data//", PathStyle::windows, fs), Strings{R"(C:\Data\x.txt)"});
    FakeFolderSystem root;
    root.folder(R"(C:\)", {{"x.txt", Kind::other}});
    EXPECT_EQ(walk_folder("C:/", PathStyle::windows, root), Strings{R"(C:\x.txt)"});
    FakeFolderSystem here;
    here.folder("", {{"x.txt", Kind::other}, {"sub", Kind::folder}});
    here.folder("sub", {{"b.txt", Kind::other}});
    EXPECT_EQ(walk_folder(".", PathStyle::posix, here), (Strings{"x.txt", "sub", "sub/b.txt"}));
}

// The link appears among the results like any other entry, but the record of listings holds only D
// and D/sub.
TEST(FolderWalk, LinksProducedNeverVisited) {
    FakeFolderSystem fs;
    fs.folder("D", {{"x.csv", Kind::link}, {"sub", Kind::folder}});
    fs.folder("D/sub", {{"y.txt", Kind::other}});
    EXPECT_EQ(walk_folder("D", PathStyle::posix, fs), (Strings{"D/x.csv", "D/sub", "D/sub/y.txt"}));
    EXPECT_EQ(fs.listed, (Strings{"D", "D/sub"}));
}

TEST(FolderWalk, NoFolderGivesNothing) {
    FakeFolderSystem fs;
    fs.folder("D", {{"a.txt", Kind::other}});
    EXPECT_TRUE(walk_folder("missing", PathStyle::posix, fs).empty());
    // The length of 3 keeps the zero byte inside the string. Since "D" exists, a text cut off at
    // that byte would find the folder and return a.txt.
    EXPECT_TRUE(walk_folder(std::string("D\0x", 3), PathStyle::posix, fs).empty());
    // Neither start got as far as a listing: the folder test alone settles it.
    EXPECT_TRUE(fs.listed.empty());
}

// The locked folder itself is still produced, because its name came from D's listing. Only what
// lies inside it is lost, and its neighbour "open" is walked as usual.
TEST(FolderWalk, RefusedListingSkipsThatFolderOnly) {
    FakeFolderSystem fs;
    fs.folder("D", {{"locked", Kind::folder}, {"open", Kind::folder}, {"z.txt", Kind::other}});
    fs.folder("D/locked", {{"secret.txt", Kind::other}});
    fs.folder("D/open", {{"o.txt", Kind::other}});
    fs.refuse_listing("D/locked");
    EXPECT_EQ(walk_folder("D", PathStyle::posix, fs),
              (Strings{"D/locked", "D/open", "D/z.txt", "D/open/o.txt"}));
}

TEST(FolderWalk, RefusedFolderTestEndsThatFoldersSubfolders) {
    FakeFolderSystem fs;
    fs.folder("D", {{"A", Kind::folder}, {"D1", Kind::folder}});
    fs.folder(
        "D/A",
        {{"S1", Kind::folder}, {"q", Kind::refused}, {"S2", Kind::folder}, {"a.txt", Kind::other}});
    fs.folder("D/A/S1", {{"1.txt", Kind::other}});
    fs.folder("D/A/S2", {{"2.txt", Kind::other}});
    fs.folder("D/D1", {{"d.txt", Kind::other}});
    // Every entry of D/A is produced; S1 came before the refusal, S2 after.
    const Strings walked = {"D/A",    "D/D1",      "D/A/S1",       "D/A/q",
                            "D/A/S2", "D/A/a.txt", "D/A/S1/1.txt", "D/D1/d.txt"};
    EXPECT_EQ(walk_folder("D", PathStyle::posix, fs), walked);

    // The same refusal when the subfolder's own turn comes.
    FakeFolderSystem late;
    late.folder("D", {{"A", Kind::folder}, {"D1", Kind::folder}});
    late.folder(
        "D/A",
        {{"S1", Kind::folder}, {"q", Kind::folder}, {"S2", Kind::folder}, {"a.txt", Kind::other}});
    late.folder("D/A/S1", {{"1.txt", Kind::other}});
    late.folder("D/A/q", {{"hidden.txt", Kind::other}});
    late.folder("D/A/S2", {{"2.txt", Kind::other}});
    late.folder("D/D1", {{"d.txt", Kind::other}});
    late.refuse_test("D/A/q");
    EXPECT_EQ(walk_folder("D", PathStyle::posix, late), walked);
}

// A subfolder whose path is longer than the system takes is produced and
// passed over, unlike a refused one its siblings after it are still
// visited; a start folder that long fails the walk.
TEST(FolderWalk, SubfolderPathTooLongIsPassedOver) {
    FakeFolderSystem fs;
    fs.folder("D", {{"deep", Kind::folder}, {"next", Kind::folder}, {"a.txt", Kind::other}});
    fs.folder("D/deep", {{"far.txt", Kind::other}});
    fs.folder("D/next", {{"n.txt", Kind::other}});
    fs.too_long("D/deep");
    EXPECT_EQ(walk_folder("D", PathStyle::posix, fs),
              (Strings{"D/deep", "D/next", "D/a.txt", "D/next/n.txt"}));
    EXPECT_EQ(fs.listed, (Strings{"D", "D/next"}));

    FakeFolderSystem start;
    start.folder("D", {});
    start.too_long("D");
    EXPECT_THROW((void)walk_folder("D", PathStyle::posix, start), std::runtime_error);
}

TEST(FolderWalk, OtherFailuresFailTheWholeWalk) {
    FakeFolderSystem listing;
    listing.folder("D", {{"a.txt", Kind::other}, {"bad", Kind::folder}});
    // Given a listing so that the exception comes from the scripted failure and not from an
    // unknown path.
    listing.folder("D/bad", {});
    listing.fail_listing("D/bad");
    EXPECT_THROW((void)walk_folder("D", PathStyle::posix, listing), std::runtime_error);

    FakeFolderSystem test;
    test.fail_test("D");
    EXPECT_THROW((void)walk_folder("D", PathStyle::posix, test), std::runtime_error);

    // Only below the start is a refused test a refusal; the start folder's
    // own refused test is a failure of the walk.
    FakeFolderSystem start;
    // The fake only returns a refusal here and throws nothing, so the exception has to come from
    // the walk itself.
    start.refuse_test("D");
    EXPECT_THROW((void)walk_folder("D", PathStyle::posix, start), std::runtime_error);
}

// What the platform variants make of a failed call: nothing there (also
// where the file probes would report the code), refused, or a failure that
// names the call, the path and the system's message.
TEST(FolderWalk, ErrorCodesOfFailedCalls) {
    for (int code : {ENOENT, ENOTDIR, ELOOP, ENOMEDIUM, EBADF}) {
        EXPECT_TRUE(walk_finds_nothing(code)) << std::strerror(code);
        EXPECT_FALSE(walk_is_refused(code)) << std::strerror(code);
        EXPECT_FALSE(walk_is_too_long(code)) << std::strerror(code);
    }
    EXPECT_TRUE(walk_is_too_long(ENAMETOOLONG));
    EXPECT_FALSE(walk_finds_nothing(ENAMETOOLONG));
    EXPECT_FALSE(walk_is_refused(ENAMETOOLONG));
    for (int code : {EACCES, EPERM}) {
        EXPECT_TRUE(walk_is_refused(code)) << std::strerror(code);
        EXPECT_FALSE(walk_finds_nothing(code)) << std::strerror(code);
    }
    EXPECT_FALSE(walk_finds_nothing(EIO));
    EXPECT_FALSE(walk_is_refused(EIO));
    EXPECT_FALSE(walk_is_too_long(EIO));
    try {
        throw_walk_failure("cannot list", "D/x", EIO);
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "cannot list D/x: " + std::string(std::strerror(EIO)));
    }
}

TEST(FolderWalk, CaseDuplicatesOnlyOnWindows) {
    FakeFolderSystem win;
    win.folder("D", {{"A.txt", Kind::other},
                     {"Sub", Kind::folder},
                     {"a.txt", Kind::other},
                     {"ΣΟΦ.txt", Kind::other},
                     {"σοφ.txt", Kind::other}});
    win.folder(R"(D\Sub)", {{"x.txt", Kind::other}});
    EXPECT_EQ(walk_folder("D", PathStyle::windows, win),
              (Strings{R"(D\A.txt)", R"(D\Sub)", R"(D\ΣΟΦ.txt)", R"(D\Sub\x.txt)"}));

    // Windows names with a lone surrogate (in WTF-8, as the Windows listing
    // gives them): the surrogate is no letter, so only the letters' case
    // makes two names the same.
    FakeFolderSystem lone;
    lone.folder("D", {{"A\xED\xA0\x80.txt", Kind::other},
                      {"a\xED\xA0\x80.txt", Kind::other},
                      {"a\xED\xA0\x81.txt", Kind::other}});
    EXPECT_EQ(walk_folder("D", PathStyle::windows, lone),
              (Strings{"D\\A\xED\xA0\x80.txt", "D\\a\xED\xA0\x81.txt"}));

    FakeFolderSystem posix;
    posix.folder("D", {{"A.txt", Kind::other}, {"a.txt", Kind::other}});
    EXPECT_EQ(walk_folder("D", PathStyle::posix, posix), (Strings{"D/A.txt", "D/a.txt"}));
}

struct ExtensionCase {
    const char* path;
    bool supported;
};

// Only the end of the whole text counts. ".txt" passes although nothing stands before the dot,
// "dir.pdf/x" fails because the ending belongs to a folder, and one blank after "a.txt" is enough
// to fail.
TEST(SupportedExtension, WholePathTextCaseSensitive) {
    const ExtensionCase cases[] = {
        {"a.txt", true},      {"a.pdf", true},      {"a.docx", true},     {"a.xlsx", true},
        {"a.xls", true},      {"a.html", true},     {"a.csv", true},      {"a.pptx", true},
        {"a.doc", true},      {"a.ppt", true},      {"a.PDF", false},     {"b.Txt", false},
        {"c.htm", false},     {"notes_txt", false}, {"deck_pptx", false}, {".txt", true},
        {"dir.pdf/x", false}, {"a.txt ", false},    {"a.doc.bak", false}, {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(has_supported_extension(c.path), c.supported) << c.path;
}

// docx and pptx files go to the third list, so the split cannot rest on how an extension begins.
// Within each list the files keep the order they came in.
TEST(SplitFiles, ThreeListsInWalkOrder) {
    const Strings files = {"f.doc", "e.docx", "g.ppt", "d.pptx", "h.doc", "a.txt", "i.ppt"};
    const SplitFiles split = split_files(files);
    EXPECT_EQ(split.doc_files, (Strings{"f.doc", "h.doc"}));
    EXPECT_EQ(split.ppt_files, (Strings{"g.ppt", "i.ppt"}));
    EXPECT_EQ(split.other_files, (Strings{"e.docx", "d.pptx", "a.txt"}));
}

// The machine's own file system.

// The expected walk: each folder's listing (the directory iterator lists in
// the same order as the walk does), then each subfolder's in turn.
void expected_walk(const fs::path& folder, const std::string& text, Strings& out) {
    // Collected during the listing and entered only after it, which gives the same order as the
    // walk: all entries of a folder first, then what is below them.
    Strings subfolders;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string path = text + "/" + entry.path().filename().string();
        out.push_back(path);
        // is_directory() follows links, so a link to a folder would count as one without the
        // second condition.
        if (entry.is_directory() && !entry.is_symlink()) subfolders.push_back(path);
    }
    for (const auto& sub : subfolders) {
        // The real path and its text are carried side by side. The text is built with plain "/"
        // joins, so the expected paths do not depend on how the path class would write them.
        expected_walk(folder / fs::path(sub).filename(), sub, out);
    }
}

// A real folder tree for the tests below. GoogleTest makes a new fixture object for each test, so
// each one starts with a fresh tree.
class NativeWalk : public ::testing::Test {
protected:
    void SetUp() override {
        // Besides plain files the names include endings in the wrong case, names without a dot,
        // and archive.pdf, which is a folder with a supported ending.
        for (const char* name :
             {"a.txt", "B/b.pdf", "B/F/f.csv", "c.xls", "E/e.doc", "E/f.ppt", "n1.txt", "n2.pdf",
              "a.PDF", "b.Txt", "c.htm", "notes_txt", "deck_pptx", "d.pptx", "e.docx",
              "archive.pdf/inside.txt", "target/under_link.txt"}) {
            dir_.write(name, "x");
        }
        // Looks like a CSV file by name but leads to a folder with a file in it, so following it
        // by mistake would show up as an extra path.
        fs::create_directory_symlink(dir_.path() / "target", dir_.path() / "x.csv");
        // A link can be made although its target does not exist. This one can be gathered by name
        // but never opened or walked.
        fs::create_symlink(dir_.path() / "nowhere", dir_.path() / "dangling.txt");
        ::mkfifo((dir_.path() / "pipe.txt").c_str(), 0600);
        root_ = dir_.path().string();
    }

    lexavo::testing::TempDir dir_;
    std::string root_;
};

// Compares the complete list with its order, names with unsupported endings included, because
// walk_folder() itself does not filter.
TEST_F(NativeWalk, DepthFirstInListingOrder) {
    Strings expected;
    expected_walk(dir_.path(), root_, expected);
    EXPECT_EQ(walk_folder(root_, PathStyle::posix, native_folder_system()), expected);
}

TEST_F(NativeWalk, GathersByEnding) {
    const Strings files = files_gathered(root_ + "//./");
    // A set, because the order in which the system lists a folder is not fixed. It would also hide
    // repeated paths, so the sizes are compared at the end.
    const std::set<std::string> got(files.begin(), files.end());
    const std::set<std::string> want = {"a.txt",
                                        "B/b.pdf",
                                        "B/F/f.csv",
                                        "c.xls",
                                        "E/e.doc",
                                        "E/f.ppt",
                                        "n1.txt",
                                        "n2.pdf",
                                        "d.pptx",
                                        "e.docx",
                                        "archive.pdf",
                                        "archive.pdf/inside.txt",
                                        "target/under_link.txt",
                                        "x.csv",
                                        "dangling.txt",
                                        "pipe.txt"};
    std::set<std::string> want_paths;
    for (const auto& w : want) want_paths.insert(root_ + "/" + w);
    EXPECT_EQ(got, want_paths);
    EXPECT_EQ(got.size(), files.size()) << "no path twice";
}

// Links are passed over only when met during the walk; a start folder may itself be reached
// through one. The result keeps the link's name and does not turn into the target's path.
TEST_F(NativeWalk, StartThroughALinkIsWalked) {
    EXPECT_EQ(files_gathered(root_ + "/x.csv"), Strings{root_ + "/x.csv/under_link.txt"});
}

// These starts fail for different reasons: absent, a plain file, a path that runs through a plain
// file, a link to nothing, and a text with a zero byte. The last would be the existing root folder
// if it were cut off at that byte.
TEST_F(NativeWalk, NoFolderGivesNothing) {
    EXPECT_TRUE(files_gathered(root_ + "/missing").empty());
    EXPECT_TRUE(files_gathered(root_ + "/a.txt").empty()) << "a plain file";
    EXPECT_TRUE(files_gathered(root_ + "/a.txt/below").empty()) << "a part is no folder";
    EXPECT_TRUE(files_gathered(root_ + "/dangling.txt").empty());
    EXPECT_TRUE(files_gathered(root_ + std::string("\0", 1)).empty());
}

TEST_F(NativeWalk, WorkingFolderGivesRelativePaths) {
    const fs::path before = fs::current_path();
    // The working folder belongs to the whole process, so it is set back right after the call and
    // before the check, and later tests do not run in B.
    fs::current_path(dir_.path() / "B");
    const Strings files = files_gathered(".");
    fs::current_path(before);
    EXPECT_EQ(std::set<std::string>(files.begin(), files.end()),
              (std::set<std::string>{"b.pdf", "F/f.csv"}));
}

// A tree deeper than a path can name: the walk goes down as far as paths
// reach, passes over the first folder beyond, and goes on beside it.
TEST(NativeWalkDeep, FolderPastThePathLimitIsNoFolder) {
    lexavo::testing::TempDir dir;
    const std::string top = dir.path().string();
    lexavo::testing::DeepTree tree(top);
    ASSERT_TRUE(tree.deep_enough());
    const std::string near = dir.write("near.txt", "x");
    const std::string beside = dir.write("beside/b.txt", "x");
    ASSERT_TRUE(tree.write(1, "one.txt", "x"));
    const std::size_t last_named = tree.bottom() - 1;  // the deepest folder a path can name
    ASSERT_LT(tree.path(last_named).size(), std::size_t{PATH_MAX});
    ASSERT_TRUE(tree.write(last_named, "deepest.txt", "x"));
    ASSERT_TRUE(tree.write(tree.bottom(), "far.txt", "x"));

    const Strings files = files_gathered(top);
    EXPECT_EQ(std::set<std::string>(files.begin(), files.end()),
              (std::set<std::string>{near, beside, tree.path(1) + "/one.txt",
                                     tree.path(last_named) + "/deepest.txt"}));
    const Strings walked = walk_folder(top, PathStyle::posix, native_folder_system());
    EXPECT_NE(std::find(walked.begin(), walked.end(), tree.path(tree.bottom())), walked.end())
        << "the folder beyond is an entry of its parent";
}

// The machine's file system, where another program removes a folder right
// after the walk has listed or tested a given path.
class RemovingFolderSystem final : public FolderSystem {
public:
    RemovingFolderSystem(std::string after, fs::path victim)
        : after_(std::move(after)), victim_(std::move(victim)) {}

    Test test_folder(const std::string& path) override {
        const Test test = native_.test_folder(path);
        if (path == after_ && !listing_) remove();
        return test;
    }
    std::optional<std::vector<Entry>> list_folder(const std::string& path) override {
        auto entries = native_.list_folder(path);
        if (path == after_ && listing_) remove();
        return entries;
    }
    // Remove after `after` was listed rather than tested.
    void after_listing() { listing_ = true; }

private:
    void remove() {
        std::error_code ec;
        fs::remove_all(victim_, ec);
    }
    FolderSystem& native_ = native_folder_system();
    std::string after_;
    fs::path victim_;
    bool listing_ = false;
};

// A folder that vanishes during the walk, at each moment it can: the walk
// goes on without it.
TEST(NativeWalkRace, VanishedFolderIsNoFolder) {
    lexavo::testing::TempDir dir;
    dir.write("a.txt", "x");
    dir.write("B/b.txt", "x");
    dir.write("C/c.txt", "x");
    const std::string root = dir.path().string();
    Strings top;  // the start folder's entries in listing order
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        top.push_back(root + "/" + entry.path().filename().string());
    }
    Strings everything_but_b = top;
    everything_but_b.push_back(root + "/C/c.txt");

    {
        SCOPED_TRACE("removed after its parent's listing");
        RemovingFolderSystem system(root, dir.path() / "B");
        system.after_listing();
        EXPECT_EQ(walk_folder(root, PathStyle::posix, system), everything_but_b);
    }
    dir.write("B/b.txt", "x");
    {
        SCOPED_TRACE("removed between its test and its listing");
        RemovingFolderSystem system(root + "/B", dir.path() / "B");
        EXPECT_EQ(walk_folder(root, PathStyle::posix, system), everything_but_b);
    }
    {
        SCOPED_TRACE("the start folder, removed between its test and its listing");
        RemovingFolderSystem system(root, dir.path());
        EXPECT_EQ(walk_folder(root, PathStyle::posix, system), Strings{});
    }
}

}  // namespace
}  // namespace lexavo
