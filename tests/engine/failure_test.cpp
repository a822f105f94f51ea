// SPDX-License-Identifier: AGPL-3.0-or-later
// Tests of the message of a failure caught without its type.

#include "lexavo/failure.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace lexavo {
namespace {

template <typename E>
std::exception_ptr thrown(E e) {
    try {
        throw e;
    } catch (...) {
        return std::current_exception();
    }
}

TEST(FailureMessage, OnlyAStandardExceptionHasOne) {
    EXPECT_EQ(failure_message(thrown(std::runtime_error("disk full"))), "disk full");
    // An application may give an empty message; that is still its message,
    // not the caller's "unknown" text.
    EXPECT_EQ(failure_message(thrown(std::runtime_error(""))), "");
    EXPECT_EQ(failure_message(thrown(42)), std::nullopt);
    EXPECT_EQ(failure_message(nullptr), std::nullopt);
}

}  // namespace
}  // namespace lexavo
