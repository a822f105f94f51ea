// SPDX-License-Identifier: AGPL-3.0-or-later
// libFuzzer target: the .xlsx search over worksheet, shared strings, styles
// and workbook parts packed into a zip archive. Its body is shared with the
// test that replays tests/data/fuzz/xlsx_fuzzer/.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "../tests/engine/workbook_fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lexavo::fuzzing::run_xlsx_target(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
