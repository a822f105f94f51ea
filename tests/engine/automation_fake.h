// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// A scripted automation host for the tests of the legacy searches: objects
// whose members return values or fail as the test says, and one log that
// records, in order, every creation, member use, wait and release.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "lexavo/automation.h"
#include "lexavo/legacy.h"
#include "lexavo/result_map.h"

namespace lexavo::testing {

using automation::AutomationError;
using automation::Enumerator;
using automation::Object;
using automation::UnknownNameError;
using automation::Value;

// Everything the code under test did, in order. Events are texts such as
//   "create Word.Application", "word.Visible = false", "docs.Open(\"/a/x.doc\")",
//   "docs.Open(\"/a/x.doc\", ReadOnly=true)", "doc.Close(SaveChanges=false)",
//   "doc.Content", "slides._NewEnum", "sleep 500", "release doc".
// A use of a name the object does not know is recorded too, as the attempt
// it was.
struct FakeLog {
    std::vector<std::string> events;
    int live_references = 0;
};

struct Failure {
    std::string message;
};

class FakeObject;

// What one use of a member gives: a value, a (new reference to a) fake
// object, or a failure with its message.
using Reply = std::variant<Value, std::shared_ptr<FakeObject>, Failure>;

inline std::string describe(const Value& v) {
    if (v.is_empty()) return "empty";
    if (v.is_bool()) return v.boolean() ? "true" : "false";
    if (v.is_number()) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%g", v.number());
        return buffer;
    }
    if (v.is_text()) return "\"" + v.text() + "\"";
    return "object";
}

class FakeObject : public std::enable_shared_from_this<FakeObject> {
public:
    FakeObject(std::shared_ptr<FakeLog> log, std::string name)
        : log_(std::move(log)), name_(std::move(name)) {}

    const std::string& name() const { return name_; }

    // Successive uses of the member (read, set or call) take the replies in
    // turn; the last one repeats. A member with no script fails as an
    // unknown name, except that setting one succeeds.
    FakeObject& on(const std::string& member, std::vector<Reply> replies) {
        scripts_[member] = Script{std::move(replies), 0};
        return *this;
    }
    FakeObject& returns(const std::string& member, Reply reply) {
        return on(member, {std::move(reply)});
    }
    FakeObject& fails(const std::string& member, std::string message = "refused") {
        return on(member, {Failure{std::move(message)}});
    }
    // The object as a collection: these items in order; with `fail_at`,
    // fetching the item at that index fails.
    FakeObject& items(std::vector<Reply> items, std::optional<std::size_t> fail_at = std::nullopt) {
        items_ = std::move(items);
        fail_at_ = fail_at;
        return *this;
    }
    FakeObject& not_a_collection() {
        collection_ = false;
        return *this;
    }
    // The object does not know this name, as a member or as a named argument
    // of any of its methods: using it fails as an unknown name, before any
    // reply is taken.
    FakeObject& lacks(const std::string& name) {
        unknown_names_.insert(name);
        return *this;
    }

    // A new reference to this object, as a member would hand it out.
    Object reference();

    Value get(std::string_view member) {
        log_->events.push_back(name_ + "." + std::string(member));
        check_known(member);
        return take(member);
    }
    void put(std::string_view member, const Value& value) {
        log_->events.push_back(name_ + "." + std::string(member) + " = " + describe(value));
        check_known(member);
        if (scripts_.count(std::string(member))) take(member);
    }
    Value call(std::string_view member, const std::vector<Value>& args,
               const std::vector<std::pair<std::string, Value>>& named) {
        std::string text = name_ + "." + std::string(member) + "(";
        bool first = true;
        for (const auto& a : args) {
            text += (first ? "" : ", ") + describe(a);
            first = false;
        }
        for (const auto& [n, v] : named) {
            text += (first ? "" : ", ") + n + "=" + describe(v);
            first = false;
        }
        log_->events.push_back(text + ")");
        check_known(member);
        for (const auto& [n, v] : named) check_known(n);
        return take(member);
    }
    std::unique_ptr<Enumerator> enumerate();

private:
    friend class FakeEnumerator;
    struct Script {
        std::vector<Reply> replies;
        std::size_t used = 0;
    };

    Value resolve(const Reply& reply);

