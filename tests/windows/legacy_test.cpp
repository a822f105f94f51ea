// SPDX-License-Identifier: AGPL-3.0-or-later
// The .doc and .ppt searches end to end on Windows: the real file probes and
// the real COM layer against fake Word and PowerPoint servers, with the
// waits recorded instead of slept.

#include "lexavo/legacy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "com_fake.h"
#include "win_test_util.h"

namespace lexavo::wine {
namespace {

using Events = std::vector<std::string>;

// The two texts are not worded alike, and results are compared with them in full, so neither can
// be derived from the other by swapping the application's name.
const std::string no_word =
    "Ошибка: совместимое приложение Word не найдено. Установите Microsoft Office или WPS.";
const std::string no_powerpoint =
    "Ошибка: Не найдено совместимое приложение PowerPoint. Установите Microsoft Office или WPS.";
// The order is the order in which the search tries them, and the shared tests pick entries by
// index: 0 is the one the scenes serve, 1 to 3 stand for later attempts. Both arrays must keep
// five entries, since one test loops over exactly five.
const char* const word_versions[] = {"Word.Application", "Word.Application.16",
                                     "Word.Application.15", "Word.Application.14",
                                     "Word.Application.12"};
const char* const powerpoint_versions[] = {"PowerPoint.Application", "PowerPoint.Application.16",
                                           "PowerPoint.Application.15", "PowerPoint.Application.14",
                                           "PowerPoint.Application.12"};

// The absolute form of a path, as the system gives it.
std::string full_path(const std::string& path) {
    // On success GetFullPathNameW returns the length without the NUL, which is what the view
    // needs. For a path that does not fit it returns the needed size instead, so paths here must
    // stay under 1024 characters.
    wchar_t buffer[1024];
    const DWORD n = GetFullPathNameW(utf8_to_wide(path).c_str(), 1024, buffer, nullptr);
    return wide_to_utf8(std::wstring_view(buffer, n));
}

// Called when a search has returned: by then every object it took from the fake application must
// be released and every allocation freed, whichever way the search ended.
void expect_balanced(ComWorld& world, const std::string& why) {
    EXPECT_EQ(world.unreleased(), Events{}) << why;
    EXPECT_EQ(world.unfreed_allocations(), 0) << why;
}

// Builds the text the fake world records for an Open without named arguments: `docs` and
// `C:\a.doc` give `docs.Open("C:\a.doc")`.
std::string plain_open(const std::string& collection, const std::string& path) {
    return collection + ".Open(\"" + path + "\")";
}

// A Word that opens the document and gives `document_text` from its first
// getter.
struct WordScene {
    // Members are initialised in the order they are declared: `path` needs `dir`, `final` needs
    // `path`, and the object references need `world`. Moving one up would use something not yet
    // made.
    TempFolder dir;
    ComWorld world;
    // The file exists for the checks on the path; the text that is searched comes from the fake
    // `content` object, not from these bytes.
    std::string path = dir.write("report.doc", "not read");
    std::string final = full_path(path);
    FakeObject& word = world.object("word");
    FakeObject& docs = world.object("docs");
    FakeObject& doc = world.object("doc");
    FakeObject& content = world.object("content");

    // The names the shared failure table uses.
    FakeObject& app = word;
    FakeObject& files = docs;
    FakeObject& opened = doc;
    static constexpr const char* const* versions = word_versions;
    static constexpr const char* collection = "Documents";
    // In the order in which the search passes them, the same as in open_call below. One shared
    // test drops the first name, so the list may not be empty.
    static inline const std::vector<std::string> open_arguments = {"PasswordDocument", "ReadOnly",
                                                                   "ConfirmConversions"};
    static inline const std::string no_application = no_word;
    static constexpr const char* close_call = "doc.Close(SaveChanges=false)";
    static constexpr const char* quit_call = "word.Quit()";
    // What a scene gives when nothing relevant was changed. The default document text holds the
    // default search word, so for Word this is a match; the two defaults must be kept in step.
    SearchResult untouched_result() const { return ResultLine::match(path); }

    // The replies form the shortest successful way through: Documents, Open, Content, Text. A test
    // changes one link by scripting the same name again before it runs the search.
    explicit WordScene(const std::string& document_text = "A NEEDLE in the haystack") {
        world.serve("Word.Application", word);
        word.returns("Documents", &docs).returns("Quit", empty());
        docs.returns("Open", &doc);
        doc.returns("Content", &content).returns("Close", empty());
        content.returns("Text", text(document_text));
    }

    SearchResult run(const std::string& search = "needle") {
        return search_doc_file(path, search, world.options());
    }
    // Word's Open as the search calls it, and as it falls back to.
    static std::string open_call(const std::string& p) {
        // Compared letter for letter with what the fake records: texts in quotes, truth values as
        // `true` and `false`, named arguments after the path.
        return "docs.Open(\"" + p + "\", PasswordDocument=\"" +
               std::string(legacy_password_sentinel) +
               "\", ReadOnly=true, ConfirmConversions=false)";
    }
    static std::string plain_open_call(const std::string& p) { return plain_open("docs", p); }
};

// A PowerPoint that opens the presentation; the test adds slides.
struct PptScene {
    TempFolder dir;
    ComWorld world;
    std::string path = dir.write("talk.ppt", "not read");
    std::string final = full_path(path);
    FakeObject& powerpoint = world.object("powerpoint");
    FakeObject& presentations = world.object("presentations");
    FakeObject& ppt = world.object("ppt");
    FakeObject& slides = world.object("slides");

