// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The body of a run's worker thread: the ordinary files in a thread pool,
// then the legacy .doc and .ppt files one at a time on the worker thread
// itself, inside a COM apartment, with every step in the progress log.
//
// A template over the run's controller and queue, so that the program (with
// its ResultHandler and ResultQueue) and the benchmark (with plain ones) run
// the same code. What they must offer:
//   handler.log_debug(const std::string&)        never fails
//   handler.callback(const std::shared_future<SearchResult>&)
//   handler.doc_file_completed(const std::optional<std::string>& outcome),
//   handler.ppt_file_completed(...)  log the outcome's line, if any, then count
//   result_queue.put(std::string)

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lexavo/failure.h"
#include "lexavo/search.h"
#include "main_thread_ended.h"
#include "memory_budget.h"
#include "progress_text.h"
#include "thread_pool.h"

namespace lexavo {

// The searches a run calls, one per kind of file.
struct Searches {
    using Search =
        std::function<SearchResult(const std::string& path, const std::string& search_string)>;
    using Estimate = std::function<std::uint64_t(const std::string& path)>;

    Searches(Search ordinary_search, Search doc_search, Search ppt_search,
             Estimate ordinary_estimate = {}, MemoryBudget* memory_budget = nullptr)
        : ordinary(std::move(ordinary_search)),
          doc(std::move(doc_search)),
          ppt(std::move(ppt_search)),
          ordinary_memory(std::move(ordinary_estimate)),
          budget(memory_budget) {}

    Search ordinary;  // on pool threads
    Search doc;       // on the worker thread, inside the apartment
    Search ppt;       // on the worker thread, inside the apartment
    // The memory an ordinary search of a path is expected to take, reserved
    // from `budget` before it starts; nothing is reserved without both.
    Estimate ordinary_memory;
    MemoryBudget* budget;
};

// The program's own searches: search_string_in_file, search_doc_file and
// search_ppt_file, each storing its match contexts in `map`, which must
// outlive every call; the ordinary ones within the program's memory budget.
[[nodiscard]] Searches program_searches(ResultMap& map);

namespace search_task_detail {

inline const std::string separator_line(50, '=');

template <typename Handler>
void pool_phase(const std::vector<std::string>& other_files, const std::string& search_string,
                Handler& handler, const Searches& searches, std::size_t pool_size) {
    if (other_files.empty()) {
        handler.log_debug("Нет файлов для обработки, кроме файлов .doc и .ppt.");
        return;
    }
    handler.log_debug("Обработка " + std::to_string(other_files.size()) +
                      " файлов (не включая файлы .doc и .ppt) с помощью многопоточности...");
    handler.log_debug("Запуск многопоточной обработки...");
    {
        // The pool's destructor waits for every search and handler, also
        // when a submission or an attach fails.
        ThreadPool<SearchResult> executor(pool_size, searches.budget);
        std::vector<ThreadPool<SearchResult>::Pending> futures;
        futures.reserve(other_files.size());
        // Everything is submitted before the first handler is attached, so
        // the pool works while the handlers are being attached.
        for (const auto& path : other_files) {
            auto search = [&searches, &path, &search_string] {
                return searches.ordinary(path, search_string);
            };
            ThreadPool<SearchResult>::Estimate estimate;
            if (searches.ordinary_memory) {
                estimate = [&searches, &path] { return searches.ordinary_memory(path); };
            }
            futures.push_back(executor.submit(std::move(search), std::move(estimate)));
        }
        for (const auto& future : futures) {
            executor.attach(future, [&handler](const std::shared_future<SearchResult>& outcome) {
                handler.callback(outcome);
            });
        }
        executor.shutdown();
    }
    handler.log_debug("Многопоточная обработка завершена.");
}

// One legacy phase; `kind` is ".doc" or ".ppt".
template <typename Handler, typename Queue, typename Completed>
void legacy_phase(const std::string& kind, const std::vector<std::string>& files,
                  const std::string& search_string, Queue& result_queue, Handler& handler,
                  const Searches::Search& search, Completed completed) {
    if (files.empty()) {
        handler.log_debug("Нет файлов " + kind + " для обработки.");
        return;
    }
    const std::string n = std::to_string(files.size());
    handler.log_debug(separator_line);
    handler.log_debug("Обработка " + n + " файлов " + kind +
                      " старого формата в однопоточном режиме...");
    handler.log_debug("Запуск однопоточной обработки " + kind + "...");
    std::size_t i = 0;
    for (const auto& path : files) {
        ++i;
        handler.log_debug("Обработка файла " + kind + " старого формата " + std::to_string(i) +
                          "/" + n + ": " + path);
        // The outcome's line is logged with the file's count, in one step.
        std::optional<std::string> outcome;
        std::exception_ptr escaped;
        try {
            try {
                const SearchResult result = search(path, search_string);
                if (result && !result->text.empty()) {
                    result_queue.put(result->text);
                    // An error text must never read as a match.
                    outcome =
                        result->is_error() ? failure_prefix + result->text : match_prefix + path;
                } else {
                    outcome = no_match_prefix + path;
                }
            } catch (...) {
                const std::string error_msg =
                    "Error processing " + path + ": " +
                    failure_message(std::current_exception()).value_or("");
                result_queue.put(error_msg);
                outcome = failure_prefix + error_msg;
            }
        } catch (...) {
            escaped = std::current_exception();
        }
        // The file is counted whatever happened to it; a failure that got
        // past the guard then ends the thread.
        completed(outcome);
        if (escaped) std::rethrow_exception(escaped);
    }
    handler.log_debug("Однопоточная обработка " + kind + " завершена.");
}

}  // namespace search_task_detail

// Searches, queues, logs and counts every file of one run. `Apartment` is
// the COM apartment type, joined for the legacy phases only when there are
// legacy files and left on every way out. Never throws: a failure outside a
// per-file guard ends the task at once (nothing more is searched, counted or
// logged) with a diagnostic on standard error, none when the failure is the
// main thread's loop having ended. The program's pool has the
// default size; the benchmark may choose another.
template <typename Apartment, typename Handler, typename Queue>
void search_task(const std::vector<std::string>& doc_files, Handler& handler,
                 const std::vector<std::string>& other_files,
                 const std::vector<std::string>& ppt_files, Queue& result_queue,
                 const std::string& search_string, const Searches& searches,
                 std::size_t pool_size = default_pool_size()) noexcept {
    using namespace search_task_detail;
    try {
        handler.log_debug("Запуск задачи поиска...");
        handler.log_debug(separator_line);
        pool_phase(other_files, search_string, handler, searches, pool_size);
        {
            std::optional<Apartment> apartment;
            if (!doc_files.empty() || !ppt_files.empty()) apartment.emplace();
            legacy_phase(".doc", doc_files, search_string, result_queue, handler, searches.doc,
                         [&handler](const std::optional<std::string>& outcome) {
                             handler.doc_file_completed(outcome);
                         });
            legacy_phase(".ppt", ppt_files, search_string, result_queue, handler, searches.ppt,
                         [&handler](const std::optional<std::string>& outcome) {
                             handler.ppt_file_completed(outcome);
                         });
        }
        handler.log_debug(separator_line);
        handler.log_debug("Задача поиска выполнена.");
        handler.log_debug(separator_line);
    } catch (const MainThreadEnded&) {
        // The program is closing: ended all the same, without a word.
    } catch (...) {
        try {
            std::cerr << "lexavo: the search task ended early: "
                      << failure_message(std::current_exception()).value_or("") << std::endl;
        } catch (...) {
        }
    }
}

}  // namespace lexavo
