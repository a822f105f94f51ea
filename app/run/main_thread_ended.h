// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The one failure that says the program is closing: work handed to the main
// thread after its event loop has ended.

#include <stdexcept>

namespace lexavo {

// The failure of an operation that could not run because the main thread's
// event loop has ended (or ended while the operation was waiting). Whoever
// reports failures drops this one quietly: once the loop has ended, every
// remaining file of a run meets it.
class MainThreadEnded : public std::runtime_error {
public:
    MainThreadEnded() : std::runtime_error("the main thread's event loop has ended") {}
};

}  // namespace lexavo
