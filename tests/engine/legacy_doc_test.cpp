// SPDX-License-Identifier: AGPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "automation_fake.h"
#include "lexavo/legacy.h"
#include "test_util.h"

namespace lexavo {
namespace {

namespace fs = std::filesystem;
using Events = std::vector<std::string>;
using automation::Value;
using testing::Failure;
using testing::FakeObject;
using testing::FakeWorld;
using testing::TempDir;

// The result is compared with this text as a whole, so a change of wording in the search has to be
// repeated here.
const std::string no_word =
    "Ошибка: совместимое приложение Word не найдено. Установите Microsoft Office или WPS.";

// A Word that opens the document and gives `text` from its first getter.
struct WordScene {
    // Members are initialised in the order they are declared: path needs dir, final needs path,
    // and the fake objects need world. Keep that order when adding or moving members.
    TempDir dir;
    FakeWorld world;
    // The file only has to exist for the file checks; the text searched comes from the fake
    // objects.
    std::string path = dir.write("report.doc", "not read");
    std::string final = fs::canonical(path).string();
    std::shared_ptr<FakeObject> word = world.object("word");
    std::shared_ptr<FakeObject> docs = world.object("docs");
    std::shared_ptr<FakeObject> doc = world.object("doc");
    std::shared_ptr<FakeObject> content = world.object("content");

    // The names the shared failure table uses.
    std::shared_ptr<FakeObject>& app = word;
    // These are references to the members above, not second pointers, so assigning through either
    // name changes both.
    std::shared_ptr<FakeObject>& files = docs;
    std::shared_ptr<FakeObject>& opened = doc;
    static constexpr const char* prog_id = "Word.Application";
    static constexpr const char* collection = "Documents";
    static constexpr const char* lacked_argument = "PasswordDocument";
    static inline const std::string no_application = no_word;
    // Call texts must match the log letter for letter, including the object name given to
    // world.object().
    static constexpr const char* close_call = "doc.Close(SaveChanges=false)";
    static constexpr const char* quit_call = "word.Quit()";
    SearchResult untouched_result() const { return ResultLine::match(path); }

    // Scripts a complete successful run: the application gives Documents, Open gives the document,
    // Content gives the range, and Text gives the text. A test then breaks or replaces a single
    // link of this chain to get its case.
    explicit WordScene(std::string text = "A NEEDLE in the haystack") {
        world.host.serves("Word.Application", word);
        word->returns("Documents", docs).returns("Quit", Value());
        docs->returns("Open", doc);
        doc->returns("Content", content).returns("Close", Value());
        content->returns("Text", Value(std::move(text)));
    }

    // The default word is in lower case while the default document text has it in upper case, so a
    // plain run also depends on the search ignoring case.
    SearchResult run(const std::string& search = "needle") {
        return search_doc_file(path, search, world.options());
    }
    // Word's Open as the search calls it, and as it falls back to.
    std::string open_call(const std::string& p) const {
        // Argument names and their order are part of the logged text, so reordering the arguments
        // of Open fails the tests that compare it.
        return "docs.Open(\"" + p + "\", PasswordDocument=\"" +
               std::string(legacy_password_sentinel) +
               "\", ReadOnly=true, ConfirmConversions=false)";
    }
    std::string plain_open_call(const std::string& p) const { return "docs.Open(\"" + p + "\")"; }
};

TEST(SearchDocFile, MatchAndNoMatchCallEverythingInOrder) {
    struct Case {
        const char* why;
        const char* text;
        bool matches;
    };
    const Case cases[] = {
        {"upper case in the document is found", "A NEEDLE in the haystack", true},
        {"no occurrence", "nothing to see", false},
    };
    // Each row gets its own scene, because the log and the result map gather entries over a
    // scene's whole life.
    for (const auto& c : cases) {
        WordScene s(c.text);
        const SearchResult result = s.run();
        // The order matters as much as the calls. The collection is released right after Open and
        // the content before Close, while the document and the application are held until after
        // Quit. The waits are 500 for the application to start, then 300 each after opening,
        // closing and quitting.
        const Events expected = {
            "running_objects",
            "create Word.Application",
            "word.Visible = false",
            "word.DisplayAlerts = false",
            "sleep 500",
            "word.AutomationSecurity = 3",
            "word.Documents",
            s.open_call(s.final),
            "release docs",
            "sleep 300",
            "doc.Content",
            "content.Text",
            "release content",
            "doc.Close(SaveChanges=false)",
            "sleep 300",
            "word.Quit()",
            "sleep 300",
            "release doc",
            "release word",
        };
        EXPECT_EQ(s.world.log->events, expected) << c.why;
        // Every reference handed out has been given back; a real application could otherwise stay
        // running after the search.
        EXPECT_EQ(s.world.log->live_references, 0) << c.why;
        if (c.matches) {
            EXPECT_EQ(result, ResultLine::match(s.path)) << c.why;
            const auto entries = s.world.map.snapshot();
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0].first, s.path);
            // The context comes in lower case: "A NEEDLE in the haystack" is split into "a ",
            // "needle" and " in the haystack".
            EXPECT_EQ(entries[0].second, (MatchContext{"a ", "needle", " in the haystack"}));
        } else {
            // No match is an empty result, distinct from an error, and it leaves no entry in the
            // map.
            EXPECT_EQ(result, std::nullopt) << c.why;
            EXPECT_EQ(s.world.map.count(), 0u) << c.why;
        }
    }
}