    void check_known(std::string_view name) const {
        if (unknown_names_.count(std::string(name))) {
            throw UnknownNameError(std::string(name) + ": unknown name");
        }
    }

    Value take(std::string_view member) {
        const auto it = scripts_.find(std::string(member));
        if (it == scripts_.end()) {
            throw UnknownNameError("unknown member " + std::string(member));
        }
        Script& s = it->second;
        const Reply& reply = s.replies.at(std::min(s.used, s.replies.size() - 1));
        ++s.used;
        return resolve(reply);
    }

    std::shared_ptr<FakeLog> log_;
    std::string name_;
    std::map<std::string, Script> scripts_;
    std::vector<Reply> items_;
    std::optional<std::size_t> fail_at_;
    bool collection_ = true;
    std::set<std::string> unknown_names_;
};

// One reference handed to the code under test; its end is the release.
class FakeReference final : public automation::DispatchObject {
public:
    FakeReference(std::shared_ptr<FakeObject> target, std::shared_ptr<FakeLog> log)
        : target_(std::move(target)), log_(std::move(log)) {
        ++log_->live_references;
    }
    ~FakeReference() override {
        --log_->live_references;
        log_->events.push_back("release " + target_->name());
    }
    FakeReference(const FakeReference&) = delete;
    FakeReference& operator=(const FakeReference&) = delete;

    Value get(std::string_view name) override { return target_->get(name); }
    void put(std::string_view name, const Value& value) override { target_->put(name, value); }
    Value call(std::string_view name, const std::vector<Value>& args,
               const std::vector<std::pair<std::string, Value>>& named) override {
        return target_->call(name, args, named);
    }
    std::unique_ptr<Enumerator> enumerate() override { return target_->enumerate(); }
    const void* identity() const override { return target_.get(); }

private:
    std::shared_ptr<FakeObject> target_;
    std::shared_ptr<FakeLog> log_;
};

inline Object FakeObject::reference() {
    return Object(std::make_shared<FakeReference>(shared_from_this(), log_));
}

inline Value FakeObject::resolve(const Reply& reply) {
    if (const auto* f = std::get_if<Failure>(&reply)) throw AutomationError(f->message);
    if (const auto* o = std::get_if<std::shared_ptr<FakeObject>>(&reply)) {
        return (*o)->reference();
    }
    return std::get<Value>(reply);
}

class FakeEnumerator final : public Enumerator {
public:
    explicit FakeEnumerator(std::shared_ptr<FakeObject> collection)
        : collection_(std::move(collection)) {}
    std::optional<Value> next() override {
        if (collection_->fail_at_ && *collection_->fail_at_ == index_) {
            throw AutomationError("item " + std::to_string(index_) + " cannot be fetched");
        }
        if (index_ >= collection_->items_.size()) return std::nullopt;
        return collection_->resolve(collection_->items_[index_++]);
    }

private:
    std::shared_ptr<FakeObject> collection_;
    std::size_t index_ = 0;
};

inline std::unique_ptr<Enumerator> FakeObject::enumerate() {
    log_->events.push_back(name_ + "._NewEnum");
    if (!collection_) throw AutomationError(name_ + " is not a collection");
    return std::make_unique<FakeEnumerator>(shared_from_this());
}

// Hands out the scripted applications. A ProgID with none is not registered.
class FakeHost final : public automation::AutomationHost {
public:
    explicit FakeHost(std::shared_ptr<FakeLog> log) : log_(std::move(log)) {}

    // Creating under the ProgID gives this object (which may also be one of
    // the running ones: an application that serves every client from one
    // instance).
    void serves(const std::string& prog_id, std::shared_ptr<FakeObject> application) {
        served_[prog_id] = std::move(application);
    }
    void unregister(const std::string& prog_id) { served_.erase(prog_id); }
    // An instance that the user has running.
    void running(std::shared_ptr<FakeObject> application) {
        running_.push_back(std::move(application));
    }

    std::vector<Object> running_objects(const std::vector<std::string>&) override {
        log_->events.push_back("running_objects");
        std::vector<Object> objects;
        for (const auto& r : running_) objects.push_back(r->reference());
        return objects;
    }
    Object create(const std::string& prog_id) override {
        log_->events.push_back("create " + prog_id);
        const auto it = served_.find(prog_id);
        if (it == served_.end()) throw AutomationError("class not registered: " + prog_id);
        return it->second->reference();
    }

private:
    std::shared_ptr<FakeLog> log_;
    std::map<std::string, std::shared_ptr<FakeObject>> served_;
    std::vector<std::shared_ptr<FakeObject>> running_;
};

