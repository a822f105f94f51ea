// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// A string type for the property set below; it holds nothing.

#include "standin.h"

namespace icu {

class UnicodeString {
public:
    explicit UnicodeString(const char16_t* /*text*/) {}
};

}  // namespace icu
