// SPDX-License-Identifier: AGPL-3.0-or-later
// lexavo-bench: searches files headlessly, as a run of the program does
// (its folder walk, its split, its thread pool and its search task with the
// legacy phases), and reports throughput; with --json, one line per file
// with its result.
//
//   lexavo-bench [--threads N] [--json] SEARCH_WORDS PATH...

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "folder_walk.h"
#include "lexavo/com_apartment.h"
#include "lexavo/formats.h"
#include "lexavo/result_map.h"
#include "lexavo/search.h"
#include "lexavo/text.h"
#include "search_task.h"

namespace {

using lexavo::SearchResult;

// Runs the program's search over the given paths and measures it. main parses the options, gathers
// the files, drops duplicates, splits them by kind and hands them to search_task with each search
// wrapped in a timer. The wrappers write into a vector of records, one per file, found through a
// map from path to index; that is why paths must be unique and the vector must not change size
// during the run. Afterwards the records are read for the JSON lines on stdout and for the
// throughput table on stderr, so the two outputs can be redirected separately.
std::string_view ending_of(std::string_view path) {
    const lexavo::Format* format = lexavo::format_of(path);
    return format != nullptr ? format->extension : "other";
}

// JSON string; bytes that are not UTF-8 (file names need not be) show as U+FFFD.
std::string json_string(std::string_view text) {
    std::string out = "\"";
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        // Unsigned, so that bytes from 0x80 up compare as large numbers and not as negative ones.
        if (b < 0x80) {
            switch (b) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                default:
                    if (b < 0x20) {
                        char buf[8];
                        std::snprintf(buf, sizeof buf, "\\u%04x", b);
                        out += buf;
                    } else {
                        out += static_cast<char>(b);
                    }
            }
            ++i;
            continue;
        }
        // The lead byte tells the sequence's length: 0xE2 gives 3. A stray continuation byte (0x80
        // to 0xBF) gives 1 and is replaced below.
        std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        // A sequence cut off at the end of the text must not be read past it; the shortened piece
        // then fails the check.
        len = std::min(len, text.size() - i);
        if (len > 1 && lexavo::is_valid_utf8(text.substr(i, len))) {
            out += text.substr(i, len);
            i += len;
        } else {
            // Only one byte is skipped, so that good text after a bad byte survives: E2 28 A1
            // becomes U+FFFD, "(", U+FFFD.
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out + "\"";
}

struct Options {
    std::size_t threads = lexavo::default_pool_size();
    bool json = false;
    std::string search_words;
    std::vector<std::string> paths;
};

// Returns 2, the exit code for a bad command line; a failed folder walk gives 1.
int usage() {
    std::cerr << "usage: lexavo-bench [--threads N] [--json] SEARCH_WORDS PATH...\n";
    return 2;
}

// A folder is walked as the program walks it; a file is taken as given.
void gather(const std::string& path, std::vector<std::string>& files) {
    // With an error code, is_directory does not throw: a path that is missing or cannot be
    // examined counts as a file and is left to the search.
    std::error_code ec;
    if (!std::filesystem::is_directory(path, ec)) {
        files.push_back(path);
        return;
    }
    for (auto& p : lexavo::files_gathered(path)) files.push_back(std::move(p));
}

// What a run's controller does, without a window: every outcome is counted.
class BenchHandler {
public:
    void log_debug(const std::string&) {}
    // get() rethrows what the search threw. It is swallowed here, so that a failed search is
    // counted like a finished one and the total can be compared with the number of files.
    void callback(const std::shared_future<SearchResult>& future) {
        try {
            (void)future.get();
        } catch (...) {
        }
        ++processed;
    }
    // The legacy phases report here and not through callback; with or without a value, the file
    // counts once.
    void doc_file_completed(const std::optional<std::string>&) { ++processed; }
    void ppt_file_completed(const std::optional<std::string>&) { ++processed; }

