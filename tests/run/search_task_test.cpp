// SPDX-License-Identifier: AGPL-3.0-or-later
#include "search_task.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

#include "main_thread_ended.h"

namespace lexavo {
namespace {

using Strings = std::vector<std::string>;
// The same fifty-character rule stands in the expected logs after the opening line, before the
// .doc and .ppt sections and around the closing line.
const std::string sep(50, '=');

// One log of everything a run does, in the order it happened: the log lines,
// the handler's calls and the apartment's join and leave.
class Events {
public:
    // Pool threads add lines through the handler at the same time, so the order in which they take
    // the lock becomes the order of the log.
    void add(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    // Returns a copy made under the lock, so a test can hold iterators into it without keeping the
    // lock.
    Strings get() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    mutable std::mutex mutex_;
    Strings events_;
};

// The apartment is built without arguments, so it finds its log through this pointer. It must
// point at a live log whenever an apartment is made or destroyed, since neither step checks for
// null.
Events* apartment_events = nullptr;

// Leaving is tied to destruction, so "leave" shows up in the log even when an exception cuts the
// legacy phases short.
struct FakeApartment {
    FakeApartment() { apartment_events->add("join"); }
    ~FakeApartment() { apartment_events->add("leave"); }
};

class RecordingHandler {
public:
    // Keeps a reference, so the log has to outlive the handler.
    explicit RecordingHandler(Events& events) : events_(events) {}

    void log_debug(const std::string& message) { events_.add(message); }

    // Turns a finished search into one log line: the match's text, "(none)" when there is no
    // result, or "failed: " and the message when the future holds a std::exception.
    void callback(const std::shared_future<SearchResult>& future) {
        std::string event = "callback ";
        try {
            const SearchResult result = future.get();
            event += result ? result->text : "(none)";
        } catch (const std::exception& e) {
            event += std::string("failed: ") + e.what();
        }
        events_.add(event);
        // The line is logged before the throw, so a failing handler still leaves proof that it was
        // called.
        if (event == "callback " + fail_callback_on) throw std::runtime_error("callback failed");
    }

    // The outcome's line, when the file has one, is logged by the count.
    void doc_file_completed(const std::optional<std::string>& outcome) {
        // The outcome is logged before the count, which is why the expected logs show the result
        // line above "doc_file_completed".
        counted_with(outcome);
        events_.add("doc_file_completed");
        // The count is raised before the comparison, so 1 fails the first file, and the default 0
        // matches no call.
        if (++docs_ == fail_doc_completion_at) fail_doc_completion();
    }

    void ppt_file_completed(const std::optional<std::string>& outcome) {
        counted_with(outcome);
        events_.add("ppt_file_completed");
    }

    // The outcome lines that came with a count, in order.
    Strings counted_outcomes;

    // Compared with the text after "callback ", so "(none)" makes the handler fail for every file
    // without a result.
    std::string fail_callback_on;
    int fail_doc_completion_at = 0;
    // Replaceable, so a test can choose which exception the count throws, such as MainThreadEnded.
    std::function<void()> fail_doc_completion = [] { throw std::runtime_error("counting failed"); };

private:
    void counted_with(const std::optional<std::string>& outcome) {
        // No outcome means the file is counted without a result line, as when the queue refuses
        // its line.
        if (!outcome) return;
        events_.add(*outcome);
        counted_outcomes.push_back(*outcome);
    }