// The log, the host, the recording sleep and a results map of one test.
struct FakeWorld {
    std::shared_ptr<FakeLog> log = std::make_shared<FakeLog>();
    FakeHost host{log};
    ResultMap map;

    std::shared_ptr<FakeObject> object(std::string name) {
        return std::make_shared<FakeObject>(log, std::move(name));
    }

    LegacyOptions options() {
        auto recorder = log;
        return LegacyOptions{&host,
                             [recorder](std::chrono::milliseconds d) {
                                 recorder->events.push_back("sleep " + std::to_string(d.count()));
                             },
                             &map};
    }

    // The events without the releases.
    std::vector<std::string> calls() const {
        std::vector<std::string> out;
        for (const auto& e : log->events) {
            if (e.rfind("release ", 0) != 0) out.push_back(e);
        }
        return out;
    }
    // The events that are waits.
    std::vector<std::string> waits() const {
        std::vector<std::string> out;
        for (const auto& e : log->events) {
            if (e.rfind("sleep ", 0) == 0) out.push_back(e);
        }
        return out;
    }
    bool happened(const std::string& event) const {
        for (const auto& e : log->events) {
            if (e == event) return true;
        }
        return false;
    }
};

// One row of a failure table of a legacy search: how the scene is changed,
// what the search gives, its waits, and whether the clean-up closed the file
// and quit the application.
template <typename Scene>
struct CleanUpCase {
    const char* why;
    std::function<void(Scene&)> arrange;
    std::function<SearchResult(const Scene&)> expected;
    std::vector<std::string> waits;
    bool closes;
    bool quits;
};

// Runs each row on a fresh Scene. A Scene has `world`, `run()`, the fakes
// `app`, `files` (the collection whose Open opens the file) and `opened`,
// the names `prog_id`, `no_application`, `close_call` and `quit_call`, and
// `untouched_result()`: what the search gives when nothing fails.
template <typename Scene>
void expect_clean_up(const std::vector<CleanUpCase<Scene>>& cases) {
    for (const auto& c : cases) {
        Scene s;
        c.arrange(s);
        EXPECT_EQ(s.run(), c.expected(s)) << c.why;
        EXPECT_EQ(s.world.waits(), c.waits) << c.why;
        EXPECT_EQ(s.world.happened(Scene::close_call), c.closes) << c.why;
        EXPECT_EQ(s.world.happened(Scene::quit_call), c.quits) << c.why;
        EXPECT_EQ(s.world.log->live_references, 0) << c.why;
    }
}

// The rows of the frame both legacy searches share: the application, the
// two opens and the clean-up.
template <typename Scene>
std::vector<CleanUpCase<Scene>> frame_clean_up_cases() {
    const std::vector<std::string> every_wait = {"sleep 500", "sleep 300", "sleep 300",
                                                 "sleep 300"};
    const std::vector<std::string> one_skipped = {"sleep 500", "sleep 300", "sleep 300"};
    const auto untouched = [](const Scene& s) { return s.untouched_result(); };
    return {
        {"no ProgID yields an object",
         [](Scene& s) { s.world.host.unregister(Scene::prog_id); },
         [](const Scene&) -> SearchResult { return ResultLine::error(Scene::no_application); },
         {},
         false,
         false},
        {"both opens fail: the second reason is given",
         [](Scene& s) {
             s.files->on("Open", {Failure{"first reason"}, Failure{"second reason"}});
         },
         [](const Scene& s) -> SearchResult {
             return ResultLine::error("Error opening " + s.path + ": second reason");
         },
         {"sleep 500", "sleep 300"},
         false,
         true},
        {"the first open fails, the second succeeds",
         [](Scene& s) {
             s.files->on("Open", {Failure{"first reason"}, s.opened});
         },
         untouched, every_wait, true, true},
        {"Close fails: its wait is skipped, Quit still runs",
         [](Scene& s) { s.opened->fails("Close"); }, untouched, one_skipped, true, true},
        {"Quit fails: its wait is skipped", [](Scene& s) { s.app->fails("Quit"); }, untouched,
         one_skipped, true, true},
        {"Visible refused, no later ProgID: that object is used and quit",
         [](Scene& s) { s.app->fails("Visible"); }, untouched, every_wait, true, true},
        {"DisplayAlerts refused, no later ProgID: that object is used and quit",
         [](Scene& s) { s.app->fails("DisplayAlerts"); }, untouched, every_wait, true, true},
    };
}

