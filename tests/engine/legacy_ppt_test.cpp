// SPDX-License-Identifier: AGPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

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
using testing::Reply;
using testing::TempDir;

// Checks the search of .ppt files against a scripted PowerPoint object model, and at the end
// against the platform's own automation. PptScene links a fake application, its presentations, one
// presentation and its slides inside a FakeWorld. A test scripts the slides, calls run, then
// compares the result line, the matches stored in the world's map, the logged calls and the count
// of live references. Replies must be scripted before run, because the search reads them as it
// goes. Some checks come from shared templates that take the scene as a type and rely on its
// member names.
const std::string no_powerpoint =
    "Ошибка: Не найдено совместимое приложение PowerPoint. Установите Microsoft Office или WPS.";

// A PowerPoint that opens the presentation; the test adds slides.
struct PptScene {
    // Members are initialised in the order they are declared, so dir and world must stay above the
    // members built from them, and path above final.
    TempDir dir;
    FakeWorld world;
    std::string path = dir.write("talk.ppt", "not read");
    // fs::canonical throws when the file does not exist, so the file has to be written first. Open
    // is expected to get this resolved path, while result lines repeat path as the caller gave it;
    // the two differ when the temporary folder is reached through a symbolic link.
    std::string final = fs::canonical(path).string();
    std::shared_ptr<FakeObject> powerpoint = world.object("powerpoint");
    std::shared_ptr<FakeObject> presentations = world.object("presentations");
    std::shared_ptr<FakeObject> ppt = world.object("ppt");
    std::shared_ptr<FakeObject> slides = world.object("slides");

    // The names the shared failure table uses.
    std::shared_ptr<FakeObject>& app = powerpoint;
    // The aliases are references to this scene's own pointers. In a copied scene they would still
    // refer to the pointers of the original, so scenes are handed around by reference.
    std::shared_ptr<FakeObject>& files = presentations;
    std::shared_ptr<FakeObject>& opened = ppt;
    static constexpr const char* prog_id = "PowerPoint.Application";
    static constexpr const char* collection = "Presentations";
    static constexpr const char* lacked_argument = "ReadOnly";
    static inline const std::string no_application = no_powerpoint;
    static constexpr const char* close_call = "ppt.Close()";
    static constexpr const char* quit_call = "powerpoint.Quit()";
    // No slides: nothing to find.
    SearchResult untouched_result() const { return std::nullopt; }

    // Scripts what a run needs down to the slides object, which is left without items: a search
    // over it finds nothing, as untouched_result and the tests that never fill it expect. Property
    // writes such as Visible need no script here.
    PptScene() {
        world.host.serves("PowerPoint.Application", powerpoint);
        powerpoint->returns("Presentations", presentations).returns("Quit", Value());
        presentations->returns("Open", ppt);
        ppt->returns("Slides", slides).returns("Close", Value());
    }

    // A shape named `name` whose text frame's range gives `text` (a text, or
    // what the test says) for its Text.
    std::shared_ptr<FakeObject> shape(const std::string& name, Reply text) {
        // The objects are named from `name`, so shape "a" shows up in the log as a, a_frame and
        // a_range. Both guards say yes by default, one as the number -1 and one as a bool. A test
        // can call returns again on the shape to replace a reply, as SlideWalk does with
        // HasTextFrame.
        auto s = world.object(name);
        auto frame = world.object(name + "_frame");
        auto range = world.object(name + "_range");
        s->returns("HasTextFrame", Value(-1)).returns("TextFrame", frame);
        frame->returns("HasText", Value(true)).returns("TextRange", range);
        range->returns("Text", std::move(text));
        return s;
    }
    // The shapes become the items of a separate object called `name`_shapes, in the order given.
    // Reading Shapes and enumerating the collection are therefore two events in the log.
    std::shared_ptr<FakeObject> slide(const std::string& name, std::vector<Reply> shapes) {
        auto s = world.object(name);
        auto collection = world.object(name + "_shapes");
        s->returns("Shapes", collection);
        collection->items(std::move(shapes));
        return s;
    }

    SearchResult run(const std::string& search = "needle") {
        return search_ppt_file(path, search, world.options());
    }
    // PowerPoint's Open as the search calls it (ReadOnly is msoTrue), and
    // as it falls back to.
    std::string open_call(const std::string& p) const {
        // Compared with the log as plain text, so quotes, spacing and the named argument must be
        // written exactly as the fake logs them.
        return "presentations.Open(\"" + p + "\", ReadOnly=-1)";
    }
    std::string plain_open_call(const std::string& p) const {
        return "presentations.Open(\"" + p + "\")";
    }
};

