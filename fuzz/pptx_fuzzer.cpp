// SPDX-License-Identifier: AGPL-3.0-or-later
// libFuzzer target: the .pptx reader over the package layer.
// Its body is shared with the test that replays tests/data/fuzz/pptx_fuzzer/.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "../tests/engine/ooxml_fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lexavo::fuzzing::run_pptx_target(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
