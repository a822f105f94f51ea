// SPDX-License-Identifier: AGPL-3.0-or-later
// libFuzzer target: the OOXML package layer (opening, relationships, parsing).
// Its body is shared with the test that replays tests/data/fuzz/ooxml_fuzzer/.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "../tests/engine/ooxml_fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lexavo::fuzzing::run_ooxml_target(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
