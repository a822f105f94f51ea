// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The one guard around every slot, timer and menu action of the program: a
// failure that escapes a handler ends that handler only. It is reported on
// standard error and the event loop goes on; no exception ever crosses into Qt.

#include <exception>
#include <string_view>
#include <type_traits>
#include <utility>

namespace lexavo::app {

// Writes "lexavo: <where>: <what the failure says>" and a line feed to
// standard error. Never throws; `failure` may be null or any exception.
void report_failure(std::string_view where, std::exception_ptr failure) noexcept;

// Runs `handler()` and reports whatever escapes it under `where`.
template <class Handler>
void run_guarded(std::string_view where, Handler&& handler) noexcept {
    try {
        std::forward<Handler>(handler)();
    } catch (...) {
        report_failure(where, std::current_exception());
    }
}

// A handler that runs under the guard; see guarded().
template <class Handler>
class Guarded {
public:
    Guarded(const char* where, Handler handler) : where_(where), handler_(std::move(handler)) {}

    // Callable with whatever `handler` is callable with, so a handler may
    // take fewer arguments than the signal it is connected to gives.
    template <class... Args>
    requires std::is_invocable_v<Handler&, Args...>
    void operator()(Args&&... args) noexcept {
        run_guarded(where_, [&] { handler_(std::forward<Args>(args)...); });
    }

private:
    const char* where_;
    Handler handler_;
};

// Wraps `handler` so that it runs under the guard; for QObject::connect,
// QTimer::singleShot and menu actions. `where` names the handler in the
// report and must outlive the wrapper (a string literal).
template <class Handler>
Guarded<Handler> guarded(const char* where, Handler handler) {
    return Guarded<Handler>(where, std::move(handler));
}

}  // namespace lexavo::app