TEST(SearchPptFile, MatchAndNoMatchCallEverythingInOrder) {
    // With one slide holding one shape, stopping at a match and running out of shapes make the
    // same calls, so a single expected list serves both rounds.
    for (const bool matches : {true, false}) {
        PptScene s;
        s.slides->items({s.slide("slide1", {s.shape("shape1", matches ? " The NEEDLE " : "hay")})});
        const SearchResult result = s.run();
        // The settings must come before Open, since they govern how the file is opened. The
        // presentations collection is released as soon as it has given the presentation, and the
        // objects of the walk go child first: range, frame, shape, shapes, slide, slides. Close
        // and Quit come before the last two releases because they are calls on those very objects.
        const Events expected = {
            "running_objects",
            "create PowerPoint.Application",
            "powerpoint.Visible = false",
            "powerpoint.DisplayAlerts = false",
            "sleep 500",
            "powerpoint.AutomationSecurity = 3",
            "powerpoint.Presentations",
            s.open_call(s.final),
            "release presentations",
            "sleep 300",
            "ppt.Slides",
            "slides._NewEnum",
            "slide1.Shapes",
            "slide1_shapes._NewEnum",
            "shape1.HasTextFrame",
            "shape1.TextFrame",
            "shape1_frame.HasText",
            "shape1_frame.TextRange",
            "shape1_range.Text",
            "release shape1_range",
            "release shape1_frame",
            "release shape1",
            "release slide1_shapes",
            "release slide1",
            "release slides",
            "ppt.Close()",
            "sleep 300",
            "powerpoint.Quit()",
            "sleep 300",
            "release ppt",
            "release powerpoint",
        };
        EXPECT_EQ(s.world.log->events, expected) << matches;
        // The scene still holds its own pointers to the fakes here, so this counts the references
        // handed to the search and not the C++ owners.
        EXPECT_EQ(s.world.log->live_references, 0) << matches;
        if (matches) {
            EXPECT_EQ(result, ResultLine::match(s.path));
            const auto entries = s.world.map.snapshot();
            // ASSERT leaves the test on a wrong size, which keeps entries[0] from being read out
            // of an empty vector.
            ASSERT_EQ(entries.size(), 1u);
            // Trimmed before it is lowered: the ends' blanks are not context.
            EXPECT_EQ(entries[0].second, (MatchContext{"the ", "needle", ""}));
        } else {
            EXPECT_EQ(result, std::nullopt);
            EXPECT_EQ(s.world.map.count(), 0u);
        }
    }
}

TEST(SearchPptFile, FailuresGiveTheirTextsAndCleanUp) {
    testing::expect_clean_up(testing::frame_clean_up_cases<PptScene>());
    // The waits after preparing the application, after Open, after Close and after Quit. The
    // failures below happen once the presentation is open, so cleaning up goes through the same
    // four waits as a good run.
    const Events every_wait = {"sleep 500", "sleep 300", "sleep 300", "sleep 300"};
    // These rows fail on the presentation or its slide collection, outside any single slide, and
    // so end in an error line. A failure inside one slide is only skipped over, as SlideWalk
    // shows.
    testing::expect_clean_up<PptScene>({
        {"reading Slides fails", [](PptScene& s) { s.ppt->fails("Slides", "no slides here"); },
         [](const PptScene& s) {
             return ResultLine::error("Error processing " + s.path + ": no slides here");
         },
         every_wait, true, true},
        {"getting the next slide fails",
         [](PptScene& s) { s.slides->items({s.slide("slide1", {})}, 1); },
         [](const PptScene& s) {
             // The 1 given to items is the index whose fetch fails: slide1 is item 0 and is handed
             // out, then the step to item 1 fails.
             return ResultLine::error("Error processing " + s.path + ": item 1 cannot be fetched");
         },
         every_wait, true, true},
        {"Slides is not a collection", [](PptScene& s) { s.slides->not_a_collection(); },
         [](const PptScene& s) {
             return ResultLine::error("Error processing " + s.path +
                                      ": slides is not a collection");
         },
         every_wait, true, true},
    });
}

TEST(SearchPptFile, OpensWithMacrosOffAndReadOnly) {
    testing::expect_open_calls(testing::frame_open_cases<PptScene>());
}

TEST(SearchPptFile, UsersInstanceGetsItsMacroSettingBack) {
    testing::expect_users_setting_restored<PptScene>();
}