TEST(SearchDocFile, FailuresGiveTheirTextsAndCleanUp) {
    testing::expect_clean_up(testing::frame_clean_up_cases<WordScene>());
    // The scene scripts neither Range nor Paragraphs, so failing Content leaves no getter that
    // gives text. All four waits still occur, since the document is closed and the application
    // quit after a failed read as after a good one.
    testing::expect_clean_up<WordScene>({
        {"every getter fails",
         [](WordScene& s) { s.doc->fails("Content"); },
         [](const WordScene& s) {
             return ResultLine::error("Error reading content from " + s.path);
         },
         {"sleep 500", "sleep 300", "sleep 300", "sleep 300"},
         true,
         true},
    });
}

TEST(SearchDocFile, OpensWithMacrosOffAndWithoutPrompts) {
    // An empty password would let a protected document ask for one.
    EXPECT_FALSE(legacy_password_sentinel.empty());
    testing::expect_open_calls(testing::frame_open_cases<WordScene>());
    // Any of the three arguments unknown: the file name alone.
    for (const char* lacked : {"PasswordDocument", "ReadOnly", "ConfirmConversions"}) {
        // A fresh scene for each argument, so that exactly one of them is unknown at a time.
        WordScene s;
        s.docs->lacks(lacked);
        EXPECT_EQ(s.run(), ResultLine::match(s.path)) << lacked;
        EXPECT_TRUE(s.world.happened(s.plain_open_call(s.final))) << lacked;
    }
}

TEST(SearchDocFile, UsersInstanceGetsItsMacroSettingBack) {
    testing::expect_users_setting_restored<WordScene>();
}

TEST(SearchDocFile, RefusedVisibleTriesEveryProgIdAndSkipsDisplayAlerts) {
    WordScene s;
    s.word->fails("Visible");
    (void)s.run();
    const Events calls = s.world.calls();
    // These eight entries run from the look at running instances to the first wait. A call to
    // DisplayAlerts would have to show up between them. None of the versioned ProgIDs is served,
    // so the search goes on to the wait with only the first object in hand.
    const Events head(calls.begin(), calls.begin() + 8);
    EXPECT_EQ(head,
              (Events{"running_objects", "create Word.Application", "word.Visible = false",
                      "create Word.Application.16", "create Word.Application.15",
                      "create Word.Application.14", "create Word.Application.12", "sleep 500"}));
}

TEST(SearchDocFile, ObjectWhoseSettingFailsIsReplacedAndReleasedWithoutQuit) {
    for (const char* refused : {"Visible", "DisplayAlerts"}) {
        WordScene s;
        // A name of its own keeps the calls on the second object apart from those on the first in
        // the log.
        auto second = s.world.object("word16");
        s.word->fails(refused);
        // Hands out the same Documents object, so the run continues as usual once the replacement
        // is accepted.
        second->returns("Documents", s.docs).returns("Quit", Value());
        s.world.host.serves("Word.Application.16", second);

        EXPECT_EQ(s.run(), ResultLine::match(s.path)) << refused;
        const Events& events = s.world.log->events;
        // Gives the position of the first occurrence, or the size of the log when the event is
        // missing, so a missing event counts as later than all that happened.
        const auto at = [&](const std::string& e) {
            return std::find(events.begin(), events.end(), e) - events.begin();
        };
        // Released as soon as the next object replaced it, before any use of that one.
        EXPECT_EQ(at("release word"), at("create Word.Application.16") + 1) << refused;
        EXPECT_LT(at("release word"), at("word16.Visible = false")) << refused;
        // The replaced object was created by the search, yet it is only released; Quit goes to the
        // object that did the work.
        EXPECT_FALSE(s.world.happened("word.Quit()")) << refused;
        EXPECT_TRUE(s.world.happened("word16.Quit()")) << refused;
        EXPECT_TRUE(s.world.happened("word16.Documents")) << refused;
        // The search for an application ends with the first object that accepts its settings, so
        // later ProgIDs are not asked for.
        EXPECT_FALSE(s.world.happened("create Word.Application.15")) << refused;
    }
}

