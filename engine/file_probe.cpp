// SPDX-License-Identifier: AGPL-3.0-or-later
// The part of the file probes that is the same on every platform.

#include "file_probe.h"

#include <stdexcept>
#include <string_view>

#include "lexavo/ascii.h"
#include "lexavo/system_error.h"

namespace lexavo {

bool is_access_refusal(int error_code) {
    const SystemErrorKind kind = system_error_kind(error_code);
    return kind == SystemErrorKind::refused || kind == SystemErrorKind::in_use;
}

bool is_no_entry(int error_code) {
    return system_error_kind(error_code) == SystemErrorKind::no_entry;
}

Existence existence_after_failure(int error_code) {
    if (is_no_entry(error_code)) return Existence::not_found;
    throw std::runtime_error(system_error_message(error_code));
}

std::string strip_extended_length_prefix(const std::string& path) {
    constexpr std::string_view unc_prefix = R"(\\?\UNC\)";
    constexpr std::string_view prefix = R"(\\?\)";
    const std::string_view p = path;
    if (p.starts_with(unc_prefix)) {
        return R"(\\)" + std::string(p.substr(unc_prefix.size()));
    }
    // Only a drive letter form loses the prefix: "\\?\Volume{...}\" has no
    // shorter spelling.
    if (p.starts_with(prefix) && p.size() >= prefix.size() + 2 && p[prefix.size() + 1] == ':') {
        if (is_ascii_letter(p[prefix.size()])) return std::string(p.substr(prefix.size()));
    }
    return path;
}

}  // namespace lexavo
