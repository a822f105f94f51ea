// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Counts the blocks of the COM task allocator that are still allocated, so a
// test can tell whether a BSTR (or anything else from CoTaskMemAlloc) was
// leaked. BSTRs reach the allocator only when OLE's string cache is off
// (OANOCACHE=1), which main() requires.

#include <cstdint>

namespace lexavo::wine {

// Installs the spy for the whole process; call once, before COM is used.
// False when the system refuses it.
[[nodiscard]] bool install_malloc_spy();

// A point in the allocator's history.
class AllocationMark {
public:
    AllocationMark();
    // Blocks allocated since the mark and not freed.
    [[nodiscard]] std::int64_t outstanding() const;

private:
    std::uint64_t generation_;
};

}  // namespace lexavo::wine