TEST(SearchDocFile, InstanceRunningBeforeIsNeitherChangedNorQuit) {
    struct Case {
        const char* why;
        bool first_created_is_new;
    };
    for (const Case c : {Case{"the first ProgID hands out the running instance", false},
                         Case{"a later ProgID hands it out after a new one was refused", true}}) {
        WordScene s;
        auto users = s.world.object("users_word");
        users->returns("Documents", s.docs).returns("Quit", Value());
        // Listing the object as running beforehand is what sets it apart from a new one; creating
        // it through a ProgID looks the same in both cases.
        s.world.host.running(users);
        if (c.first_created_is_new) {
            s.word->fails("Visible");
            // The new object refuses Visible, which sends the search on to the next ProgID, and
            // that one returns the user's instance.
            s.world.host.serves("Word.Application.16", users);
        } else {
            s.world.host.serves("Word.Application", users);
        }

        EXPECT_EQ(s.run(), ResultLine::match(s.path)) << c.why;
        // Even hiding the window or silencing its alerts would disturb a user who is working in
        // this instance.
        EXPECT_FALSE(s.world.happened("users_word.Visible = false")) << c.why;
        EXPECT_FALSE(s.world.happened("users_word.DisplayAlerts = false")) << c.why;
        EXPECT_FALSE(s.world.happened("users_word.Quit()")) << c.why;
        EXPECT_FALSE(s.world.happened("word.Quit()")) << c.why;
        EXPECT_FALSE(s.world.happened("create Word.Application.15")) << c.why;
        // Only the document the search opened is closed.
        EXPECT_TRUE(s.world.happened("doc.Close(SaveChanges=false)")) << c.why;
        // One wait fewer than in a run with an application of its own: 500 after start, 300 after
        // opening and 300 after closing. Without Quit there is no wait after it.
        EXPECT_EQ(s.world.waits(), (Events{"sleep 500", "sleep 300", "sleep 300"})) << c.why;
        // Leaving the instance running does not mean keeping hold of it: all references are still
        // given back.
        EXPECT_EQ(s.world.log->live_references, 0) << c.why;
    }
}

TEST(SearchDocFile, RelativePathOpensAsFinalPathFirstThenAsGiven) {
    WordScene s;
    const std::string relative = fs::relative(s.path).string();
    // The answers are used in turn: the first Open fails and the second gives the document.
    s.docs->on("Open", {Failure{"not there"}, s.doc});

    EXPECT_EQ(search_doc_file(relative, "needle", s.world.options()), ResultLine::match(relative));
    const Events calls = s.world.calls();
    // Documents is fetched anew for each attempt, and the wait follows only the Open that
    // succeeded. The list of calls leaves out releases, so "release docs" does not appear between
    // these entries.
    const Events opens = {"word.Documents", s.open_call(s.final), "word.Documents",
                          s.open_call(relative), "sleep 300"};
    // The entries must stand next to each other in this order, so an extra call between the two
    // attempts fails the test.
    EXPECT_NE(std::search(calls.begin(), calls.end(), opens.begin(), opens.end()), calls.end());
    // The result map is keyed by the path as given too, although another form of it was tried
    // first.
    EXPECT_EQ(s.world.map.snapshot().at(0).first, relative);

    // Every message names the path as given.
    s.docs->fails("Open", "no way");
    // The same scene is searched again with both attempts failing. The map still holds the earlier
    // match, so only the result is checked here.
    EXPECT_EQ(search_doc_file(relative, "needle", s.world.options()),
              ResultLine::error("Error opening " + relative + ": no way"));
}