TEST(SearchPptFile, ObjectWhoseSettingFailsIsReplacedAndReleasedWithoutQuit) {
    PptScene s;
    auto second = s.world.object("powerpoint16");
    // Visible has been written by the time this fails, so the first object is left half prepared.
    // The search has to drop it and go on to the next ProgID.
    s.powerpoint->fails("DisplayAlerts");
    second->returns("Presentations", s.presentations).returns("Quit", Value());
    s.world.host.serves("PowerPoint.Application.16", second);

    EXPECT_EQ(s.run(), std::nullopt);
    const Events calls = s.world.calls();
    // Eight is the length of the list below. Its last entry shows that the wait comes once, after
    // the second object has taken both settings, and not after the failed attempt.
    const Events head(calls.begin(), calls.begin() + 8);
    EXPECT_EQ(head, (Events{"running_objects", "create PowerPoint.Application",
                            "powerpoint.Visible = false", "powerpoint.DisplayAlerts = false",
                            "create PowerPoint.Application.16", "powerpoint16.Visible = false",
                            "powerpoint16.DisplayAlerts = false", "sleep 500"}));
    // The first object is given up without Quit; that its reference was still returned is seen
    // from the count of live references.
    EXPECT_FALSE(s.world.happened("powerpoint.Quit()"));
    EXPECT_TRUE(s.world.happened("powerpoint16.Quit()"));
    EXPECT_EQ(s.world.log->live_references, 0);
}

TEST(SearchPptFile, InstanceRunningBeforeIsNeitherChangedNorQuit) {
    PptScene s;
    // The host now reports as running the same object it serves under the ProgID, so the search
    // must recognise it as the user's. It may close the presentation it opened itself, but not
    // touch the application's window or end it.
    s.world.host.running(s.powerpoint);
    EXPECT_EQ(s.run(), std::nullopt);
    EXPECT_FALSE(s.world.happened("powerpoint.Visible = false"));
    EXPECT_FALSE(s.world.happened("powerpoint.Quit()"));
    EXPECT_FALSE(s.world.happened("create PowerPoint.Application.16"));
    EXPECT_TRUE(s.world.happened("ppt.Close()"));
    EXPECT_EQ(s.world.log->live_references, 0);
}

