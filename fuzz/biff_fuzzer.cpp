// SPDX-License-Identifier: AGPL-3.0-or-later
// libFuzzer target: the legacy workbook reader, from the compound file or
// from the workbook stream. Its body is shared with the test that replays
// tests/data/fuzz/biff_fuzzer/.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "../tests/engine/workbook_fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lexavo::fuzzing::run_biff_target(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