TEST(SearchDocFile, TextGetterChoice) {
    // Each row scripts the four getters and names the calls made between
    // the open and Close.
    struct Case {
        const char* why;
        std::function<void(WordScene&, FakeObject& range, FakeObject& paragraphs)> arrange;
        const char* search;
        // When this is true an error is expected and match is not looked at. When it is false, an
        // empty match means that the search finds nothing.
        bool error;
        std::optional<MatchContext> match;
        Events getter_calls;
    };
    // Makes a paragraph and its range as two objects, so that both steps show in the log:
    // p1.Range, then p1_range.Text.
    const auto paragraph = [](WordScene& s, const std::string& name, const std::string& text) {
        auto p = s.world.object(name);
        auto r = s.world.object(name + "_range");
        p->returns("Range", r);
        r->returns("Text", Value(text));
        return p;
    };
    const Case cases[] = {
        {"every getter gives white space only: no result, not an error",
         [&](WordScene& s, FakeObject& range, FakeObject& paragraphs) {
             // Blank text does not stop the search for a better getter, so all four run. The end
             // of 1 reappears in the third getter's call as doc.Range(0, 1).
             s.content->returns("Text", Value("\r")).returns("End", Value(1));
             range.returns("Text", Value("\r"));
             paragraphs.items({paragraph(s, "p1", "\r"), paragraph(s, "p2", " ")});
         },
         "needle",
         false,
         std::nullopt,
         {"doc.Content", "content.Text", "doc.Range()", "range.Text", "doc.Content", "content.End",
          "doc.Range(0, 1)", "range.Text", "doc.Paragraphs", "paragraphs._NewEnum", "p1.Range",
          "p1_range.Text", "p2.Range", "p2_range.Text"}},
        {"getter 1 a carriage return, 2 and 3 fail, 4 empty: the empty text is an error",
         [&](WordScene& s, FakeObject&, FakeObject& paragraphs) {
             // Differs from the row above in its last getter: no paragraphs give an empty string
             // rather than blanks. That makes it an error, although the first getter did give a
             // carriage return.
             s.content->returns("Text", Value("\r")).fails("End");
             s.doc->fails("Range");
             paragraphs.items({});
         },
         "needle",
         true,
         std::nullopt,
         {"doc.Content", "content.Text", "doc.Range()", "doc.Content", "content.End",
          "doc.Paragraphs", "paragraphs._NewEnum"}},
        {"the chosen text is used as the getter gave it, blanks included",
         [&](WordScene& s, FakeObject&, FakeObject&) {
             // Blanks count only when deciding whether the text is usable. They are not trimmed,
             // so both leading spaces reach the context.
             s.content->returns("Text", Value("  NEEDLE"));
         },
         "needle",
         false,
         MatchContext{"  ", "needle", ""},
         {"doc.Content", "content.Text"}},
        {"getter 1 fails, getter 2 gives text: 3 and 4 never run",
         [&](WordScene& s, FakeObject& range, FakeObject&) {
             s.content->fails("Text");
             range.returns("Text", Value("the needle"));
         },
         "needle",
         false,
         MatchContext{"the ", "needle", ""},
         {"doc.Content", "content.Text", "doc.Range()", "range.Text"}},
        {"getter 3 reads the range up to the content's end",
         [&](WordScene& s, FakeObject& range, FakeObject&) {
             // An empty value is not text, so the next getter is tried. Range fails without bounds
             // and succeeds the second time, when it is called with 0 and the end read from the
             // content, here 42.
             s.content->returns("Text", Value()).returns("End", Value(42));
             s.doc->on("Range", {Failure{"no range"}, range.shared_from_this()});
             range.returns("Text", Value("needle"));
         },
         "needle",
         false,
         MatchContext{"", "needle", ""},
         {"doc.Content", "content.Text", "doc.Range()", "doc.Content", "content.End",
          "doc.Range(0, 42)", "range.Text"}},
        {"getter 4 joins the paragraphs with line feeds",
         [&](WordScene& s, FakeObject&, FakeObject& paragraphs) {
             // "in", "needle\r" and "out" are joined with one line feed between neighbours. The
             // "\r\n" in the result is thus the second paragraph's own carriage return followed by
             // the joining line feed.
             s.content->fails("Text");
             s.doc->fails("Range");
             paragraphs.items({paragraph(s, "p1", "in"), paragraph(s, "p2", "needle\r"),
                               paragraph(s, "p3", "out")});
         },
         "in\nneedle\r\nout",
         false,
         MatchContext{"", "in\nneedle\r\nout", ""},
         {"doc.Content", "content.Text", "doc.Range()", "doc.Content", "content.End",
          "doc.Paragraphs", "paragraphs._NewEnum", "p1.Range", "p1_range.Text", "p2.Range",
          "p2_range.Text", "p3.Range", "p3_range.Text"}},
        {"a getter that gives no text, then failures: nothing to read",
         [&](WordScene& s, FakeObject&, FakeObject&) {
             s.content->returns("Text", Value()).fails("End");
             s.doc->fails("Range").fails("Paragraphs");
         },
         "needle",
         true,
         std::nullopt,
         {"doc.Content", "content.Text", "doc.Range()", "doc.Content", "content.End",
          "doc.Paragraphs"}},
    };
    for (const auto& c : cases) {
        WordScene s;
        auto range = s.world.object("range");
        auto paragraphs = s.world.object("paragraphs");
        s.doc->returns("Range", range).returns("Paragraphs", paragraphs);
        // Runs after the defaults have been set, so a row can replace the scripted Range and
        // Paragraphs.
        c.arrange(s, *range, *paragraphs);
        const SearchResult result = s.run(c.search);
        if (c.error) {
            EXPECT_EQ(result, ResultLine::error("Error reading content from " + s.path)) << c.why;
        } else if (c.match) {
            EXPECT_EQ(result, ResultLine::match(s.path)) << c.why;
            const auto entries = s.world.map.snapshot();
            ASSERT_EQ(entries.size(), 1u) << c.why;
            EXPECT_EQ(entries[0].second, *c.match) << c.why;
        } else {
            EXPECT_EQ(result, std::nullopt) << c.why;
        }
        const Events calls = s.world.calls();
        // The first wait of 300 comes right after the open, as the earlier wait is 500. The slice
        // from there up to Close holds just the calls of the getters.
        const auto first = std::find(calls.begin(), calls.end(), "sleep 300") + 1;
        const auto last = std::find(calls.begin(), calls.end(), "doc.Close(SaveChanges=false)");
        EXPECT_EQ(Events(first, last), c.getter_calls) << c.why;
        EXPECT_EQ(s.world.log->live_references, 0) << c.why;
    }
}

