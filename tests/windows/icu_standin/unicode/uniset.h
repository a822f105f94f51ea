// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Character sets for the Windows test program, which has no property data:
// a set made from a pattern fails, and the search, which then cannot tell
// which characters lower to which, lowers every text it reads.

#include "standin.h"
#include "uchar.h"
#include "unistr.h"

namespace icu {

class UnicodeSet {
public:
    UnicodeSet(const UnicodeString& /*pattern*/, UErrorCode& status) {
        status = U_ILLEGAL_ARGUMENT_ERROR;
    }
    int32_t getRangeCount() const { return 0; }
    UChar32 getRangeStart(int32_t /*index*/) const { return 0; }
    UChar32 getRangeEnd(int32_t /*index*/) const { return -1; }
};

}  // namespace icu
