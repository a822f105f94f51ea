// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The message of a failure that was caught without its type.

#include <exception>
#include <optional>
#include <string>

namespace lexavo {

// what() of the std::exception that `failure` holds, which may be empty;
// nothing when it holds an exception of another type, or none.
[[nodiscard]] inline std::optional<std::string> failure_message(std::exception_ptr failure) {
    if (!failure) return std::nullopt;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace lexavo