// One row of a table of the steps between the application's start wait and
// the next wait: the macro setting and the opens with their fallbacks.
template <typename Scene>
struct OpenCase {
    const char* why;
    std::function<void(Scene&)> arrange;
    std::function<SearchResult(const Scene&)> expected;
    std::function<std::vector<std::string>(const Scene&)> calls;
};

// Runs each row on a fresh Scene (as expect_clean_up; a Scene also has the
// static `collection` and `lacked_argument`, one of its named Open
// arguments, and gives `open_call(path)` and `plain_open_call(path)`).
template <typename Scene>
void expect_open_calls(const std::vector<OpenCase<Scene>>& cases) {
    for (const auto& c : cases) {
        Scene s;
        c.arrange(s);
        EXPECT_EQ(s.run(), c.expected(s)) << c.why;
        const std::vector<std::string> calls = s.world.calls();
        const auto start = std::find(calls.begin(), calls.end(), "sleep 500");
        ASSERT_NE(start, calls.end()) << c.why;
        const auto end = std::find(start + 1, calls.end(), "sleep 300");
        EXPECT_EQ(std::vector<std::string>(start + 1, end), c.calls(s)) << c.why;
        EXPECT_EQ(s.world.log->live_references, 0) << c.why;
    }
}

template <typename Scene>
std::vector<OpenCase<Scene>> frame_open_cases() {
    using Calls = std::vector<std::string>;
    const auto untouched = [](const Scene& s) { return s.untouched_result(); };
    const auto opened_as_usual = [](const Scene& s) -> Calls {
        return {s.app->name() + ".AutomationSecurity = 3", s.app->name() + "." + Scene::collection,
                s.open_call(s.final)};
    };
    return {
        {"macros are turned off before the first open, which has the named arguments",
         [](Scene&) {}, untouched, opened_as_usual},
        {"an application without the setting opens all the same",
         [](Scene& s) { s.app->lacks("AutomationSecurity"); }, untouched, opened_as_usual},
        {"a setting refused otherwise fails the search before any open",
         [](Scene& s) { s.app->fails("AutomationSecurity", "locked by policy"); },
         [](const Scene& s) -> SearchResult {
             return ResultLine::error("Error processing " + s.path + ": locked by policy");
         },
         [](const Scene& s) -> Calls {
             return {s.app->name() + ".AutomationSecurity = 3", Scene::quit_call};
         }},
        {"an unknown named argument: the file name alone, then and for the retry",
         [](Scene& s) {
             s.files->lacks(Scene::lacked_argument);
             s.files->on("Open", {Failure{"first reason"}, s.opened});
         },
         untouched,
         [](const Scene& s) -> Calls {
             const std::string collection = s.app->name() + "." + Scene::collection;
             return {s.app->name() + ".AutomationSecurity = 3",
                     collection,
                     s.open_call(s.final),
                     s.plain_open_call(s.final),
                     collection,
                     s.plain_open_call(s.path)};
         }},
        {"an open that fails otherwise keeps the named arguments for the retry",
         [](Scene& s) { s.files->fails("Open", "wrong password"); },
         [](const Scene& s) -> SearchResult {
             return ResultLine::error("Error opening " + s.path + ": wrong password");
         },
         [](const Scene& s) -> Calls {
             const std::string collection = s.app->name() + "." + Scene::collection;
             return {s.app->name() + ".AutomationSecurity = 3",
                     collection,
                     s.open_call(s.final),
                     collection,
                     s.open_call(s.path),
                     Scene::quit_call};
         }},
        {"the user's instance: its setting is read before it is changed",
         [](Scene& s) {
             s.world.host.running(s.app);
             s.app->returns("AutomationSecurity", Value(1));
         },
         untouched,
         [](const Scene& s) -> Calls {
             return {s.app->name() + ".AutomationSecurity",
                     s.app->name() + ".AutomationSecurity = 3",
                     s.app->name() + "." + Scene::collection, s.open_call(s.final)};
         }},
    };
}

