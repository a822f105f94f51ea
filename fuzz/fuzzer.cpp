// SPDX-License-Identifier: AGPL-3.0-or-later
// The libFuzzer entry of every target: built once per target, with
// LEXAVO_FUZZ_BODY naming the body it runs (see CMakeLists.txt).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)LEXAVO_FUZZ_BODY(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