    // Atomic, so that calls from different threads lose no count.
    std::atomic<std::size_t> processed{0};
};

// Takes the run's log lines and drops their text, so a long run does not pile them up in memory.
struct BenchQueue {
    void put(std::string) { ++lines; }
    std::atomic<std::size_t> lines{0};
};

// One file's outcome and the time its search took.
struct Record {
    // Stays empty, with zero seconds, when the file's search throws or is never called.
    SearchResult result;
    double seconds = 0;
};

// One row of the report. In the row for the whole run, seconds is the wall time instead.
struct Totals {
    std::size_t files = 0;
    std::uintmax_t bytes = 0;
    double seconds = 0;  // summed search time of the ending's files
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    int i = 1;
    // Options end at the first argument without "--"; after that all is taken literally. In
    // "needle --json dir" the words are "needle" and the paths are "--json" and "dir".
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--json") {
            options.json = true;
        } else if (arg == "--threads" && i + 1 < argc) {
            // atoi gives 0 for text that is not a number, and max raises that and negative numbers
            // to 1.
            options.threads = static_cast<std::size_t>(std::max(1, std::atoi(argv[++i])));
        } else if (arg.starts_with("--")) {
            // Also reached by "--threads" as the last argument, where no value follows.
            return usage();
        } else {
            break;
        }
    }
    if (argc - i < 2) return usage();
    options.search_words = argv[i++];
    for (; i < argc; ++i) options.paths.emplace_back(argv[i]);

    // The program's own search string: trimmed with its white-space set, then lowered.
    const std::string search_string = lexavo::to_lower(lexavo::trim(options.search_words));
    if (search_string.empty()) {
        std::cerr << "lexavo-bench: the search words are blank\n";
        return 2;
    }

    std::vector<std::string> files;
    for (const auto& p : options.paths) {
        // A walk fails as a whole (a folder that cannot be read): nothing
        // of it is searched.
        try {
            // All walks come before the first search, so a failing one ends the program without
            // partial results.
            gather(p, files);
        } catch (const std::exception& e) {
            std::cerr << "lexavo-bench: cannot walk " << p << ": " << e.what() << '\n';
            return 1;
        }
    }
    // A file named twice (overlapping arguments) is searched once.
    {
        std::unordered_map<std::string, bool> seen;
        std::vector<std::string> unique;
        for (auto& f : files) {
            // emplace copies the path before it is moved on, and the first mention keeps its
            // place. Paths are compared as text: "a.txt" and "./a.txt" count as two files.
            if (seen.emplace(f, true).second) unique.push_back(std::move(f));
        }
        files.swap(unique);
    }

    // Each search records its outcome and time under the file's index.
    std::unordered_map<std::string, std::size_t> index;
    for (std::size_t k = 0; k < files.size(); ++k) index.emplace(files[k], k);
    // Sized once, before the run. Each search writes only its own element, so threads need no
    // lock, and references into the vector stay valid.
    std::vector<Record> records(files.size());
    // Wraps a search without changing what the run sees. The search is held by value, but records
    // and index by reference, so both must outlive search_task.
    const auto timed = [&](lexavo::Searches::Search search) {
        return [&records, &index, search](const std::string& path, const std::string& s) {
            // The path must arrive exactly as it was gathered; at() throws for one that is not in
            // the index.
            Record& record = records[index.at(path)];
            const auto t0 = std::chrono::steady_clock::now();
            // If this throws, the exception passes on to the run and the record keeps its
            // defaults; JSON then shows a null result with error false.
            record.result = search(path, s);
            record.seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            return record.result;
        };
    };
    // Given to the program's searches, and read back below for the text around each match.
    lexavo::ResultMap results;
    const lexavo::Searches program = lexavo::program_searches(results);
    lexavo::Searches searches = program;
    searches.ordinary = timed(program.ordinary);
    searches.doc = timed(program.doc);
    searches.ppt = timed(program.ppt);

    const lexavo::SplitFiles split = lexavo::split_files(files);
    BenchHandler handler;
    BenchQueue queue;
    // Started after the walk and the split, so the wall time covers search_task alone.
    const auto start = std::chrono::steady_clock::now();
    lexavo::search_task<lexavo::ComApartment>(split.doc_files, handler, split.other_files,
                                              split.ppt_files, queue, search_string, searches,
                                              options.threads);
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Only a warning: the report still follows and the exit code stays 0.
    if (handler.processed != files.size()) {
        std::cerr << "lexavo-bench: " << handler.processed << " of " << files.size()
                  << " files were counted\n";
    }

    if (options.json) {
        std::unordered_map<std::string, lexavo::MatchContext> contexts;
        for (auto& [path, ctx] : results.snapshot()) contexts.emplace(path, ctx);
        std::string line;
        // Lines follow the order in which files were gathered, not the order in which searches
        // ended.
        for (std::size_t k = 0; k < files.size(); ++k) {
            line = "{\"path\": " + json_string(files[k]) + ", \"result\": ";
            const SearchResult& r = records[k].result;
            line += r ? json_string(r->text) : "null";
            line += ", \"error\": ";
            line += r && r->is_error() ? "true" : "false";
            line += ", \"context\": ";
            const auto it = contexts.find(files[k]);
            // Written only for a real match; a file with no result or with an error gets null.
            if (r && !r->is_error() && it != contexts.end()) {
                line += "[" + json_string(it->second.before) + ", " + json_string(it->second.term) +
                        ", " + json_string(it->second.after) + "]";
            } else {
                line += "null";
            }
            line += "}\n";
            std::fwrite(line.data(), 1, line.size(), stdout);
        }
    }

    // Sorted by key, so the rows come out in the same order on each run.
    std::map<std::string, Totals> per_ending;
    Totals total;
    for (std::size_t k = 0; k < files.size(); ++k) {
        struct stat st {};
        // A file that is gone or not a regular one adds no bytes but is still counted.
        const std::uintmax_t size = ::stat(files[k].c_str(), &st) == 0 && S_ISREG(st.st_mode)
                                        ? static_cast<std::uintmax_t>(st.st_size)
                                        : 0;
        Totals& e = per_ending[std::string(ending_of(files[k]))];
        ++e.files, e.bytes += size, e.seconds += records[k].seconds;
        ++total.files, total.bytes += size;
    }
    // Wall time, not the sum of the rows: four threads busy for 2 s add up to 8 s in the rows and
    // about 2 s here. A row's rates are therefore per thread.
    total.seconds = elapsed;

    auto report = [](const std::string& name, const Totals& t, const char* what) {
        // Keeps the divisions below from dividing by zero when no time was recorded. A megabyte is
        // 1e6 bytes: 2,000,000 bytes in 0.5 s print as 4.00 MB/s.
        const double s = std::max(t.seconds, 1e-9);
        std::fprintf(stderr, "%-7s %8zu files %12ju bytes %9.3f s%s %10.1f files/s %9.2f MB/s\n",
                     name.c_str(), t.files, t.bytes, t.seconds, what, t.files / s,
                     t.bytes / s / 1e6);
    };
    std::fprintf(stderr, "lexavo-bench: a pool of at most %zu threads, %zu legacy files\n",
                 options.threads, split.doc_files.size() + split.ppt_files.size());
    report("total", total, " (wall)     ");
    for (const auto& [name, t] : per_ending) report(name, t, " (thread time)");
    return 0;
}
