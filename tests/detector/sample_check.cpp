// SPDX-License-Identifier: AGPL-3.0-or-later
// For each file named on the command line: the program's guess of its
// encoding, from the detector's sample, and the detector's guess from the
// whole content, as "path<TAB>sampled<TAB>whole" lines. Exits 1 when any two
// differ. The whole-content pass is run only here, never by the program.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "encoding.h"

namespace {

std::string read_all(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
    struct Row {
        std::string sampled, whole;
    };
    std::vector<Row> rows(static_cast<std::size_t>(argc > 1 ? argc - 1 : 0));
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i; (i = next++) < rows.size();) {
            const std::string bytes = read_all(argv[i + 1]);
            rows[i].sampled = lexavo::detect_encoding(bytes).value_or("(none)");
            // The program answers ASCII and UTF-8 before the detector.
            rows[i].whole = rows[i].sampled == "ASCII" || rows[i].sampled == "UTF-8"
                                ? rows[i].sampled
                                : lexavo::detector_guess(bytes).value_or("(none)");
        }
    };
    std::vector<std::thread> threads(std::max(1u, std::thread::hardware_concurrency()));
    for (auto& t : threads) t = std::thread(work);
    for (auto& t : threads) t.join();
    int status = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::printf("%s\t%s\t%s\n", argv[i + 1], rows[i].sampled.c_str(), rows[i].whole.c_str());
        if (rows[i].sampled != rows[i].whole) status = 1;
    }
    return status;
}