// The real file probes and this platform's automation, where no class is
// registered.
TEST(SearchDocFile, RealPlatformLayer) {
    TempDir dir;
    const std::string file = dir.write("a.doc", "x");
    fs::create_directory(dir.path() / "x.doc");
    const std::string missing = (dir.path() / "none" / "b.doc").string();
    const std::string folder = (dir.path() / "x.doc").string();
    // The folder exists and only the name, at 304 characters, is too long, so the existence query
    // itself fails.
    const std::string too_long = (dir.path() / (std::string(300, 'n') + ".doc")).string();
    struct Case {
        std::string path;
        ResultLine expected;
    };
    // Each row stops at a different step: the existence query finds nothing, the lock probe
    // refuses a folder, and the query's own failure is wrapped with the path. Only the plain file
    // gets as far as asking for an application, which is not found.
    const Case cases[] = {
        {missing, ResultLine::error("Ошибка: файл не найден - " + missing)},
        {folder, ResultLine::error("Ошибка: файл заблокирован или недоступен - " + folder)},
        {too_long, ResultLine::error("Error processing " + too_long + ": File name too long")},
        {file, ResultLine::error(no_word)},
    };
    for (const auto& c : cases) {
        testing::expect_on_platform([](const std::string& p, const std::string& w,
                                       const LegacyOptions& o) { return search_doc_file(p, w, o); },
                                    c.path, c.expected);
    }
    // The entry point the search task calls: the same, at no wait.
    EXPECT_EQ(search_doc_file(file, "x"), ResultLine::error(no_word));
}

TEST(SearchDocFile, FileChecksComeBeforeAnyApplication) {
    TempDir dir;
    fs::create_directory(dir.path() / "x.doc");
    for (const std::string& path :
         {(dir.path() / "none.doc").string(), (dir.path() / "x.doc").string()}) {
        // The scene could serve a working Word, so an empty log shows that the search stopped at
        // the file checks. Not even the running instances were listed.
        WordScene s;
        EXPECT_TRUE(search_doc_file(path, "needle", s.world.options())->is_error());
        EXPECT_TRUE(s.world.log->events.empty()) << path;
    }
}

}  // namespace
}  // namespace lexavo