// The user's instance gets its macro setting back after Close, whatever
// else happened; one without the setting is left alone.
template <typename Scene>
void expect_users_setting_restored() {
    struct Case {
        const char* why;
        std::function<void(Scene&)> arrange;
        std::function<SearchResult(const Scene&)> expected;
        std::vector<std::string> setting;  // the uses of AutomationSecurity
        std::function<std::vector<std::string>(const Scene&)> tail;  // the last calls
    };
    const std::vector<std::string> changed_and_back = {"get", "= 3", "= 1"};
    const auto untouched = [](const Scene& s) { return s.untouched_result(); };
    const auto closed_then_back = [](const Scene&) -> std::vector<std::string> {
        return {Scene::close_call, "sleep 300", "= 1"};
    };
    const Case cases[] = {
        {"put back after Close and its wait", [](Scene&) {}, untouched, changed_and_back,
         closed_then_back},
        {"Close fails: put back all the same", [](Scene& s) { s.opened->fails("Close"); },
         untouched, changed_and_back,
         [](const Scene&) -> std::vector<std::string> {
             return {Scene::close_call, "= 1"};
         }},
        {"both opens fail: put back, nothing to close",
         [](Scene& s) { s.files->fails("Open", "no way"); },
         [](const Scene& s) -> SearchResult {
             return ResultLine::error("Error opening " + s.path + ": no way");
         },
         changed_and_back,
         [](const Scene& s) -> std::vector<std::string> {
             return {s.open_call(s.path), "= 1"};
         }},
        {"putting it back fails: the result stands",
         [](Scene& s) {
             s.app->on("AutomationSecurity", {Value(1), Value(), Failure{"gone"}});
         },
         untouched, changed_and_back, closed_then_back},
        {"no such setting: nothing is set or put back",
         [](Scene& s) { s.app->lacks("AutomationSecurity"); },
         untouched,
         {"get"},
         [](const Scene&) -> std::vector<std::string> {
             return {Scene::close_call, "sleep 300"};
         }},
        {"reading it fails otherwise: nothing is opened",
         [](Scene& s) { s.app->fails("AutomationSecurity", "busy"); },
         [](const Scene& s) -> SearchResult {
             return ResultLine::error("Error processing " + s.path + ": busy");
         },
         {"get"},
         [](const Scene&) -> std::vector<std::string> {
             return {"sleep 500", "get"};
         }},
    };
    for (const auto& c : cases) {
        Scene s;
        s.world.host.running(s.app);
        s.app->returns("AutomationSecurity", Value(1));
        c.arrange(s);
        EXPECT_EQ(s.run(), c.expected(s)) << c.why;
        // The setting's uses, shortened to "get" and "= value".
        const std::string setting = s.app->name() + ".AutomationSecurity";
        std::vector<std::string> calls;
        std::vector<std::string> uses;
        for (const auto& e : s.world.calls()) {
            if (e.rfind(setting, 0) == 0) {
                const std::string use = e == setting ? "get" : e.substr(setting.size() + 1);
                uses.push_back(use);
                calls.push_back(use);
            } else {
                calls.push_back(e);
            }
        }
        EXPECT_EQ(uses, c.setting) << c.why;
        const std::vector<std::string> tail = c.tail(s);
        ASSERT_GE(calls.size(), tail.size()) << c.why;
        EXPECT_EQ(std::vector<std::string>(calls.end() - tail.size(), calls.end()), tail) << c.why;
        EXPECT_FALSE(s.world.happened(Scene::quit_call)) << c.why;
        EXPECT_EQ(s.world.log->live_references, 0) << c.why;
    }
}

using LegacySearch = std::function<SearchResult(
    const std::string& file_path, const std::string& search_string, const LegacyOptions& options)>;

// Searches with this platform's automation and file probes, and expects
// the result at no wait.
inline void expect_on_platform(const LegacySearch& search, const std::string& path,
                               const ResultLine& expected) {
    std::vector<std::string> waits;
    ResultMap map;
    const LegacyOptions options{
        nullptr, [&](std::chrono::milliseconds d) { waits.push_back(std::to_string(d.count())); },
        &map};
    EXPECT_EQ(search(path, "x", options), expected) << path;
    EXPECT_TRUE(waits.empty()) << path;
}

}  // namespace lexavo::testing
