// SPDX-License-Identifier: AGPL-3.0-or-later
// The COM automation layer against fake in-process servers: what reaches
// GetIDsOfNames and Invoke, what comes back, and that every reference and
// every BSTR is given back.

#include "lexavo/automation.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "com_fake.h"
#include "malloc_spy.h"
#include "win_test_util.h"

namespace lexavo::wine {
namespace {

using automation::AutomationError;
using automation::Object;
using automation::Value;
using Events = std::vector<std::string>;

// The returned Object holds the server reference, so in a chained call such as
// create().get("Name") the temporary gives it back at the end of that statement. A test must have
// arranged its ComWorld before calling this, since the host looks the ProgID up right away.
Object create(const std::string& prog_id = "Lexavo.Fake") {
    return automation::system_automation_host().create(prog_id);
}

// No reference held and no block of the task allocator left behind.
void expect_balanced(ComWorld& world, const std::string& why) {
    // Comparing with an empty list, not just testing for emptiness, makes a failed check print the
    // references still held. Every Object, Value and enumerator must be gone by the time this
    // runs, which is why tests that keep one in a variable close an inner block first.
    EXPECT_EQ(world.unreleased(), Events{}) << why;
    EXPECT_EQ(world.unfreed_allocations(), 0) << why;
}

class AutomationLayer : public ApartmentTest {};

// A count of zero proves something only if a BSTR is counted at all. The test therefore wants 1
// while the string lives, then 0 once it is freed, both measured from a mark taken before the
// allocation.
TEST_F(AutomationLayer, MallocSpySeesBstrs) {
    const AllocationMark mark;
    BSTR text = SysAllocString(L"counted");
    EXPECT_EQ(mark.outstanding(), 1);
    SysFreeString(text);
    EXPECT_EQ(mark.outstanding(), 0);
}

TEST_F(AutomationLayer, CreatesThroughTheProgIdsClass) {
    struct Case {
        const char* why;
        std::function<void(ComWorld&, FakeObject&)> arrange;
        std::string failure;  // empty: created
        // The full event list in order, releases included, so an extra or missing step fails the
        // case as surely as a wrong result.
        Events events;
    };
    const std::string prefix = "Lexavo.Fake: ";
    // The events show how far creation got. Without a CLSID the list is empty, because the factory
    // is never reached. With a failing factory the create is recorded but no release follows, as
    // no object was handed out. Serving through a second interface must look the same as serving
    // directly, with one release at the end.
    const Case cases[] = {
        {"served",
         [](ComWorld& w, FakeObject& app) { w.serve("Lexavo.Fake", app); },
         "",
         {"create Lexavo.Fake", "app.Name", "release app"}},
        {"served through a second interface",
         [](ComWorld& w, FakeObject& app) { w.serve("Lexavo.Fake", app, true); },
         "",
         {"create Lexavo.Fake", "app.Name", "release app"}},
        {"no CLSID key under the ProgID",
         [](ComWorld&, FakeObject&) {},
         prefix + windows_error_message(static_cast<DWORD>(CO_E_CLASSSTRING)),
         {}},
        {"the factory fails",
         [](ComWorld& w, FakeObject&) { w.serve_failing("Lexavo.Fake", CO_E_SERVER_EXEC_FAILURE); },
         prefix + windows_error_message(static_cast<DWORD>(CO_E_SERVER_EXEC_FAILURE)),
         {"create Lexavo.Fake"}},
    };
    for (const auto& c : cases) {
        ComWorld world;
        FakeObject& app = world.object("app");
        app.returns("Name", text("fake"));
        c.arrange(world, app);
        if (c.failure.empty()) {
            EXPECT_EQ(create().get("Name").text(), "fake") << c.why;
        } else {
            // The create call sits inside the lambda so that its exception reaches failure_of,
            // which gives back the message. The expected text is the ProgID, a colon and the
            // system's text for the HRESULT.
            EXPECT_EQ(failure_of<AutomationError>([] { (void)create(); }), c.failure) << c.why;
        }
        EXPECT_EQ(world.events, c.events) << c.why;
        expect_balanced(world, c.why);
    }
}

// Invoke takes its positional arguments last to first, with the named ones ahead of them, so the
// layer has to turn the caller's list round. Range with 0 and 42 must be seen by the server as (0,
// 42); a list passed on unturned would show up as (42, 0).
TEST_F(AutomationLayer, ArgumentsReachInvokeInTheCallersOrder) {
    using Named = std::vector<std::pair<std::string, Value>>;
    struct Case {
        const char* member;
        std::vector<Value> args;
        Named named;
        std::string event;
        std::string lookup;
    };
    // The Mixed case pins how numbers are sent. A whole number that fits a signed 32-bit integer
    // goes as an integer, so 3.0 arrives as 3. 2.5 has a fraction and stays a double, and so does
    // 2147483648.0, which is one above the largest such integer, 2147483647.
    const Case cases[] = {
        {"Quit", {}, {}, "app.Quit()", "lookup app.Quit"},
        {"Range", {0, 42}, {}, "app.Range(0, 42)", "lookup app.Range"},
        {"Mixed",
         {Value("Ω"), Value(true), Value(2.5), Value(-1), Value(3.0), Value(2147483648.0)},
         {},
         "app.Mixed(\"Ω\", true, r8:2.5, -1, 3, r8:2.14748e+09)",
         "lookup app.Mixed"},
        {"Close",
         {},
         {{"SaveChanges", false}},
         "app.Close(SaveChanges=false)",
         "lookup app.Close SaveChanges"},
        {"Open",
         {Value("C:\\a.doc"), Value(false)},
         {{"ReadOnly", true}, {"PasswordDocument", "x"}},
         "app.Open(\"C:\\a.doc\", false, ReadOnly=true, PasswordDocument=\"x\")",
         "lookup app.Open ReadOnly, PasswordDocument"},
    };
    for (const auto& c : cases) {
        ComWorld world;
        FakeObject& app = world.object("app");
        app.returns(c.member, empty());
        world.serve("Lexavo.Fake", app);
        EXPECT_TRUE(create().call(c.member, c.args, c.named).is_empty()) << c.event;
        EXPECT_EQ(world.calls(), (Events{"create Lexavo.Fake", c.event}));
        // Exactly one lookup is expected, with the member name first and the argument names after
        // it. IDs of named arguments belong to the member they are looked up with, so they cannot
        // be asked for on their own.
        EXPECT_EQ(world.lookups, Events{c.lookup});
        expect_balanced(world, c.event);
    }
}

TEST_F(AutomationLayer, ObjectArgumentIsPassedAndGivenBack) {
    ComWorld world;
    FakeObject& app = world.object("app");
    FakeObject& range = world.object("range");
    app.returns("Range", &range).returns("Select", empty());
    world.serve("Lexavo.Fake", app);
    {
        const Object a = create();
        // The same Value is used for an argument and then for a property. If passing it gave away
        // its reference, the second use or the final release would be one too many; if the layer
        // kept an extra one, the balance check below would find it.
        const Value r = a.get("Range");
        a.call("Select", {r});
        a.set("Selection", r);
    }
    EXPECT_EQ(world.calls(), (Events{"create Lexavo.Fake", "app.Range", "app.Select(range)",
                                     "app.Selection = range"}));
    expect_balanced(world, "object argument");
}

// Automation requires the new value of a property to be passed as an argument named
// DISPID_PROPERTYPUT. The fake writes such a call as an assignment, so the expected event has the
// form "app.Visible = true".
TEST_F(AutomationLayer, PropertyPutsNameTheirValueDispidPropertyPut) {
    // false and 0, and true with the numbers, are listed side by side because a boolean must stay
    // a boolean on the way out. A default Value is sent as an empty variant and is not left out.
    const std::pair<Value, std::string> cases[] = {
        {Value(false), "false"}, {Value(true), "true"},         {Value(0), "0"},    {Value(7), "7"},
        {Value(2.5), "r8:2.5"},  {Value("текст"), "\"текст\""}, {Value(), "empty"},
    };
    for (const auto& [value, shown] : cases) {
        ComWorld world;
        FakeObject& app = world.object("app");
        world.serve("Lexavo.Fake", app);
        create().set("Visible", value);
        EXPECT_EQ(world.calls(), (Events{"create Lexavo.Fake", "app.Visible = " + shown}));
        expect_balanced(world, shown);
    }
}

TEST_F(AutomationLayer, ValuesComeBackAsTheirKindsAndTruth) {
    enum class Kind { empty, boolean, number, text, object };
    struct Case {
        const char* why;
        Reply reply;
        Kind kind;
        bool truth;
    };
    ComWorld world;
    FakeObject& app = world.object("app");
    FakeObject& other = world.object("other");
    // Truth is defined for booleans and numbers alone: whatever is not zero is true, so -1 and 0.5
    // both count. Text and objects are false even when they hold something, and VT_NULL is folded
    // into the same empty kind as VT_EMPTY.
    const Case cases[] = {
        {"VARIANT_TRUE", boolean(true), Kind::boolean, true},
        {"VARIANT_FALSE", boolean(false), Kind::boolean, false},
        {"a VT_BOOL of 1 is still true", raw_bool(1), Kind::boolean, true},
        {"msoTrue as VT_I4", i4(-1), Kind::number, true},
        {"VT_I4 zero", i4(0), Kind::number, false},
        {"VT_I4 one", i4(1), Kind::number, true},
        {"VT_I2 one", i2(1), Kind::number, true},
        {"VT_R8 zero", r8(0), Kind::number, false},
        {"VT_R8 half", r8(0.5), Kind::number, true},
        {"VT_EMPTY", empty(), Kind::empty, false},
        {"VT_NULL", null(), Kind::empty, false},
        {"an empty BSTR", text(""), Kind::text, false},
        {"a BSTR", text("報告 ✓"), Kind::text, false},
        {"an object", &other, Kind::object, false},
    };
    world.serve("Lexavo.Fake", app);
    {
        const Object a = create();
        for (const auto& c : cases) {
            // One world serves the whole table, so each case replaces the reply of the same
            // property. The Value read from it dies at the end of the pass, before the next reply
            // is set up.
            app.returns("Value", c.reply);
            const Value v = a.get("Value");
            EXPECT_EQ(v.is_true(), c.truth) << c.why;
            switch (c.kind) {
                case Kind::empty:
                    EXPECT_TRUE(v.is_empty()) << c.why;
                    break;
                case Kind::boolean:
                    EXPECT_TRUE(v.is_bool()) << c.why;
                    break;
                case Kind::number:
                    EXPECT_TRUE(v.is_number()) << c.why;
                    break;
                case Kind::text:
                    EXPECT_TRUE(v.is_text()) << c.why;
                    break;
                case Kind::object:
                    EXPECT_TRUE(v.is_object()) << c.why;
                    break;
            }
        }
        // The table checks kinds and truth only. These last reads check the contents: text outside
        // ASCII survives the trip through UTF-16 and back, and a negative integer keeps its sign.
        app.returns("Value", text("報告 ✓"));
        EXPECT_EQ(a.get("Value").text(), "報告 ✓");
        app.returns("Value", i4(-7));
        EXPECT_EQ(a.get("Value").number(), -7);
    }
    expect_balanced(world, "values");
}

TEST_F(AutomationLayer, FailureTextComesFromExcepinfo) {
    const auto system = [](HRESULT hr) { return windows_error_message(static_cast<DWORD>(hr)); };
    struct Case {
        const char* why;
        Failure failure;
        std::string message;
    };
    // The rows follow the order in which a message is chosen: the description, then the text of
    // the scode, then the application's own code, and last the HRESULT that Invoke returned. With
    // no description, a scode of 0 and a code of 42, the result is "application error 42". A
    // deferred description has to be filled in by calling the server back before it is read.
    const Case cases[] = {
        {"the description", refused("Документ заблокирован"), "Документ заблокирован"},
        {"a description filled in on demand", Failure{"filled in later", DISP_E_EXCEPTION, true},
         "filled in later"},
        {"no description: the scode's text",
         Failure{std::nullopt, DISP_E_EXCEPTION, false, E_ACCESSDENIED}, system(E_ACCESSDENIED)},
        {"no description or scode: the application's code",
         Failure{std::nullopt, DISP_E_EXCEPTION, false, 0, 42}, "application error 42"},
        {"nothing filled in", Failure{std::nullopt}, system(DISP_E_EXCEPTION)},
        {"a bare HRESULT", Failure{std::nullopt, DISP_E_TYPEMISMATCH}, system(DISP_E_TYPEMISMATCH)},
    };
    struct Use {
        const char* name;
        std::function<void(const Object&)> use;
    };
    // Each way into Invoke is run against each failure, since all four must build the message
    // alike and free the strings of the exception record, which belong to the caller.
    const Use uses[] = {
        {"get", [](const Object& o) { (void)o.get("Member"); }},
        {"set", [](const Object& o) { o.set("Member", 1); }},
        {"call",
         [](const Object& o) {
             o.call("Member", {Value("a")}, {{"Named", true}});
         }},
        {"enumerate", [](const Object& o) { (void)o.enumerate(); }},
    };
    for (const auto& c : cases) {
        for (const auto& u : uses) {
            ComWorld world;
            FakeObject& app = world.object("app");
            // Both failures are arranged each time because enumerate asks for _NewEnum, while the
            // other three uses go to Member.
            app.fails("Member", c.failure).new_enum_gives(c.failure);
            world.serve("Lexavo.Fake", app);
            EXPECT_EQ(failure_of<AutomationError>([&] { u.use(create()); }), c.message)
                << c.why << ", " << u.name;
            expect_balanced(world, std::string(c.why) + ", " + u.name);
        }
    }
}

TEST_F(AutomationLayer, RefusedLookupIsTheFailureAndNothingIsInvoked) {
    const auto system = [](HRESULT hr) { return windows_error_message(static_cast<DWORD>(hr)); };
    struct Case {
        const char* why;
        std::function<void(const Object&)> use;
        std::string message;
        bool unknown;  // an unknown name, which a caller may work around
    };
    // The message names what was not found: the member alone if it is unknown itself, or the
    // member and the offending argument, as in "Close Password", where SaveChanges is known and so
    // is not mentioned. A busy server gives the same shape of message but must not count as an
    // unknown name, because the member may well exist.
    const Case cases[] = {
        {"get of an unknown member", [](const Object& o) { (void)o.get("Bogus"); },
         "Bogus: " + system(DISP_E_UNKNOWNNAME), true},
        {"set of an unknown member", [](const Object& o) { o.set("Bogus", 1); },
         "Bogus: " + system(DISP_E_UNKNOWNNAME), true},
        {"call of an unknown member, its arguments not named",
         [](const Object& o) {
             o.call("Bogus", {}, {{"Password", "x"}});
         },
         "Bogus: " + system(DISP_E_UNKNOWNNAME), true},
        {"a named argument the method does not know is named",
         [](const Object& o) {
             o.call("Close", {}, {{"SaveChanges", false}, {"Password", "x"}});
         },
         "Close Password: " + system(DISP_E_UNKNOWNNAME), true},
        {"a busy server is not an unknown name", [](const Object& o) { (void)o.get("Busy"); },
         "Busy: " + system(RPC_E_SERVERCALL_RETRYLATER), false},
        {"nor when it calls",
         [](const Object& o) {
             o.call("Busy", {}, {{"SaveChanges", true}});
         },
         "Busy: " + system(RPC_E_SERVERCALL_RETRYLATER), false},
    };
    for (const auto& c : cases) {
        ComWorld world;
        FakeObject& app = world.object("app");
        app.unknown_name("Bogus")
            .unknown_name("Busy", RPC_E_SERVERCALL_RETRYLATER)
            .returns("Close", empty())
            .named_arguments("Close", {"SaveChanges"});
        world.serve("Lexavo.Fake", app);
        {
            const Object a = create();
            EXPECT_EQ(failure_of<AutomationError>([&] { c.use(a); }), c.message) << c.why;
            bool unknown = false;
            try {
                // The use is run a second time to learn the exception's type, which the message
                // does not show. UnknownNameError has to be caught ahead of AutomationError, or
                // the general handler would take it and the flag would stay false.
                c.use(a);
            } catch (const automation::UnknownNameError&) {
                unknown = true;
            } catch (const AutomationError&) {
            }
            EXPECT_EQ(unknown, c.unknown) << c.why;
        }
        // After two refused attempts the creation is still the sole call, so a failed lookup never
        // led to an Invoke.
        EXPECT_EQ(world.calls(), Events{"create Lexavo.Fake"}) << c.why;
        expect_balanced(world, c.why);
    }
}

TEST_F(AutomationLayer, CollectionsEnumerateInOrderThroughNewEnum) {
    struct Case {
        const char* why;
        std::function<void(ComWorld&, FakeObject& collection)> arrange;
        Events seen;
        std::string failure;  // empty: the walk ends normally
    };
    const auto item = [](ComWorld& w, const std::string& name) {
        FakeObject& o = w.object(name);
        o.returns("Name", text(name));
        return &o;
    };
    // The failures arise at different stages: asking for _NewEnum, finding that the answer is no
    // object, asking that object for the enumerator interface, and fetching an item. Only the
    // number case has no HRESULT to report, so it has a message of its own. In the fetch case the
    // error is set at index 1, so "first" is still delivered before it.
    const Case cases[] = {
        {"objects and values in collection order",
         [&](ComWorld& w, FakeObject& c) {
             c.items({item(w, "first"), text("plain"), item(w, "Второй"), i4(3)});
         },
         {"first", "\"plain\"", "Второй", "3"},
         ""},
        {"no items", [](ComWorld&, FakeObject& c) { c.items({}); }, {}, ""},
        {"the second item cannot be fetched",
         [&](ComWorld& w, FakeObject& c) {
             c.items({item(w, "first"), item(w, "second")}, 1, E_OUTOFMEMORY);
         },
         {"first"},
         windows_error_message(static_cast<DWORD>(E_OUTOFMEMORY))},
        {"_NewEnum is not there",
         [](ComWorld&, FakeObject& c) {
             c.new_enum_gives(Failure{std::nullopt, DISP_E_MEMBERNOTFOUND});
         },
         {},
         windows_error_message(static_cast<DWORD>(DISP_E_MEMBERNOTFOUND))},
        {"_NewEnum gives a number",
         [](ComWorld&, FakeObject& c) { c.new_enum_gives(i4(3)); },
         {},
         "the object is not a collection"},
        {"_NewEnum gives an object that is no enumerator",
         [&](ComWorld& w, FakeObject& c) { c.new_enum_gives(item(w, "stranger")); },
         {},
         windows_error_message(static_cast<DWORD>(E_NOINTERFACE))},
    };
    for (const auto& c : cases) {
        ComWorld world;
        FakeObject& app = world.object("app");
        FakeObject& collection = world.object("collection");
        app.returns("Items", &collection);
        world.serve("Lexavo.Fake", app);
        c.arrange(world, collection);
        // Kept outside the lambda so that items gathered before a failure can still be checked
        // after the exception.
        Events seen;
        const std::string failure = failure_of<AutomationError>([&] {
            // The application and the collection are temporaries that are gone after this
            // statement, so the enumerator has to stay usable without them.
            const auto items = create().get("Items").object().enumerate();
            while (const auto v = items->next()) {
                // Objects are shown by their Name and text in quotes, which keeps a string "plain"
                // apart from an object of that name. Numbers are cut to int so that 3 prints as
                // "3" and not with decimals.
                seen.push_back(v->is_object() ? v->object().get("Name").text()
                               : v->is_text() ? "\"" + v->text() + "\""
                                              : std::to_string(static_cast<int>(v->number())));
            }
        });
        EXPECT_EQ(seen, c.seen) << c.why;
        // failure_of answers "(no failure)" when nothing was thrown, so a walk that should end
        // normally is checked by that text.
        EXPECT_EQ(failure, c.failure.empty() ? "(no failure)" : c.failure) << c.why;
        EXPECT_TRUE(world.happened("collection._NewEnum")) << c.why;
        expect_balanced(world, c.why);
    }
}

TEST_F(AutomationLayer, WalkLeftEarlyReleasesItsEnumerator) {
    ComWorld world;
    FakeObject& app = world.object("app");
    FakeObject& collection = world.object("collection");
    FakeObject& a = world.object("a");
    FakeObject& b = world.object("b");
    app.returns("Items", &collection);
    collection.items({&a, &b});
    world.serve("Lexavo.Fake", app);
    {
        // Only one of the two items is taken. The enumerator is then dropped in the middle of its
        // walk, and must release itself without having been run to the end.
        const auto items = create().get("Items").object().enumerate();
        EXPECT_TRUE(items->next().has_value());
    }
    expect_balanced(world, "left after the first item");
}

TEST_F(AutomationLayer, IdentityIsTheObjectsIUnknown) {
    ComWorld world;
    FakeObject& app = world.object("app");
    FakeObject& other = world.object("other");
    // COM promises equal pointers for one object only when it is asked for IUnknown; other
    // interface pointers may differ. The alias, and the server created through a second interface,
    // make a plain pointer comparison give the wrong answer here.
    app.returns("Self", &app).returns("Alias", Alias{&app}).returns("Other", &other);
    world.serve("Lexavo.Fake", app, true);
    {
        const Object created = create();
        const Object self = created.get("Self").object();
        const Object alias = created.get("Alias").object();
        const Object different = created.get("Other").object();
        EXPECT_TRUE(self.same_identity(alias));
        EXPECT_TRUE(created.same_identity(self));
        EXPECT_FALSE(self.same_identity(different));
        // An empty Object has no IUnknown to ask for, and must compare as different instead of
        // failing.
        EXPECT_FALSE(self.same_identity(Object()));
    }
    expect_balanced(world, "identity");
}

TEST_F(AutomationLayer, RunningInstanceComesFromTheRunningObjectTable) {
    ComWorld world;
    FakeObject& users = world.object("users");
    FakeObject& fresh = world.object("fresh");
    world.serve("Lexavo.Fake", users, true);
    // Only this ProgID is both served and running. Lexavo.Fake.Other can be created but is not
    // running, so of the three names asked for below just one yields an object.
    world.running("Lexavo.Fake", users);
    world.serve("Lexavo.Fake.Other", fresh);
    {
        // Not running, and without a key: neither gives anything.
        const auto running = automation::system_automation_host().running_objects(
            {"Lexavo.Fake.Other", "Lexavo.Fake", "Word.Application"});
        // A fatal check, since the lines after it index the first element.
        ASSERT_EQ(running.size(), 1u);
        // The fake serves the very object it lists as running, so creating it again gives a second
        // route to the same identity. The other ProgID creates a different object and must not
        // match.
        EXPECT_TRUE(running[0].same_identity(create("Lexavo.Fake")));
        EXPECT_FALSE(running[0].same_identity(create("Lexavo.Fake.Other")));
    }
    expect_balanced(world, "running instance");
}

}  // namespace
}  // namespace lexavo::wine