    Events& events_;
    // Neither this count nor counted_outcomes has a lock, so the completion calls must not
    // overlap.
    int docs_ = 0;
};

class RecordingQueue {
public:
    void put(std::string line) {
        // Throws before anything is stored, so a refused line is missing from lines().
        if (fail) throw std::runtime_error("queue refused");
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    Strings lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    bool fail = false;

private:
    mutable std::mutex mutex_;
    Strings lines_;
};

// Scripted searches: the outcome depends on the file's name.
SearchResult scripted(const std::string& path, const std::string& search_string) {
    // Proves that the task passes the search string on unchanged; a different one would turn the
    // expected results into failures.
    if (search_string != "needle") throw std::logic_error("wrong search string");
    // The words are tried from top to bottom and the first one found decides. A name with none of
    // them, such as "3.doc", ends as no match.
    if (path.find("match") != std::string::npos) return ResultLine::match(path);
    if (path.find("err") != std::string::npos)
        return ResultLine::error("no application for " + path);
    // A match with empty text, which the legacy phase is expected to report as no match and keep
    // out of the queue.
    if (path.find("empty") != std::string::npos) return ResultLine::match("");
    if (path.find("boom") != std::string::npos) throw std::runtime_error("broken");
    // An int is not a std::exception and carries no message, so the expected error line ends right
    // after its colon.
    if (path.find("silent") != std::string::npos) throw 42;
    return std::nullopt;
}

class SearchTaskConcurrency : public ::testing::Test {
protected:
    // The members are already built when this body runs, so the pointer refers to a live log
    // before the test starts.
    SearchTaskConcurrency() { apartment_events = &events; }
    ~SearchTaskConcurrency() override { apartment_events = nullptr; }

    // The order here is other, doc, ppt, while search_task takes doc first and other after the
    // handler. All three have the same type, so the compiler would not notice a swap.
    void run(const Strings& other, const Strings& doc, const Strings& ppt) {
        search_task<FakeApartment>(doc, handler, other, ppt, queue, "needle", searches);
    }

