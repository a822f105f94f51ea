// SPDX-License-Identifier: AGPL-3.0-or-later
// Reporting of a failure that escaped an event handler.

#include "guarded.h"

#include <cstdio>
#include <string>

#include "lexavo/failure.h"

namespace lexavo::app {

void report_failure(std::string_view where, std::exception_ptr failure) noexcept {
    try {
        const std::string what = failure_message(failure).value_or("unknown failure");
        std::string line = "lexavo: " + std::string(where) + ": " + what + "\n";
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    } catch (...) {
        // Out of memory while reporting: there is nothing left to tell.
    }
}

}  // namespace lexavo::app
