// SPDX-License-Identifier: AGPL-3.0-or-later
// Reading whole files.

#include "file_io.h"

namespace lexavo {

std::string read_file_bytes(const std::string& path) {
    InputFile file(path);
    // Read straight into the result; keep going past the size the file had,
    // in case it grew meanwhile.
    std::string data;
    std::size_t used = 0;
    data.resize(file.size() > 0 ? static_cast<std::size_t>(file.size()) + 1 : 1 << 16);
    for (;;) {
        if (used == data.size()) data.resize(data.size() * 2);
        const std::size_t n = file.read(data.data() + used, data.size() - used);
        used += n;
        if (used < data.size()) break;
    }
    data.resize(used);
    return data;
}

}  // namespace lexavo