    // The shared templates reach either scene through the same member names, so a name added,
    // dropped or changed here has to follow in WordScene, and the other way round.
    FakeObject& app = powerpoint;
    FakeObject& files = presentations;
    FakeObject& opened = ppt;
    static constexpr const char* const* versions = powerpoint_versions;
    static constexpr const char* collection = "Presentations";
    static inline const std::vector<std::string> open_arguments = {"ReadOnly"};
    static inline const std::string no_application = no_powerpoint;
    static constexpr const char* close_call = "ppt.Close()";
    // For both scenes this is the application's own Quit. A test that hands out a different object
    // as the application can therefore use it to see that this one was not quit.
    static constexpr const char* quit_call = "powerpoint.Quit()";
    // No slides: nothing to find.
    SearchResult untouched_result() const { return std::nullopt; }

    PptScene() {
        world.serve("PowerPoint.Application", powerpoint);
        powerpoint.returns("Presentations", &presentations).returns("Quit", empty());
        presentations.returns("Open", &ppt);
        ppt.returns("Slides", &slides).returns("Close", empty());
        // An empty collection still has to be scripted, so that walking the slides succeeds and
        // ends at once. Tests that need slides call `items` again.
        slides.items({});
    }

    // A shape whose text frame's range gives `shape_text` (a text, or what
    // the test says) for its Text; HasTextFrame is msoTrue (-1, a VT_I4).
    FakeObject* shape(const std::string& name, Reply shape_text) {
        // The derived names, such as hit_frame and hit_range for `hit`, are the ones that show up
        // in the recorded calls. The returned object belongs to the scene's world, so the pointer
        // must not be used after the scene.
        FakeObject& s = world.object(name);
        FakeObject& frame = world.object(name + "_frame");
        FakeObject& range = world.object(name + "_range");
        s.returns("HasTextFrame", i4(-1)).returns("TextFrame", &frame);
        frame.returns("HasText", boolean(true)).returns("TextRange", &range);
        range.returns("Text", std::move(shape_text));
        return &s;
    }
    // A slide with these shapes; with `fail_at`, fetching the shape at that
    // index fails.
    FakeObject* slide(const std::string& name, std::vector<Reply> shapes,
                      std::optional<std::size_t> fail_at = std::nullopt) {
        FakeObject& s = world.object(name);
        FakeObject& collection = world.object(name + "_shapes");
        s.returns("Shapes", &collection);
        // The index counts from 0: with `fail_at` 1 the first shape is delivered and the fetch of
        // the second fails, so no shape from there on reaches the search.
        collection.items(std::move(shapes), fail_at);
        return &s;
    }

