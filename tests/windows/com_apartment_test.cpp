// SPDX-License-Identifier: AGPL-3.0-or-later
// Joining and leaving the single-threaded apartment: every join that
// succeeded, S_FALSE included, is balanced by one leave, and a refusal is not.

#include "lexavo/com_apartment.h"

#include <gtest/gtest.h>
#include <objbase.h>

#include <thread>

namespace lexavo {
namespace {

enum class State { none, single_threaded, multithreaded };

// What the thread is in, asked without changing it: joining a
// single-threaded apartment is refused in the multithreaded one, gives
// S_FALSE in a single-threaded one, and each success is balanced at once.
State state_of_thread() {
    const HRESULT sta = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (sta == RPC_E_CHANGED_MODE) return State::multithreaded;
    CoUninitialize();
    return sta == S_FALSE ? State::single_threaded : State::none;
}

TEST(ComApartment, JoinsAndLeavesInPairs) {
    struct Case {
        const char* why;
        State before;
        bool joined;
    };
    const Case cases[] = {
        {"a thread in no apartment joins one", State::none, true},
        {"S_FALSE: already in a single-threaded one, joined once more", State::single_threaded,
         true},
        {"RPC_E_CHANGED_MODE: in the multithreaded one, not joined", State::multithreaded, false},
    };
    for (const auto& c : cases) {
        std::thread worker([&] {
            if (c.before == State::single_threaded) {
                ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
            } else if (c.before == State::multithreaded) {
                ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
            }
            const State outside = state_of_thread();
            {
                const ComApartment apartment;
                EXPECT_EQ(apartment.joined(), c.joined) << c.why;
                EXPECT_EQ(state_of_thread(), c.before == State::multithreaded
                                                 ? State::multithreaded
                                                 : State::single_threaded)
                    << c.why;
            }
            // Leaving gives back exactly what was there before.
            EXPECT_EQ(state_of_thread(), outside) << c.why;
            if (c.before != State::none) CoUninitialize();
            EXPECT_EQ(state_of_thread(), State::none) << c.why;
        });
        worker.join();
    }
}

TEST(ComApartment, NestedScopesEachLeaveTheirOwn) {
    std::thread worker([] {
        {
            const ComApartment outer;
            {
                const ComApartment inner;
                EXPECT_TRUE(inner.joined());
            }
            EXPECT_EQ(state_of_thread(), State::single_threaded);
        }
        EXPECT_EQ(state_of_thread(), State::none);
    });
    worker.join();
}

}  // namespace
}  // namespace lexavo
