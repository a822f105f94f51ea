#pragma once
// The one guard around every slot, timer and menu action of the program: a
// failure that escapes a handler ends that handler only. It is reported on
// standard error and the event loop goes on; no exception ever crosses into Qt.

#include <exception>
#include <string_view>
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

// Wraps `handler` into a callable with the same arguments that runs it under
// the guard; for QObject::connect, QTimer::singleShot and menu actions.
// `where` must outlive the callable (a string literal).
template <class Handler>
auto guarded(const char* where, Handler handler) {
    return [where, handler = std::move(handler)](auto&&... args) mutable noexcept {
        run_guarded(where, [&] { handler(std::forward<decltype(args)>(args)...); });
    };
}

}  // namespace lexavo::app
