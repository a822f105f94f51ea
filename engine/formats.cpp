// SPDX-License-Identifier: AGPL-3.0-or-later
// The endings and kinds of the format table.

#include "lexavo/formats.h"

#include "format_table.h"

namespace lexavo {
namespace {

#define LEXAVO_FORMAT(extension, kind, search) Format{extension, FormatKind::kind},
constexpr Format format_table[] = {LEXAVO_FORMAT_TABLE(LEXAVO_FORMAT)};
#undef LEXAVO_FORMAT

// A path ends with at most one extension of the table only while no
// extension ends another; otherwise the row order would decide.
constexpr bool no_extension_ends_another() {
    for (const Format& a : format_table) {
        for (const Format& b : format_table) {
            if (&a != &b && a.extension.ends_with(b.extension)) return false;
        }
    }
    return true;
}
static_assert(no_extension_ends_another());

}  // namespace

std::span<const Format> supported_formats() { return format_table; }

const Format* format_of(std::string_view path) {
    for (const Format& format : format_table) {
        if (path.ends_with(format.extension)) return &format;
    }
    return nullptr;
}

std::string extension_list() {
    std::string list;
    for (const Format& format : format_table) {
        if (!list.empty()) list += ", ";
        list += format.extension;
    }
    return list;
}

}  // namespace lexavo