TEST(SearchPptFile, SlideWalk) {
    struct Case {
        const char* why;
        const char* search;
        // Builds the slides of the presentation.
        std::function<std::vector<Reply>(PptScene&)> slides;
        bool matches;
        MatchContext context;  // of a match
        Events read;           // must have been read
        Events not_read;       // must not have been read
    };
    // The rows also fix how far a failure reaches. A Text that fails or is no text costs that one
    // shape; a failing HasTextFrame, Shapes or step to the next shape costs the rest of the slide;
    // in each case the walk goes on and no error line is given.
    const Case cases[] = {
        {"the first matching shape in slide order decides; the walk stops there",
         "needle",
         [](PptScene& s) -> std::vector<Reply> {
             return {s.slide("slide1", {s.shape("a", "hay"), s.shape("b", "first needle")}),
                     s.slide("slide2", {s.shape("c", "second needle")})};
         },
         true,
         {"first ", "needle", ""},
         {"a_range.Text", "b_range.Text"},
         {"slide2.Shapes", "c_range.Text"}},
        {"parts in two adjacent shapes are not found",
         "hay needle",
         [](PptScene& s) -> std::vector<Reply> {
             return {s.slide("slide1", {s.shape("a", "hay"), s.shape("b", "needle")}),
                     s.slide("slide2", {s.shape("c", "hay")})};
         },
         false,
         {},
         {"a_range.Text", "b_range.Text", "c_range.Text"},
         {}},
        {"a frame of white space only is skipped as empty",
         "needle",
         [](PptScene& s) -> std::vector<Reply> {
             // U+3000 is the ideographic space, so the row covers white space outside ASCII. The
             // empty left context shows that nothing of shape a is carried over to b.
             return {s.slide("slide1", {s.shape("a", " \t\u3000"), s.shape("b", "NEEDLE")})};
         },
         true,
         {"", "needle", ""},
         {"a_range.Text"},
         {}},
        {"no text frame, or an empty one: the text is never read",
         "needle",
         [](PptScene& s) -> std::vector<Reply> {
             // Shape a answers 0, b has a frame without text and c answers with an empty Value.
             // Each one's range would give a matching text, so a guard that was passed by mistake
             // would turn the expected miss into a match.
             auto a = s.shape("a", "needle");
             a->returns("HasTextFrame", Value(0));
             auto b = s.shape("b", "needle");
             auto empty_frame = s.world.object("b_frame");
             empty_frame->returns("HasText", Value(false));
             b->returns("TextFrame", empty_frame);
             auto c = s.shape("c", "needle");
             c->returns("HasTextFrame", Value());
             return {s.slide("slide1", {a, b, c})};
         },
         false,
         {},
         {"a.HasTextFrame", "b_frame.HasText", "c.HasTextFrame"},
         {"a.TextFrame", "b_frame.TextRange", "c.TextFrame"}},
        {"HasTextFrame of the second shape fails: the rest of slide 1 is skipped",
         "needle",
         [](PptScene& s) -> std::vector<Reply> {
             auto b = s.shape("b", "needle");
             b->fails("HasTextFrame");
             // Shape c would match as well, but with an empty left context. The expected "the "
             // proves that the match came from slide 2.
             return {s.slide("slide1", {s.shape("a", "hay"), b, s.shape("c", "needle")}),
                     s.slide("slide2", {s.shape("d", "the needle")})};
         },
         true,
         {"the ", "needle", ""},
         {"b.HasTextFrame", "d_range.Text"},
         {"c.HasTextFrame"}},
        {"reading a slide's Shapes fails: the next slide is walked",
         "needle",
         [](PptScene& s) -> std::vector<Reply> {
             auto broken = s.world.object("slide1");
             broken->fails("Shapes");
             return {broken, s.slide("slide2", {s.shape("d", "needle")})};
         },
         true,
         {"", "needle", ""},
         {"slide1.Shapes", "d_range.Text"},
         {}},
        {"getting a slide's next shape fails: the next slide is walked",
         "needle",
         [](PptScene& s) -> std::vector<Reply> {
             auto slide1 = s.world.object("slide1");
             auto shapes = s.world.object("slide1_shapes");
             // Shape a, item 0, is delivered; the fetch of item 1 fails, so b is never touched
             // although its text would match.
             shapes->items({s.shape("a", "hay"), s.shape("b", "needle")}, 1);
             slide1->returns("Shapes", shapes);
             return {slide1, s.slide("slide2", {s.shape("d", "needle")})};
         },
         true,
         {"", "needle", ""},
         {"a_range.Text", "d_range.Text"},
         {"b.HasTextFrame"}},
        {"the Text of one shape fails: the next shape of the slide is tested",
         "needle",
         [](PptScene& s) -> std::vector<Reply> {
             return {s.slide("slide1",
                             {s.shape("a", Failure{"unreadable"}), s.shape("c", "a needle")})};
         },
         true,
         {"a ", "needle", ""},
         {"a_range.Text", "c_range.Text"},
         {}},
        {"a Text that is not a text skips the shape",
         "needle",
         [](PptScene& s) -> std::vector<Reply> {
             return {s.slide("slide1", {s.shape("a", Value()), s.shape("c", "needle!")})};
         },
         true,
         {"", "needle", "!"},
         {"a_range.Text", "c_range.Text"},
         {}},
        {"a presentation without slides",
         "needle",
         [](PptScene&) -> std::vector<Reply> { return {}; },
         false,
         {},
         {"slides._NewEnum"},
         {}},
    };
    for (const auto& c : cases) {
        PptScene s;
        // The slides are built by a function because their objects have to belong to this round's
        // world, whose log and reference count are checked below.
        s.slides->items(c.slides(s));
        const SearchResult result = s.run(c.search);
        if (c.matches) {
            EXPECT_EQ(result, ResultLine::match(s.path)) << c.why;
            const auto entries = s.world.map.snapshot();
            ASSERT_EQ(entries.size(), 1u) << c.why;
            EXPECT_EQ(entries[0].second, c.context) << c.why;
        } else {
            EXPECT_EQ(result, std::nullopt) << c.why;
            EXPECT_EQ(s.world.map.count(), 0u) << c.why;
        }
        for (const auto& e : c.read) EXPECT_TRUE(s.world.happened(e)) << c.why << ": " << e;
        for (const auto& e : c.not_read) EXPECT_FALSE(s.world.happened(e)) << c.why << ": " << e;
        EXPECT_TRUE(s.world.happened("ppt.Close()")) << c.why;
        EXPECT_EQ(s.world.log->live_references, 0) << c.why;
    }
}

// The real file probes and this platform's automation, where no class is
// registered.
TEST(SearchPptFile, RealPlatformLayer) {
    TempDir dir;
    const std::string file = dir.write("a.ppt", "x");
    fs::create_directory(dir.path() / "x.ppt");
    const std::string missing = (dir.path() / "b.ppt").string();
    const std::string folder = (dir.path() / "x.ppt").string();
    struct Case {
        std::string path;
        ResultLine expected;
    };
    // The three paths show the order of the checks: existence first, then whether the path can be
    // opened as a file, then the application. The content "x" is no presentation, yet the last row
    // gets as far as looking for PowerPoint.
    const Case cases[] = {
        {missing, ResultLine::error("Ошибка: файл не найден - " + missing)},
        {folder, ResultLine::error("Ошибка: файл заблокирован или недоступен - " + folder)},
        {file, ResultLine::error(no_powerpoint)},
    };
    for (const auto& c : cases) {
        testing::expect_on_platform([](const std::string& p, const std::string& w,
                                       const LegacyOptions& o) { return search_ppt_file(p, w, o); },
                                    c.path, c.expected);
    }
    // Called without options, the search must reach the platform's automation by itself and end in
    // the same text.
    EXPECT_EQ(search_ppt_file(file, "x"), ResultLine::error(no_powerpoint));
}

}  // namespace
}  // namespace lexavo
