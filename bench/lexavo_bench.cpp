// lexavo-bench: searches files headlessly, as the program's pool does, and
// reports throughput; with --json, one line per file with its result.
//
//   lexavo-bench [--threads N] [--json] SEARCH_WORDS PATH...

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "com_apartment.h"
#include "legacy.h"
#include "result_map.h"
#include "search.h"
#include "text.h"

namespace {

using lexavo::SearchResult;

constexpr std::string_view supported_endings[] = {".txt", ".pdf",  ".docx", ".xlsx", ".xls",
                                                  ".html", ".csv", ".pptx", ".doc",  ".ppt"};

std::string_view ending_of(std::string_view path) {
    // ".docx" before ".doc" is not needed: a path has at most one of them.
    for (std::string_view e : supported_endings) {
        if (lexavo::ends_with(path, e)) return e;
    }
    return "other";
}

unsigned default_threads() {
    const unsigned p = std::max(1u, std::thread::hardware_concurrency());
    return std::min(32u, p + 4);
}

// JSON string; bytes that are not UTF-8 (file names need not be) show as U+FFFD.
std::string json_string(std::string_view text) {
    std::string out = "\"";
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            switch (b) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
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
        std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        len = std::min(len, text.size() - i);
        if (len > 1 && lexavo::is_valid_utf8(text.substr(i, len))) {
            out += text.substr(i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out + "\"";
}

struct Options {
    unsigned threads = default_threads();
    bool json = false;
    std::string search_words;
    std::vector<std::string> paths;
};

int usage() {
    std::cerr << "usage: lexavo-bench [--threads N] [--json] SEARCH_WORDS PATH...\n";
    return 2;
}

void gather(const std::string& path, std::vector<std::string>& files) {
    std::error_code ec;
    if (!std::filesystem::is_directory(path, ec)) {
        files.push_back(path);
        return;
    }
    for (auto it = std::filesystem::recursive_directory_iterator(
             path, std::filesystem::directory_options::skip_permission_denied, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string p = it->path().string();
        if (ending_of(p) != "other") files.push_back(p);
    }
}

struct Totals {
    std::size_t files = 0;
    std::uintmax_t bytes = 0;
    double seconds = 0;  // summed search time of the ending's files
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--json") {
            options.json = true;
        } else if (arg == "--threads" && i + 1 < argc) {
            options.threads = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
        } else if (arg.rfind("--", 0) == 0) {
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
    for (const auto& p : options.paths) gather(p, files);

    // As the program splits them: ordinary files in the pool, then the .doc
    // and then the .ppt files one at a time on one thread.
    std::vector<std::size_t> ordinary, doc_files, ppt_files;
    for (std::size_t k = 0; k < files.size(); ++k) {
        const std::string_view e = ending_of(files[k]);
        (e == ".doc" ? doc_files : e == ".ppt" ? ppt_files : ordinary).push_back(k);
    }

    std::vector<SearchResult> results(files.size());
    std::vector<double> seconds(files.size());
    const auto timed = [&](std::size_t k, auto&& search) {
        const auto t0 = std::chrono::steady_clock::now();
        results[k] = search(files[k], search_string);
        seconds[k] = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    std::atomic<std::size_t> next{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    const unsigned n_threads = std::min<std::size_t>(options.threads, std::max<std::size_t>(1, ordinary.size()));
    for (unsigned t = 0; t < n_threads; ++t) {
        workers.emplace_back([&] {
            for (std::size_t k; (k = next.fetch_add(1)) < ordinary.size();) {
                timed(ordinary[k], [](const std::string& f, const std::string& s) {
                    return lexavo::search_string_in_file(f, s);
                });
            }
        });
    }
    for (auto& w : workers) w.join();
    if (!doc_files.empty() || !ppt_files.empty()) {
        const lexavo::ComApartment apartment;
        for (const std::size_t k : doc_files) {
            timed(k, [](const std::string& f, const std::string& s) { return lexavo::search_doc_file(f, s); });
        }
        for (const std::size_t k : ppt_files) {
            timed(k, [](const std::string& f, const std::string& s) { return lexavo::search_ppt_file(f, s); });
        }
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    if (options.json) {
        std::unordered_map<std::string, lexavo::MatchContext> contexts;
        for (auto& [path, ctx] : lexavo::resultdic.snapshot()) contexts.emplace(path, ctx);
        std::string line;
        for (std::size_t k = 0; k < files.size(); ++k) {
            line = "{\"path\": " + json_string(files[k]) + ", \"result\": ";
            const SearchResult& r = results[k];
            line += r ? json_string(r->text) : "null";
            line += ", \"error\": ";
            line += r && r->is_error() ? "true" : "false";
            line += ", \"context\": ";
            const auto it = contexts.find(files[k]);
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

    std::map<std::string, Totals> per_ending;
    Totals total;
    for (std::size_t k = 0; k < files.size(); ++k) {
        struct stat st {};
        const std::uintmax_t size =
            ::stat(files[k].c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<std::uintmax_t>(st.st_size) : 0;
        Totals& e = per_ending[std::string(ending_of(files[k]))];
        ++e.files, e.bytes += size, e.seconds += seconds[k];
        ++total.files, total.bytes += size;
    }
    total.seconds = elapsed;

    auto report = [](const std::string& name, const Totals& t, const char* what) {
        const double s = std::max(t.seconds, 1e-9);
        std::fprintf(stderr, "%-7s %8zu files %12ju bytes %9.3f s%s %10.1f files/s %9.2f MB/s\n",
                     name.c_str(), t.files, t.bytes, t.seconds, what, t.files / s, t.bytes / s / 1e6);
    };
    std::fprintf(stderr, "lexavo-bench: %u threads\n", n_threads);
    report("total", total, " (wall)     ");
    for (const auto& [name, t] : per_ending) report(name, t, " (thread time)");
    return 0;
}
