// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The calling thread's membership of a single-threaded COM apartment, for
// the span of a scope. Platform variants: com_apartment_windows.cpp,
// com_apartment_posix.cpp (there is no COM: joining succeeds and does nothing).

namespace lexavo {

class ComApartment {
public:
    // Joins a single-threaded apartment on the calling thread. A refusal is
    // not an error: joined() is false, and automation then fails by itself.
    ComApartment();
    // Leaves the apartment, only if it was joined.
    ~ComApartment();
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

    [[nodiscard]] bool joined() const { return joined_; }

private:
    bool joined_ = false;
};

}  // namespace lexavo
