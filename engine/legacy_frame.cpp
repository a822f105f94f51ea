// SPDX-License-Identifier: AGPL-3.0-or-later
// The frame of a legacy search, from the existence check to the release of
// the last automation object.

#include "legacy_frame.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <thread>

#include "file_probe.h"
#include "lexavo/failure.h"

namespace lexavo::legacy {
namespace {

using automation::AutomationHost;
using automation::Object;
using automation::Value;
using namespace std::chrono_literals;

// Fixed waits that give the application time to settle; nothing is polled.
constexpr std::chrono::milliseconds started_wait = 500ms;
constexpr std::chrono::milliseconds opened_wait = 300ms;
constexpr std::chrono::milliseconds closed_wait = 300ms;
constexpr std::chrono::milliseconds quit_wait = 300ms;

// The message of the exception being handled.
std::string current_failure_message() {
    return failure_message(std::current_exception()).value_or("unknown error");
}

struct HeldApplication {
    Object object;
    // An instance that was running before the search belongs to the user:
    // its settings are left alone and it is never quit.
    bool users_instance = false;
};

// Tries each ProgID in turn. Each created object at once replaces the one
// held before (released without Quit); the first whose two settings
// succeed ends the loop.
HeldApplication obtain_application(AutomationHost& host, const std::vector<std::string>& versions) {
    HeldApplication held;
    // Asked before the first creation, so that an instance the search itself
    // created is never taken for the user's.
    const std::vector<Object> running = host.running_objects(versions);
    for (const auto& version : versions) {
        Object created;
        try {
            created = host.create(version);
        } catch (...) {
            continue;
        }
        if (!created) continue;
        held.object = std::move(created);
        held.users_instance = std::any_of(running.begin(), running.end(), [&](const Object& r) {
            return r.same_identity(held.object);
        });
        if (held.users_instance) break;
        try {
            held.object.set("Visible", false);
            held.object.set("DisplayAlerts", false);
            break;
        } catch (...) {
            // Not reported: the next ProgID may do better, and this object
            // stays unless one is created.
        }
    }
    return held;
}

// Turns off the macros of every file the application opens, so that none
// runs on the user's machine or stops the run with a message box. Gives the
// earlier setting of an instance of the user's, to be put back after Close.
// An application that has no such setting is left as it is; any other
// failure is the search's.
std::optional<Value> disable_macros(const HeldApplication& app) {
    constexpr int force_disable = 3;
    std::optional<Value> earlier;
    try {
        if (app.users_instance) earlier = app.object.get("AutomationSecurity");
        app.object.set("AutomationSecurity", Value(force_disable));
    } catch (const automation::UnknownNameError&) {
        return std::nullopt;
    }
    return earlier;
}

// Opens files with the application's named Open arguments, until the
// application turns out not to know one of them; from then on with the
// file name alone.
class Opener {
public:
    Opener(const Object& application, const Application& kind)
        : application_(application), kind_(kind), plain_(kind.open_arguments.empty()) {}

    Object open(const std::string& path) {
        const Object files = application_.get(kind_.collection).object();
        if (!plain_) {
            try {
                return files.call("Open", {Value(path)}, kind_.open_arguments).object();
            } catch (const automation::UnknownNameError&) {
                plain_ = true;
            }
        }
        return files.call("Open", {Value(path)}).object();
    }

private:
    const Object& application_;
    const Application& kind_;
    bool plain_;
};

}  // namespace

SearchResult search_legacy_file(const std::string& file_path, const Application& application,
                                const LegacyOptions& options, const SearchOpened& search_opened) {
    AutomationHost& host = options.host ? *options.host : automation::system_automation_host();
    const SleepFunction sleep =
        options.sleep
            ? options.sleep
            : SleepFunction([](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); });
    ResultMap& map = options.map ? *options.map : resultdic;

    HeldApplication app;
    std::optional<Value> users_security;
    Object opened;
    SearchResult result;
    try {
        result = [&]() -> SearchResult {
            if (file_existence(file_path) == Existence::not_found) {
                return ResultLine::error("Ошибка: файл не найден - " + file_path);
            }
            if (probe_lock(file_path) == LockProbe::refused) {
                return ResultLine::error("Ошибка: файл заблокирован или недоступен - " + file_path);
            }
            const std::string normalized_path = final_path(file_path);

            app = obtain_application(host, application.versions);
            if (!app.object) return ResultLine::error(application.no_application_text);
            sleep(started_wait);
            users_security = disable_macros(app);

            // The final path first; the path as given only if that fails,
            // and then only the second failure is reported.
            Opener opener(app.object, application);
            try {
                opened = opener.open(normalized_path);
            } catch (...) {
                try {
                    opened = opener.open(file_path);
                } catch (...) {
                    return ResultLine::error("Error opening " + file_path + ": " +
                                             current_failure_message());
                }
            }
            sleep(opened_wait);
            return search_opened(opened, map);
        }();
    } catch (...) {
        result =
            ResultLine::error("Error processing " + file_path + ": " + current_failure_message());
    }

    // Clean-up never changes the result; a wait follows only a call that
    // succeeded.
    if (opened) {
        bool closed = true;
        try {
            opened.call("Close", {}, application.close_arguments);
        } catch (...) {
            closed = false;
        }
        if (closed) sleep(closed_wait);
    }
    if (users_security) {
        try {
            app.object.set("AutomationSecurity", *users_security);
        } catch (...) {
            // Nothing more can be done about it, and the result stands.
        }
    }
    if (app.object && !app.users_instance) {
        bool quit = true;
        try {
            app.object.call("Quit");
        } catch (...) {
            quit = false;
        }
        if (quit) sleep(quit_wait);
    }
    opened.reset();
    app.object.reset();
    return result;
}

}  // namespace lexavo::legacy
