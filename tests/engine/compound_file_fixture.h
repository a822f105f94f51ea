// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Builds OLE2 compound files for tests, written by libgsf.

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace lexavo::testing {

// A compound file whose root holds these streams, in order.
inline std::string make_compound_file(
    const std::vector<std::pair<std::string, std::string>>& streams) {
    gsf_init();
    GsfOutput* memory = gsf_output_memory_new();
    GsfOutfile* root = gsf_outfile_msole_new(memory);
    if (!root) throw std::runtime_error("gsf_outfile_msole_new failed");
    for (const auto& [name, bytes] : streams) {
        GsfOutput* child = gsf_outfile_new_child(root, name.c_str(), FALSE);
        if (!child) throw std::runtime_error("gsf_outfile_new_child failed for " + name);
        gsf_output_write(child, bytes.size(), reinterpret_cast<const guint8*>(bytes.data()));
        gsf_output_close(child);
        g_object_unref(child);
    }
    gsf_output_close(GSF_OUTPUT(root));
    g_object_unref(root);
    const std::string out(
        reinterpret_cast<const char*>(gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(memory))),
        static_cast<std::size_t>(gsf_output_size(memory)));
    g_object_unref(memory);
    return out;
}

// What a password leaves of an OOXML package: the encryption description and
// the encrypted package, random-looking bytes here.
inline std::string encrypted_package() {
    std::string sealed(9000, '\0');
    std::uint32_t state = 7;
    for (char& c : sealed) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
    return make_compound_file(
        {{"EncryptionInfo", std::string("\x04\x00\x04\x00\x40\x00\x00\x00", 8)},
         {"EncryptedPackage", sealed}});
}

}  // namespace lexavo::testing