    // Declared before the handler, because members are built in this order and the handler binds
    // to the log.
    Events events;
    RecordingHandler handler{events};
    RecordingQueue queue;
    // Written by the middle search alone, to show which thread it ran on.
    std::thread::id legacy_thread;
    Searches searches{
        scripted,
        [this](const std::string& p, const std::string& s) {
            legacy_thread = std::this_thread::get_id();
            return scripted(p, s);
        },
        scripted,
    };
};

// The expected log has no "join" or "leave": without legacy files the apartment is not entered,
// yet all three groups still report that they are empty.
TEST_F(SearchTaskConcurrency, NoFiles) {
    run({}, {}, {});
    EXPECT_EQ(events.get(),
              (Strings{"Запуск задачи поиска...", sep,
                       "Нет файлов для обработки, кроме файлов .doc и .ppt.",
                       "Нет файлов .doc для обработки.", "Нет файлов .ppt для обработки.", sep,
                       "Задача поиска выполнена.", sep}));
    EXPECT_TRUE(queue.lines().empty());
}

// With a single file there is just one possible order, so the whole log can be compared. The count
// goes into fixed wording, hence "1 файлов".
TEST_F(SearchTaskConcurrency, OneOrdinaryFileSameWording) {
    run({"a_match.txt"}, {}, {});
    EXPECT_EQ(
        events.get(),
        (Strings{"Запуск задачи поиска...", sep,
                 "Обработка 1 файлов (не включая файлы .doc и .ppt) с помощью многопоточности...",
                 "Запуск многопоточной обработки...", "callback a_match.txt",
                 "Многопоточная обработка завершена.", "Нет файлов .doc для обработки.",
                 "Нет файлов .ppt для обработки.", sep, "Задача поиска выполнена.", sep}));
    EXPECT_TRUE(queue.lines().empty()) << "in the pool phase only the handler queues";
}

TEST_F(SearchTaskConcurrency, PoolPhaseHandlesEveryFileOnceBeforeTheLegacyPhases) {
    Strings other;
    for (int i = 0; i < 150; ++i) {
        // Three kinds of fifty files each: 0 gives "0_match.txt", 1 gives "1.txt" and 2 gives
        // "2_boom.pdf", so matches, empty results and failures are mixed throughout the pool.
        other.push_back(std::to_string(i) + (i % 3 == 0   ? "_match.txt"
                                             : i % 3 == 1 ? ".txt"
                                                          : "_boom.pdf"));
    }
    // Every handler of a file without a match fails after recording.
    handler.fail_callback_on = "(none)";
    ::testing::internal::CaptureStderr();
    // The single .doc file is there to make the task join the apartment, so that the join's place
    // after the pool phase can be checked.
    run(other, {"x.doc"}, {});
    (void)::testing::internal::GetCapturedStderr();
    const Strings log = events.get();
    // The two marker lines enclose the pool phase; what lies between them must be handler calls
    // and nothing else.
    const auto begin = std::find(log.begin(), log.end(), "Запуск многопоточной обработки...");
    const auto end = std::find(log.begin(), log.end(), "Многопоточная обработка завершена.");
    ASSERT_NE(begin, log.end());
    ASSERT_NE(end, log.end());
    // Files finish in no fixed order, so order is ignored, but repeats must count: fifty files
    // give the same "callback (none)" line, which a plain set would merge into one.
    std::multiset<std::string> callbacks(begin + 1, end);
    std::multiset<std::string> expected;
    for (int i = 0; i < 150; ++i) {
        expected.insert(i % 3 == 0   ? "callback " + other[static_cast<std::size_t>(i)]
                        : i % 3 == 1 ? "callback (none)"
                                     : "callback failed: broken");
    }
    EXPECT_EQ(callbacks, expected) << "each handler once, a failing handler contained";
    EXPECT_EQ(log[2],
              "Обработка 150 файлов (не включая файлы .doc и .ppt) с помощью многопоточности...");
    EXPECT_EQ(*(end + 1), "join") << "the apartment is joined after the pool phase";
    EXPECT_EQ(*(end + 2), sep);
}

// A run within a memory budget: large files, some larger than the whole
// budget, among small ones. Every file is searched, handled and logged as
// in a run without one, and the large ones never held more than the budget.
TEST_F(SearchTaskConcurrency, TheBudgetChangesNoOutcomeOrLogLine) {
    Strings other;
    for (int i = 0; i < 60; ++i) {
        const char* size = i % 10 == 0 ? "huge" : i % 3 == 0 ? "big" : "small";
        // Of the 60 files, 6 are huge, 18 big and 36 small, and the even ones match: 0 is
        // "0_huge_match.txt", 3 is "3_big.pdf" and 1 is "1_small.pdf".
        other.push_back(std::to_string(i) + "_" + size + (i % 2 == 0 ? "_match.txt" : ".pdf"));
    }
    // Against a budget of 100, one huge file asks for more than there is, two big ones fit (90)
    // but three do not (135), and small ones stay under the limit of 10.
    const auto estimate = [](const std::string& path) -> std::uint64_t {
        if (path.find("huge") != std::string::npos) return 5000;
        return path.find("big") != std::string::npos ? 45 : 3;
    };
    MemoryBudget budget(100, 10);
    std::mutex mutex;
    std::uint64_t held = 0;
    std::uint64_t most = 0;
    std::atomic<int> asked{0};
    const auto charged = [&](const std::string& path) {
        // Repeats the budget's own rule: 3 is charged nothing, 45 is charged in full and 5000 is
        // cut to 100.
        return std::min<std::uint64_t>(estimate(path) <= 10 ? 0 : estimate(path), 100);
    };
    const auto search = [&](const std::string& path, const std::string& search_string) {
        {
            std::lock_guard lock(mutex);
            // The sum rises after the search has begun and falls before it returns, so it covers a
            // time in which the file's share should be held.
            held += charged(path);
            most = std::max(most, held);
        }
        // Lets other searches overlap while this one is counted; without it the peak would say
        // less about sharing.
        std::this_thread::yield();
        {
            std::lock_guard lock(mutex);
            held -= charged(path);
        }
        return scripted(path, search_string);
    };
    // The counter is atomic because estimates may be asked for on several threads.
    const auto asking = [&](const std::string& path) {
        ++asked;
        return estimate(path);
    };
    const Searches budgeted{search, scripted, scripted, asking, &budget};

    // The run without a budget comes first and gives the log that the second run is measured
    // against.
    search_task<FakeApartment>({}, handler, other, {}, queue, "needle", searches, 6);
    const Strings plain = events.get();
    Events with_budget;
    // The second run needs a log of its own, and the apartment pointer has to follow it.
    apartment_events = &with_budget;
    RecordingHandler budget_handler(with_budget);
    search_task<FakeApartment>({}, budget_handler, other, {}, queue, "needle", budgeted, 6);
    const Strings log = with_budget.get();

    ASSERT_EQ(log.size(), plain.size());
    // The handlers' lines come in the order the files finish.
    EXPECT_EQ(std::multiset<std::string>(log.begin(), log.end()),
              std::multiset<std::string>(plain.begin(), plain.end()));
    // Four opening lines and six closing ones surround the 60 handler lines, 70 in all; those ten
    // have a fixed order and are compared exactly.
    EXPECT_EQ(Strings(log.begin(), log.begin() + 4), Strings(plain.begin(), plain.begin() + 4));
    EXPECT_EQ(Strings(log.end() - 6, log.end()), Strings(plain.end() - 6, plain.end()));
    EXPECT_EQ(asked.load(), 60) << "each file's estimate, once";
    EXPECT_LE(most, 100u);
    // A share that was not given back after its search would show here.
    EXPECT_EQ(budget.reserved(), 0u);
}

TEST_F(SearchTaskConcurrency, LegacyOutcomesNumberingAndApartment) {
    // The six .doc files cover a match, an error line, no match, an empty match, a std::exception
    // and a thrown int. The .ppt files then show that numbering starts again at 1.
    run({}, {"1_match.doc", "2_err.doc", "3.doc", "4_empty.doc", "5_boom.doc", "6_silent.doc"},
        {"7_match.ppt", "8.ppt"});
    // One apartment spans both legacy phases: "join" comes before the .doc section and "leave"
    // after the .ppt section, not once per phase.
    EXPECT_EQ(events.get(),
              (Strings{"Запуск задачи поиска...",
                       sep,
                       "Нет файлов для обработки, кроме файлов .doc и .ppt.",
                       "join",
                       sep,
                       "Обработка 6 файлов .doc старого формата в однопоточном режиме...",
                       "Запуск однопоточной обработки .doc...",
                       "Обработка файла .doc старого формата 1/6: 1_match.doc",
                       "  ✓ Найдено совпадение в: 1_match.doc",
                       "doc_file_completed",
                       "Обработка файла .doc старого формата 2/6: 2_err.doc",
                       "  ✗ no application for 2_err.doc",
                       "doc_file_completed",
                       "Обработка файла .doc старого формата 3/6: 3.doc",
                       "  - Совпадения не найдены в: 3.doc",
                       "doc_file_completed",
                       "Обработка файла .doc старого формата 4/6: 4_empty.doc",
                       "  - Совпадения не найдены в: 4_empty.doc",
                       "doc_file_completed",
                       "Обработка файла .doc старого формата 5/6: 5_boom.doc",
                       "  ✗ Error processing 5_boom.doc: broken",
                       "doc_file_completed",
                       "Обработка файла .doc старого формата 6/6: 6_silent.doc",
                       "  ✗ Error processing 6_silent.doc: ",
                       "doc_file_completed",
                       "Однопоточная обработка .doc завершена.",
                       sep,
                       "Обработка 2 файлов .ppt старого формата в однопоточном режиме...",
                       "Запуск однопоточной обработки .ppt...",
                       "Обработка файла .ppt старого формата 1/2: 7_match.ppt",
                       "  ✓ Найдено совпадение в: 7_match.ppt",
                       "ppt_file_completed",
                       "Обработка файла .ppt старого формата 2/2: 8.ppt",
                       "  - Совпадения не найдены в: 8.ppt",
                       "ppt_file_completed",
                       "Однопоточная обработка .ppt завершена.",
                       "leave",
                       sep,
                       "Задача поиска выполнена.",
                       sep}));
    // Matches and errors are queued in file order; 3.doc, 4_empty.doc and 8.ppt add nothing.
    EXPECT_EQ(queue.lines(), (Strings{"1_match.doc", "no application for 2_err.doc",
                                      "Error processing 5_boom.doc: broken",
                                      "Error processing 6_silent.doc: ", "7_match.ppt"}));
    // Each outcome goes to the main thread with its file's count, not alone.
    EXPECT_EQ(
        handler.counted_outcomes,
        (Strings{"  ✓ Найдено совпадение в: 1_match.doc", "  ✗ no application for 2_err.doc",
                 "  - Совпадения не найдены в: 3.doc", "  - Совпадения не найдены в: 4_empty.doc",
                 "  ✗ Error processing 5_boom.doc: broken", "  ✗ Error processing 6_silent.doc: ",
                 "  ✓ Найдено совпадение в: 7_match.ppt", "  - Совпадения не найдены в: 8.ppt"}));
    // The test calls search_task directly, so its own thread plays the worker here.
    EXPECT_EQ(legacy_thread, std::this_thread::get_id()) << "legacy files on the worker thread";
}

TEST_F(SearchTaskConcurrency, OnlyPptFiles) {
    run({}, {}, {"a.ppt"});
    const Strings log = events.get();
    // Six lines reach the separator that opens the .ppt section, showing that the apartment is
    // joined before the .doc section even when that one is empty.
    const Strings head(log.begin(), log.begin() + 6);
    EXPECT_EQ(head, (Strings{"Запуск задачи поиска...", sep,
                             "Нет файлов для обработки, кроме файлов .doc и .ppt.", "join",
                             "Нет файлов .doc для обработки.", sep}));
}

// The task ends the same way whatever the failure; only the diagnostic
// differs: none once the main thread's loop has ended (the program closing).
TEST_F(SearchTaskConcurrency, FailureOutsideTheGuardEndsTheTask) {
    const struct {
        const char* name;
        std::function<void()> fail;
        const char* diagnostic;  // empty: nothing at all
    } cases[] = {
        {"counting failed", [] { throw std::runtime_error("counting failed"); },
         "lexavo: the search task ended early: counting failed\n"},
        {"loop ended", [] { throw MainThreadEnded(); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Log, handler and queue are new for each case, since the fixture's would carry over lines
        // and the file count.
        Events seen;
        // This log dies at the end of the pass; the next pass or the fixture's destructor moves
        // the pointer before it is used again.
        apartment_events = &seen;
        RecordingHandler counting(seen);
        RecordingQueue queued;
        // The first count throws, after "doc_file_completed" has been logged.
        counting.fail_doc_completion_at = 1;
        counting.fail_doc_completion = c.fail;
        ::testing::internal::CaptureStderr();
        // A second .doc and a .ppt follow the failing file, so a task that carried on would betray
        // itself by their lines.
        search_task<FakeApartment>({"1.doc", "2_match.doc"}, counting, {}, {"3_match.ppt"}, queued,
                                   "needle", Searches{scripted, scripted, scripted});
        const std::string diagnostic = ::testing::internal::GetCapturedStderr();
        // The log stops at "leave": the apartment is left, but the usual closing lines are not
        // written.
        EXPECT_EQ(seen.get(),
                  (Strings{"Запуск задачи поиска...", sep,
                           "Нет файлов для обработки, кроме файлов .doc и .ppt.", "join", sep,
                           "Обработка 2 файлов .doc старого формата в однопоточном режиме...",
                           "Запуск однопоточной обработки .doc...",
                           "Обработка файла .doc старого формата 1/2: 1.doc",
                           "  - Совпадения не найдены в: 1.doc", "doc_file_completed", "leave"}));
        EXPECT_TRUE(queued.lines().empty()) << "nothing after the failure was searched";
        EXPECT_EQ(diagnostic, c.diagnostic);
    }
}

TEST_F(SearchTaskConcurrency, FailedHandlingStillCountsTheFileThenEnds) {
    // The search itself succeeds; it is the queuing of the match that fails.
    queue.fail = true;
    ::testing::internal::CaptureStderr();
    run({}, {"1_match.doc", "2.doc"}, {});
    (void)::testing::internal::GetCapturedStderr();
    const Strings log = events.get();
    // The three last lines show the file counted without an outcome, the apartment left and 2.doc
    // not started.
    const Strings tail(log.end() - 3, log.end());
    EXPECT_EQ(tail, (Strings{"Обработка файла .doc старого формата 1/2: 1_match.doc",
                             "doc_file_completed", "leave"}));
}

}  // namespace
}  // namespace lexavo