    SearchResult run(const std::string& search = "needle") {
        return search_ppt_file(path, search, world.options());
    }
    // PowerPoint's Open as the search calls it (ReadOnly is msoTrue, a
    // VT_I4), and as it falls back to.
    static std::string open_call(const std::string& p) {
        return "presentations.Open(\"" + p + "\", ReadOnly=-1)";
    }
    static std::string plain_open_call(const std::string& p) {
        return plain_open("presentations", p);
    }
};

// One row of a failure table: how the scene is changed, what the search
// gives, its waits, and whether the clean-up closed the file and quit.
template <typename Scene>
struct CleanUpCase {
    const char* why;
    std::function<void(Scene&)> arrange;
    std::function<SearchResult(const Scene&)> expected;
    Events waits;
    // Tells whether the call was made, not whether it worked: the row in which Close fails has
    // true here, and so has the one for Quit.
    bool closes;
    bool quits;
};

template <typename Scene>
void expect_clean_up(const std::vector<CleanUpCase<Scene>>& cases) {
    for (const auto& c : cases) {
        // Every row gets a scene of its own, since a search leaves events behind and the row
        // changes replies. The expected result is a function because it holds the path, which is
        // not known until the scene exists.
        Scene s;
        c.arrange(s);
        EXPECT_EQ(s.run(), c.expected(s)) << c.why;
        EXPECT_EQ(s.world.waits(), c.waits) << c.why;
        EXPECT_EQ(s.world.happened(Scene::close_call), c.closes) << c.why;
        EXPECT_EQ(s.world.happened(Scene::quit_call), c.quits) << c.why;
        expect_balanced(s.world, c.why);
    }
}

// The rows of the frame both searches share: the application, the two
// opens and the clean-up.
template <typename Scene>
std::vector<CleanUpCase<Scene>> frame_clean_up_cases() {
    // 500 follows the application's start, and the three of 300 follow the open, Close and Quit.
    const Events every_wait = {"sleep 500", "sleep 300", "sleep 300", "sleep 300"};
    // A failed Close and a failed Quit each lose one wait of 300, so their lists look the same;
    // the two flags of a row show that both calls were still made.
    const Events one_skipped = {"sleep 500", "sleep 300", "sleep 300"};
    const auto untouched = [](const Scene& s) { return s.untouched_result(); };
    const auto no_application = [](const Scene&) -> SearchResult {
        return ResultLine::error(Scene::no_application);
    };
    return {
        {"no ProgID is registered",
         [](Scene& s) { s.world.withdraw(Scene::versions[0]); },
         no_application,
         {},
         false,
         false},
        {"every ProgID's class fails to start",
         [](Scene& s) {
             // The scene's constructor has served the first ProgID, so that is taken back before
             // all five are set to fail. A class that is registered but does not start must end
             // like one that is not registered.
             s.world.withdraw(Scene::versions[0]);
             for (int i = 0; i < 5; ++i) s.world.serve_failing(Scene::versions[i]);
         },
         no_application,
         {},
         false,
         false},
        {"both opens fail: the second reason is given",
         [](Scene& s) {
             // The replies are used up in order, one for each Open. No file was opened, so there
             // is no wait after the open and no Close: the 300 of this row is the one after Quit.
             s.files.on("Open", {refused("first reason"), refused("second reason")});
         },
         [](const Scene& s) -> SearchResult {
             return ResultLine::error("Error opening " + s.path + ": second reason");
         },
         {"sleep 500", "sleep 300"},
         false,
         true},
        {"the first open fails, the second succeeds",
         [](Scene& s) {
             s.files.on("Open", {refused("first reason"), &s.opened});
         },
         untouched, every_wait, true, true},
        {"Close fails: its wait is skipped, Quit still runs",
         [](Scene& s) { s.opened.fails("Close"); }, untouched, one_skipped, true, true},
        {"Quit fails: its wait is skipped", [](Scene& s) { s.app.fails("Quit"); }, untouched,
         one_skipped, true, true},
        {"Visible refused, no later ProgID: that object is used and quit",
         [](Scene& s) { s.app.fails("Visible"); }, untouched, every_wait, true, true},
        {"DisplayAlerts refused as a bare HRESULT: that object is used and quit",
         [](Scene& s) {
             // Without a description the failure carries its HRESULT alone. Together with the row
             // above, this shows that a refused Visible or DisplayAlerts does not end the search
             // when no later ProgID can replace the object.
             s.app.fails("DisplayAlerts", Failure{std::nullopt, E_FAIL});
         },
         untouched, every_wait, true, true},
    };
}

// The ProgIDs are tried in order; each new object replaces the one before,
// which is released without Quit.
template <typename Scene>
void expect_prog_id_order(const std::string& app_name) {
    Scene s;
    // The ladder is: the first class fails to start, the second gives an object that refuses
    // Visible, the third is not registered, and the fourth gives the scene's application. The
    // fifth is not needed.
    s.world.withdraw(Scene::versions[0]);
    s.world.serve_failing(Scene::versions[0]);
    FakeObject& refusing = s.world.object("refusing");
    // Quit is scripted to work, so if the search did call it on the replaced object, the call
    // would be recorded and the check further down would see it.
    refusing.fails("Visible").returns("Quit", empty());
    s.world.serve(Scene::versions[1], refusing);
    // The third class has no key: CLSIDFromProgID fails.
    s.world.serve(Scene::versions[3], s.app);
    (void)s.run();
    const Events calls = s.world.calls();
    // Cut to six calls, or fewer if fewer were made; a short list then fails the comparison
    // instead of being read past its end. The third ProgID leaves no `create` entry, since no
    // class was found to create.
    const Events head(calls.begin(), calls.begin() + std::min<std::size_t>(calls.size(), 6));
    EXPECT_EQ(head, (Events{"create " + std::string(Scene::versions[0]),
                            "create " + std::string(Scene::versions[1]), "refusing.Visible = false",
                            "create " + std::string(Scene::versions[3]),
                            app_name + ".Visible = false", app_name + ".DisplayAlerts = false"}));
    // Gives an event's position, or the number of events if it did not happen. It searches all
    // events, because calls() leaves the releases out.
    const auto at = [&](const std::string& e) {
        return std::find(s.world.events.begin(), s.world.events.end(), e) - s.world.events.begin();
    };
    // The refused object is kept until the next one has been created and goes straight after that.
    // Were it released first, the case with no later ProgID would have no object left to use.
    EXPECT_EQ(at("release refusing"), at("create " + std::string(Scene::versions[3])) + 1);
    EXPECT_FALSE(s.world.happened("refusing.Quit()"));
    EXPECT_TRUE(s.world.happened(Scene::quit_call));
    expect_balanced(s.world, "ProgID order");
}

// The user's running instance, handed out by a creation, is left as it was.
template <typename Scene>
void expect_users_instance_untouched() {
    struct Case {
        const char* why;
        bool first_created_is_new;
    };
    for (const Case c : {Case{"the first ProgID hands out the running instance", false},
                         Case{"a later ProgID hands it out after a new one was refused", true}}) {
        Scene s;
        // The instance can open files and answers Quit, so each thing the search must not do to it
        // would succeed and be recorded if it were done.
        FakeObject& users = s.world.object("users");
        users.returns(Scene::collection, &s.files)
            .returns("Quit", empty())
            .returns("AutomationSecurity", i4(1));
        if (c.first_created_is_new) {
            // The scene's application comes first and refuses Visible, so the search moves on to
            // the second ProgID. There the class hands out the same object that is listed as
            // running.
            s.app.fails("Visible");
            s.world.serve(Scene::versions[1], users, true);
            s.world.running(Scene::versions[1], users);
        } else {
            s.world.withdraw(Scene::versions[0]);
            s.world.serve(Scene::versions[0], users, true);
            s.world.running(Scene::versions[0], users);
        }
        EXPECT_EQ(s.run(), s.untouched_result()) << c.why;
        EXPECT_FALSE(s.world.happened("users.Visible = false")) << c.why;
        EXPECT_FALSE(s.world.happened("users.DisplayAlerts = false")) << c.why;
        EXPECT_FALSE(s.world.happened("users.Quit()")) << c.why;
        EXPECT_FALSE(s.world.happened(Scene::quit_call)) << c.why;
        // Reaching the user's instance ends the search through the ProgIDs, even though it was
        // given no settings: in either case the third is not tried.
        EXPECT_FALSE(s.world.happened("create " + std::string(Scene::versions[2]))) << c.why;
        // The file was opened by the search, so it is closed even though the application stays.
        // With no Quit, the wait after it is missing too, which leaves three.
        EXPECT_TRUE(s.world.happened(Scene::close_call)) << c.why;
        EXPECT_EQ(s.world.waits(), (Events{"sleep 500", "sleep 300", "sleep 300"})) << c.why;
        expect_balanced(s.world, c.why);
    }
}

// What the file checks decide before any application is created.
template <typename Scene, typename Search>
void expect_file_checks(Search search) {
    TempFolder dir;
    const std::string folder = dir.make_folder("folder.doc");
    const std::string missing = dir / "none\\b.doc";
    const std::string held = dir.write("held.doc", "x");
    const std::string bad_name = dir / "a<b.doc";
    const std::string closed = environment("LEXAVO_CLOSED_FOLDER") + "\\inside.doc";
    // Opened without sharing and kept open through the whole loop, which is what makes the row for
    // `held` come out as locked.
    HANDLE holder = CreateFileW(utf8_to_wide(held).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    struct Case {
        std::string path;
        std::string result;
    };
    const Case cases[] = {
        {missing, "Ошибка: файл не найден - " + missing},
        {"Q:\\no drive.doc", "Ошибка: файл не найден - Q:\\no drive.doc"},
        {folder, "Ошибка: файл заблокирован или недоступен - " + folder},
        {held, "Ошибка: файл заблокирован или недоступен - " + held},
        {bad_name,
         "Error processing " + bad_name + ": " + windows_error_message(ERROR_INVALID_NAME)},
        // A refused existence query is neither missing nor locked.
        {closed, "Error processing " + closed + ": " + windows_error_message(ERROR_ACCESS_DENIED)},
    };
    for (const auto& c : cases) {
        // The scene lends its world, not its file: the search gets the row's path. The empty event
        // list shows that the checks end before any creation and before any wait.
        Scene s;
        EXPECT_EQ(search(c.path, s.world.options()), ResultLine::error(c.result)) << c.path;
        EXPECT_EQ(s.world.events, Events{}) << c.path;
        expect_balanced(s.world, c.path);
    }
    // Closed before `dir` goes out of scope, as Windows does not delete a file while a handle
    // without delete sharing is open on it.
    CloseHandle(holder);
}

// Without an apartment no class can be created: the no-application text.
template <typename Scene, typename Search>
void expect_no_apartment_no_application(Search search) {
    Scene s;
    SearchResult result;
    // An apartment is joined thread by thread, so what the fixture set up for its own thread does
    // not hold for a new one. The join must come before `result` is read.
    std::thread outside([&] { result = search(s.path, s.world.options()); });
    outside.join();
    EXPECT_EQ(result, ResultLine::error(Scene::no_application));
    EXPECT_EQ(s.world.events, Events{});
    expect_balanced(s.world, "no apartment");
}

// The steps between the application's start wait and the next wait: the
// macro setting, then the opens with their named arguments and fallbacks.
template <typename Scene>
void expect_open_calls() {
    const auto system = [](HRESULT hr) { return windows_error_message(static_cast<DWORD>(hr)); };
    struct Case {
        const char* why;
        std::function<void(Scene&)> arrange;
        std::function<SearchResult(const Scene&)> expected;
        std::function<Events(const Scene&)> calls;
    };
    const auto untouched = [](const Scene& s) { return s.untouched_result(); };
    // Uses the object's own name, so the same row gives `word.Documents` in one scene and
    // `powerpoint.Presentations` in the other.
    const auto app = [](const Scene& s, const char* member) { return s.app.name() + "." + member; };
    const auto opened_as_usual = [&](const Scene& s) -> Events {
        return {app(s, "AutomationSecurity = 3"), app(s, Scene::collection),
                Scene::open_call(s.final)};
    };
    const Case cases[] = {
        {"macros off before the first open, which has the named arguments", [](Scene&) {},
         untouched, opened_as_usual},
        {"an application that does not know the setting opens all the same",
         [](Scene& s) { s.app.unknown_name("AutomationSecurity"); }, untouched,
         [&](const Scene& s) -> Events {
             // A name the application does not know fails when it is looked up, before anything is
             // invoked, so the setting leaves no entry in the calls.
             return {app(s, Scene::collection), Scene::open_call(s.final)};
         }},
        {"a busy server is not an unknown setting: the search fails before any open",
         [](Scene& s) { s.app.unknown_name("AutomationSecurity", RPC_E_SERVERCALL_RETRYLATER); },
         [&](const Scene& s) -> SearchResult {
             // The lookup failed with a bare code, so the text is the member's name and the
             // system's message. A refusal with a description, as in the next row, gives that
             // description alone.
             return ResultLine::error("Error processing " + s.path + ": AutomationSecurity: " +
                                      system(RPC_E_SERVERCALL_RETRYLATER));
         },
         [](const Scene&) -> Events { return {Scene::quit_call}; }},
        {"a setting refused when set fails the search before any open",
         [](Scene& s) { s.app.fails("AutomationSecurity", refused("locked by policy")); },
         [](const Scene& s) -> SearchResult {
             return ResultLine::error("Error processing " + s.path + ": locked by policy");
         },
         [&](const Scene& s) -> Events {
             // Here the name was known and the set itself was refused, so the attempt is recorded.
             // The collection is not read, and the application is still quit.
             return {app(s, "AutomationSecurity = 3"), Scene::quit_call};
         }},
        {"a named argument Open does not know: the file name alone, then and for the retry",
         [](Scene& s) {
             // All names but the first stay known. For PowerPoint that leaves none, as it has one
             // argument; for Word it leaves ReadOnly and ConfirmConversions.
             std::vector<std::string> known = Scene::open_arguments;
             known.erase(known.begin());
             s.files.named_arguments("Open", known);
             s.files.on("Open", {refused("first reason"), &s.opened});
         },
         untouched,
         [&](const Scene& s) -> Events {
             // The attempt with the named arguments fails at the lookup and is not recorded. The
             // first plain open takes the final path and is refused; the retry takes the path as
             // given and stays plain, without trying the arguments again.
             return {app(s, "AutomationSecurity = 3"), app(s, Scene::collection),
                     Scene::plain_open_call(s.final), app(s, Scene::collection),
                     Scene::plain_open_call(s.path)};
         }},
        {"an open that fails otherwise keeps the named arguments for the retry",
         [](Scene& s) { s.files.fails("Open", refused("wrong password")); },
         [](const Scene& s) -> SearchResult {
             return ResultLine::error("Error opening " + s.path + ": wrong password");
         },
         [&](const Scene& s) -> Events {
             // Each open reads the collection afresh, and the two differ only in the path: first
             // the final one, then the one given.
             return {app(s, "AutomationSecurity = 3"), app(s, Scene::collection),
                     Scene::open_call(s.final),        app(s, Scene::collection),
                     Scene::open_call(s.path),         Scene::quit_call};
         }},
        {"a busy server does not lose the named arguments: both opens fail",
         [](Scene& s) { s.files.unknown_name("Open", RPC_E_SERVERCALL_RETRYLATER); },
         [&](const Scene& s) -> SearchResult {
             return ResultLine::error("Error opening " + s.path +
                                      ": Open: " + system(RPC_E_SERVERCALL_RETRYLATER));
         },
         [&](const Scene& s) -> Events {
             // Open's own name cannot be looked up, so no Open is recorded, only the two reads of
             // the collection. A plain open here would mean that a busy server was taken for an
             // unknown argument.
             return {app(s, "AutomationSecurity = 3"), app(s, Scene::collection),
                     app(s, Scene::collection), Scene::quit_call};
         }},
    };
    for (const auto& c : cases) {
        Scene s;
        c.arrange(s);
        EXPECT_EQ(s.run(), c.expected(s)) << c.why;
        const Events calls = s.world.calls();
        const auto start = std::find(calls.begin(), calls.end(), "sleep 500");
        // Must stop the test here: the search for the end starts one past this place, which does
        // not exist if the wait was not found.
        ASSERT_NE(start, calls.end()) << c.why;
        // After a successful open this is the wait that follows it. When nothing was opened it is
        // the wait after Quit, which is why those rows list the Quit call too.
        const auto end = std::find(start + 1, calls.end(), "sleep 300");
        EXPECT_EQ(Events(start + 1, end), c.calls(s)) << c.why;
        expect_balanced(s.world, c.why);
    }
}

// The user's running instance gets its macro setting back after Close;
// one without the setting is left alone.
template <typename Scene>
void expect_users_setting_restored() {
    struct Case {
        const char* why;
        std::function<void(FakeObject& users)> arrange;
        Events setting;  // the uses of AutomationSecurity that reached Invoke
    };
    const Case cases[] = {
        {"read, changed, put back", [](FakeObject&) {}, {"get", "= 3", "= 2"}},
        {"no such setting: nothing is set or put back",
         [](FakeObject& users) { users.unknown_name("AutomationSecurity"); },
         {}},
        {"putting it back fails: the result stands",
         [](FakeObject& users) {
             // Three replies for three uses: reading gives 2, setting 3 works, and putting 2 back
             // is refused. The attempt is still recorded, and the search's result does not change.
             users.on("AutomationSecurity", {i4(2), empty(), refused("gone")});
         },
         {"get", "= 3", "= 2"}},
    };
    for (const auto& c : cases) {
        Scene s;
        FakeObject& users = s.world.object("users");
        // The value read here, 2, is the one that must come back; it differs from the 3 the search
        // sets, so the two writes can be told apart.
        users.returns(Scene::collection, &s.files).returns("AutomationSecurity", i4(2));
        s.world.withdraw(Scene::versions[0]);
        s.world.serve(Scene::versions[0], users, true);
        s.world.running(Scene::versions[0], users);
        c.arrange(users);
        EXPECT_EQ(s.run(), s.untouched_result()) << c.why;
        Events uses;
        const std::string setting = "users.AutomationSecurity";
        for (const auto& e : s.world.calls()) {
            // Keeps the calls that begin with the setting's name and cuts the name and the space
            // after it: `users.AutomationSecurity = 3` becomes `= 3`, and the bare name becomes
            // `get`.
            if (e.rfind(setting, 0) == 0)
                uses.push_back(e == setting ? "get" : e.substr(setting.size() + 1));
        }
        EXPECT_EQ(uses, c.setting) << c.why;
        // Put back only once the file is closed.
        const Events& events = s.world.events;
        const auto close = std::find(events.begin(), events.end(), Scene::close_call);
        EXPECT_NE(close, events.end()) << c.why;
        // The range ends at Close, so a result equal to `close` means that the value was not put
        // back before the file was closed.
        EXPECT_EQ(std::find(events.begin(), close, setting + " = 2"), close) << c.why;
        expect_balanced(s.world, c.why);
    }
}

// Fixes the search word, so that both searches have the same shape, a path and the options, and
// fit the shared templates.
SearchResult doc_search(const std::string& path, const LegacyOptions& options) {
    return search_doc_file(path, "needle", options);
}
SearchResult ppt_search(const std::string& path, const LegacyOptions& options) {
    return search_ppt_file(path, "needle", options);
}

class WordThroughCom : public ApartmentTest {};
class PowerPointThroughCom : public ApartmentTest {};

TEST_F(WordThroughCom, MatchAndNoMatchCallEverythingInOrder) {
    for (const bool matches : {true, false}) {
        WordScene s(matches ? "A NEEDLE in the haystack" : "nothing to see");
        const SearchResult result = s.run();
        // All events are compared here, the releases included. The collection goes right after the
        // open and the content after its text is read, while the document and the application are
        // held until Quit and its wait are over.
        const Events expected = {
            "create Word.Application",
            "word.Visible = false",
            "word.DisplayAlerts = false",
            "sleep 500",
            "word.AutomationSecurity = 3",
            "word.Documents",
            WordScene::open_call(s.final),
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
        EXPECT_EQ(s.world.events, expected) << matches;
        expect_balanced(s.world, matches ? "match" : "no match");
        if (matches) {
            EXPECT_EQ(result, ResultLine::match(s.path));
            const auto entries = s.world.map.snapshot();
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0].first, s.path);
            // The context comes from the lower-cased text: `A NEEDLE in the haystack` splits into
            // `a `, `needle` and ` in the haystack`.
            EXPECT_EQ(entries[0].second, (MatchContext{"a ", "needle", " in the haystack"}));
        } else {
            EXPECT_EQ(result, std::nullopt);
            EXPECT_EQ(s.world.map.count(), 0u);
        }
    }
}

TEST_F(WordThroughCom, FailuresGiveTheirTextsAndCleanUp) {
    expect_clean_up(frame_clean_up_cases<WordScene>());
    expect_clean_up<WordScene>({
        {"every getter fails",
         [](WordScene& s) {
             // Content, Range and Paragraphs are what all the getters start from, so failing these
             // three leaves none that can give a text. The clean-up and its four waits are the
             // same as after a successful read.
             s.doc.fails("Content").fails("Range").fails("Paragraphs",
                                                         Failure{std::nullopt, E_NOTIMPL});
         },
         [](const WordScene& s) {
             return ResultLine::error("Error reading content from " + s.path);
         },
         {"sleep 500", "sleep 300", "sleep 300", "sleep 300"},
         true,
         true},
    });
}

TEST_F(WordThroughCom, OpensWithMacrosOffAndWithoutPrompts) {
    expect_open_calls<WordScene>();
    // Any of the three arguments unknown: the file name alone.
    for (const std::string& lacked : WordScene::open_arguments) {
        WordScene s;
        std::vector<std::string> known = WordScene::open_arguments;
        known.erase(std::find(known.begin(), known.end(), lacked));
        s.docs.named_arguments("Open", known);
        EXPECT_EQ(s.run(), ResultLine::match(s.path)) << lacked;
        // The path is the final one, so the plain call belongs to the first open and is not the
        // retry with the path as given.
        EXPECT_TRUE(s.world.happened(WordScene::plain_open_call(s.final))) << lacked;
        expect_balanced(s.world, lacked);
    }
}

TEST_F(WordThroughCom, UsersInstanceGetsItsMacroSettingBack) {
    expect_users_setting_restored<WordScene>();
}

TEST_F(WordThroughCom, ProgIdsInOrder) { expect_prog_id_order<WordScene>("word"); }

TEST_F(WordThroughCom, UsersRunningInstanceIsNeitherChangedNorQuit) {
    expect_users_instance_untouched<WordScene>();
}

TEST_F(WordThroughCom, TextGetters) {
    // Each row scripts the getters and names the calls made between the
    // open and Close.
    struct Case {
        const char* why;
        std::function<void(WordScene&, FakeObject& range, FakeObject& paragraphs)> arrange;
        const char* search;
        bool matches;
        Events getter_calls;
    };
    // Makes a paragraph with its own range; the names `p1` and `p1_range` are those in the
    // expected calls. The objects live in the scene's world, so the returned address stays good
    // for the row.
    const auto paragraph = [](WordScene& s, const std::string& name, const std::string& t) {
        FakeObject& p = s.world.object(name);
        FakeObject& r = s.world.object(name + "_range");
        p.returns("Range", &r);
        r.returns("Text", text(t));
        return &p;
    };
    const Case cases[] = {
        {"getter 1 fails, getter 2 gives the text: 3 and 4 never run",
         [](WordScene& s, FakeObject& range, FakeObject&) {
             s.content.fails("Text");
             range.returns("Text", text("the needle"));
         },
         "needle",
         true,
         {"doc.Content", "content.Text", "doc.Range()", "range.Text"}},
        {"getter 3 reads from 0 up to the content's end, in that order",
         [](WordScene& s, FakeObject& range, FakeObject&) {
             // Content's Text works but is empty, which sends the search on just as a failure
             // does. End gives 42, the upper bound in the expected `doc.Range(0, 42)`.
             s.content.returns("Text", empty()).returns("End", i4(42));
             // The first Range call is the second getter's, without bounds, and is refused; the
             // next one is the third getter's and gets the range.
             s.doc.on("Range", {refused("no range"), &range});
             range.returns("Text", text("needle"));
         },
         "needle",
         true,
         {"doc.Content", "content.Text", "doc.Range()", "doc.Content", "content.End",
          "doc.Range(0, 42)", "range.Text"}},
        {"getter 4 joins the paragraphs with line feeds",
         [&](WordScene& s, FakeObject&, FakeObject& paragraphs) {
             // End has no reply in this row, so the third getter stops there and Range with bounds
             // is not called.
             s.content.fails("Text");
             s.doc.fails("Range");
             // The texts `in`, `needle` with its carriage return, and `out` join to
             // `in\nneedle\r\nout`. That whole text is the search word, so a match proves the
             // separators and that the carriage return is kept.
             paragraphs.items({paragraph(s, "p1", "in"), paragraph(s, "p2", "needle\r"),
                               paragraph(s, "p3", "out")});
         },
         "in\nneedle\r\nout",
         true,
         {"doc.Content", "content.Text", "doc.Range()", "doc.Content", "content.End",
          "doc.Paragraphs", "paragraphs._NewEnum", "p1.Range", "p1_range.Text", "p2.Range",
          "p2_range.Text", "p3.Range", "p3_range.Text"}},
        {"white space only from every getter: no result",
         [&](WordScene& s, FakeObject& range, FakeObject& paragraphs) {
             // A text of white space counts as none, so all four getters run. The result is no
             // match and not the reading error, which is for the case where every getter fails.
             s.content.returns("Text", text("\r")).returns("End", i4(1));
             range.returns("Text", text("\r"));
             paragraphs.items({paragraph(s, "p1", " ")});
         },
         "needle",
         false,
         {"doc.Content", "content.Text", "doc.Range()", "range.Text", "doc.Content", "content.End",
          "doc.Range(0, 1)", "range.Text", "doc.Paragraphs", "paragraphs._NewEnum", "p1.Range",
          "p1_range.Text"}},
    };
    for (const auto& c : cases) {
        WordScene s;
        FakeObject& range = s.world.object("range");
        FakeObject& paragraphs = s.world.object("paragraphs");
        s.doc.returns("Range", &range).returns("Paragraphs", &paragraphs);
        // Runs after the default replies were set, so that a row can replace them.
        c.arrange(s, range, paragraphs);
        const SearchResult result = s.run(c.search);
        if (c.matches) {
            EXPECT_EQ(result, ResultLine::match(s.path)) << c.why;
        } else {
            EXPECT_EQ(result, std::nullopt) << c.why;
        }
        const Events calls = s.world.calls();
        // The first wait of 300 is the one after the open; from one past it up to Close lie
        // exactly the calls the getters made.
        const auto first = std::find(calls.begin(), calls.end(), "sleep 300") + 1;
        const auto last = std::find(calls.begin(), calls.end(), "doc.Close(SaveChanges=false)");
        EXPECT_EQ(Events(first, last), c.getter_calls) << c.why;
        expect_balanced(s.world, c.why);
    }
}

TEST_F(WordThroughCom, RelativePathOpensAsFinalPathFirstThenAsGiven) {
    WordScene s;
    wchar_t before[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, before);
    ASSERT_TRUE(SetCurrentDirectoryW(utf8_to_wide(s.dir.path()).c_str()));
    // The first open is refused so that the retry happens too and both forms of the path can be
    // seen.
    s.docs.on("Open", {refused("not there"), &s.doc});
    const SearchResult result = search_doc_file("report.doc", "needle", s.world.options());
    // Put back before the checks and before the scene's folder is removed; relative paths in later
    // tests would otherwise resolve inside it.
    SetCurrentDirectoryW(before);

    EXPECT_EQ(result, ResultLine::match("report.doc"));
    const Events calls = s.world.calls();
    const Events opens = {"word.Documents", WordScene::open_call(s.final), "word.Documents",
                          WordScene::open_call("report.doc"), "sleep 300"};
    // std::search asks for the five calls as one unbroken run, so nothing may come between the two
    // opens, not even a wait. The match and its map entry keep the path as given, not the final
    // one.
    EXPECT_NE(std::search(calls.begin(), calls.end(), opens.begin(), opens.end()), calls.end());
    EXPECT_EQ(s.world.map.snapshot().at(0).first, "report.doc");
    expect_balanced(s.world, "relative path");
}

TEST_F(WordThroughCom, FileChecksComeBeforeAnyApplication) {
    expect_file_checks<WordScene>(doc_search);
}

TEST_F(WordThroughCom, NoApartmentMeansNoApplication) {
    expect_no_apartment_no_application<WordScene>(doc_search);
}

TEST_F(PowerPointThroughCom, WalkStopsAtTheFirstMatchingShape) {
    PptScene s;
    FakeObject* blank = s.shape("blank", text("  \r "));
    FakeObject* other = s.shape("other", text("nothing"));
    FakeObject* hit = s.shape("hit", text("  The NEEDLE here \r"));
    FakeObject* later = s.shape("later", text("needle again"));
    // The hit is the first shape of the second slide, with another match behind it and a third
    // slide to come, so going on in either direction would add calls to the list below.
    s.slides.items({s.slide("slide1", {blank, other}), s.slide("slide2", {hit, later}),
                    s.slide("slide3", {})});

    EXPECT_EQ(s.run(), ResultLine::match(s.path));
    // These are the calls without the releases, which expect_balanced covers. Neither `later` nor
    // `slide3` appears, and Close follows the matching text directly.
    const Events expected = {
        "create PowerPoint.Application",
        "powerpoint.Visible = false",
        "powerpoint.DisplayAlerts = false",
        "sleep 500",
        "powerpoint.AutomationSecurity = 3",
        "powerpoint.Presentations",
        PptScene::open_call(s.final),
        "sleep 300",
        "ppt.Slides",
        "slides._NewEnum",
        "slide1.Shapes",
        "slide1_shapes._NewEnum",
        "blank.HasTextFrame",
        "blank.TextFrame",
        "blank_frame.HasText",
        "blank_frame.TextRange",
        "blank_range.Text",
        "other.HasTextFrame",
        "other.TextFrame",
        "other_frame.HasText",
        "other_frame.TextRange",
        "other_range.Text",
        "slide2.Shapes",
        "slide2_shapes._NewEnum",
        "hit.HasTextFrame",
        "hit.TextFrame",
        "hit_frame.HasText",
        "hit_frame.TextRange",
        "hit_range.Text",
        "ppt.Close()",
        "sleep 300",
        "powerpoint.Quit()",
        "sleep 300",
    };
    EXPECT_EQ(s.world.calls(), expected);
    const auto entries = s.world.map.snapshot();
    ASSERT_EQ(entries.size(), 1u);
    // The shape's text loses the white space at both ends before the context is cut: no spaces
    // stand before `the `, and ` here` ends without the space and the carriage return.
    EXPECT_EQ(entries[0].second, (MatchContext{"the ", "needle", " here"}));
    expect_balanced(s.world, "walk");
}

TEST_F(PowerPointThroughCom, TruthOfHasTextFrameAndHasText) {
    struct Case {
        const char* why;
        Reply value;
        bool read;
    };
    const Case cases[] = {
        {"msoTrue, a VT_I4 of -1", i4(-1), true}, {"a VT_I4 of 1", i4(1), true},
        {"VARIANT_TRUE", boolean(true), true},    {"msoFalse, a VT_I4 of 0", i4(0), false},
        {"VARIANT_FALSE", boolean(false), false}, {"VT_EMPTY", empty(), false},
    };
    for (const std::string member : {"HasTextFrame", "HasText"}) {
        for (const auto& c : cases) {
            PptScene s;
            FakeObject& only = s.world.object("only");
            FakeObject& frame = s.world.object("frame");
            FakeObject& range = s.world.object("range");
            // The property under test gets the row's value and the other one a true value, so the
            // row alone decides whether the text is reached.
            only.returns("HasTextFrame", member == "HasTextFrame" ? c.value : i4(-1))
                .returns("TextFrame", &frame);
            frame.returns("HasText", member == "HasText" ? c.value : boolean(true))
                .returns("TextRange", &range);
            range.returns("Text", text("needle"));
            s.slides.items({s.slide("slide", {&only})});
            // The explicit SearchResult gives the two branches a common type, which a result line
            // and nullopt do not have.
            EXPECT_EQ(s.run(), c.read ? SearchResult(ResultLine::match(s.path)) : std::nullopt)
                << member << ": " << c.why;
            // A false value must stop the walk before the text is read, not just leave the match
            // out.
            EXPECT_EQ(s.world.happened("range.Text"), c.read) << member << ": " << c.why;
            expect_balanced(s.world, member + ": " + c.why);
        }
    }
}

TEST_F(PowerPointThroughCom, FailuresInTheWalk) {
    struct Case {
        const char* why;
        std::function<void(PptScene&)> arrange;
        std::function<SearchResult(const PptScene&)> expected;
    };
    const auto matches = [](const PptScene& s) -> SearchResult {
        return ResultLine::match(s.path);
    };
    const Case cases[] = {
        {"HasTextFrame of shape 2 fails: the rest of slide 1 is skipped, slide 2 is walked",
         [](PptScene& s) {
             FakeObject* broken = s.shape("broken", text("x"));
             // A failing HasTextFrame ends the slide it is on. The next row shows the difference:
             // a failing Text costs only its own shape, and the walk goes on to the following one.
             broken->fails("HasTextFrame");
             s.slides.items({s.slide("slide1", {s.shape("a", text("a")), broken,
                                                s.shape("skipped", text("needle"))}),
                             s.slide("slide2", {s.shape("b", text("needle"))})});
         },
         matches},
        {"the Text of one shape fails: the next shape is tested",
         [](PptScene& s) {
             s.slides.items({s.slide(
                 "slide1", {s.shape("bad", refused("no text")), s.shape("good", text("needle"))})});
         },
         matches},
        {"fetching a slide's next shape fails: slide 2 is walked",
         [](PptScene& s) {
             // The failure comes at index 1, so `a` is delivered and `skipped` is not, although
             // its text would match. The match has to come from the second slide.
             s.slides.items(
                 {s.slide("slide1", {s.shape("a", text("a")), s.shape("skipped", text("needle"))},
                          1),
                  s.slide("slide2", {s.shape("b", text("needle"))})});
         },
         matches},
        {"reading the presentation's Slides fails",
         [](PptScene& s) { s.ppt.fails("Slides", refused("slides are gone")); },
         [](const PptScene& s) -> SearchResult {
             return ResultLine::error("Error processing " + s.path + ": slides are gone");
         }},
        {"fetching the next slide fails",
         [](PptScene& s) {
             // The only slide has index 0, so the failure at index 1 comes where the walk would
             // otherwise simply end. Unlike a shape, a slide that cannot be fetched fails the
             // whole search.
             s.slides.items({s.slide("slide1", {s.shape("a", text("a"))})}, 1, E_OUTOFMEMORY);
         },
         [](const PptScene& s) -> SearchResult {
             return ResultLine::error("Error processing " + s.path + ": " +
                                      windows_error_message(static_cast<DWORD>(E_OUTOFMEMORY)));
         }},
    };
    for (const auto& c : cases) {
        PptScene s;
        c.arrange(s);
        EXPECT_EQ(s.run(), c.expected(s)) << c.why;
        // However the walk ended, with a match or an error, the presentation is closed and the
        // application quit.
        EXPECT_TRUE(s.world.happened("ppt.Close()")) << c.why;
        EXPECT_TRUE(s.world.happened("powerpoint.Quit()")) << c.why;
        // Both rows that make a shape of this name put it where the walk must not get to; in the
        // others no such object exists and the check holds by itself.
        EXPECT_FALSE(s.world.happened("skipped.HasTextFrame")) << c.why;
        expect_balanced(s.world, c.why);
    }
}

TEST_F(PowerPointThroughCom, FailuresGiveTheirTextsAndCleanUp) {
    // No row is added for failed reading, as there is for Word: what goes wrong among slides and
    // shapes has its own test above.
    expect_clean_up(frame_clean_up_cases<PptScene>());
}

TEST_F(PowerPointThroughCom, OpensWithMacrosOffAndReadOnly) { expect_open_calls<PptScene>(); }

TEST_F(PowerPointThroughCom, UsersInstanceGetsItsMacroSettingBack) {
    expect_users_setting_restored<PptScene>();
}

TEST_F(PowerPointThroughCom, ProgIdsInOrder) { expect_prog_id_order<PptScene>("powerpoint"); }

TEST_F(PowerPointThroughCom, UsersRunningInstanceIsNeitherChangedNorQuit) {
    expect_users_instance_untouched<PptScene>();
}

TEST_F(PowerPointThroughCom, FileChecksComeBeforeAnyApplication) {
    expect_file_checks<PptScene>(ppt_search);
}

TEST_F(PowerPointThroughCom, NoApartmentMeansNoApplication) {
    expect_no_apartment_no_application<PptScene>(ppt_search);
}

}  // namespace
}  // namespace lexavo::wine
