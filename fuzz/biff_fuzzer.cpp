// Feeds arbitrary bytes to the legacy workbook reader: as a compound file
// when they start with its signature, otherwise as a workbook stream.
// Failures must be exceptions with a reason, never a crash or a hang.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "biff.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        if (bytes.starts_with("\xD0\xCF\x11\xE0")) {
            (void)lexavo::read_xls_workbook(bytes);
        } else {
            (void)lexavo::parse_biff_workbook(bytes);
        }
    } catch (const std::runtime_error&) {
    }
    return 0;
}
