// SPDX-License-Identifier: AGPL-3.0-or-later
// One search run, started by the search button: the input check, the folder
// walk on the main thread, the run's controller, its worker thread and its
// result poller.

#include "search_run.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "folder_walk.h"
#include "guarded.h"
#include "lexavo/com_apartment.h"
#include "lexavo/result_map.h"
#include "lexavo/text.h"
#include "main_window.h"
#include "progress_bar.h"
#include "result_handler.h"
#include "result_queue.h"
#include "run_threads.h"
#include "search_task.h"

namespace lexavo::app {
namespace {

constexpr int poll_interval_ms = 100;

InputWarning& input_warning() {
    static InputWarning warning;
    return warning;
}

void show_input_warning() {
    const QString title = QStringLiteral("Ошибка ввода");
    const QString message =
        QStringLiteral("Пожалуйста, укажите как справочные, так и поисковые слова.");
    if (input_warning()) {
        input_warning()(title, message);
    } else {
        QMessageBox::warning(root(), title, message);
    }
}

// What a run's worker thread and its poller share. None of the lists or the
// search string changes once the worker thread has started.
struct Run {
    // The run's own results: an overlapping run never lists this run's files,
    // nor this run another's. Declared first, so that it outlives the
    // controller that refers to it.
    ResultMap results;
    Searches searches = program_searches(results);
    std::vector<std::string> doc_files;
    std::vector<std::string> ppt_files;
    std::vector<std::string> other_files;
    std::string search_string;
    std::shared_ptr<ResultQueue> result_queue;
    std::shared_ptr<ResultHandler> handler;
    // Set by the worker thread once search_task has returned: nothing more
    // will be put on the queue.
    std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
};

// Appends `lines` (whole lines) at the end of the result area.
void append_result_lines(const QString& lines) {
    const MainWindow* window = root();
    if (window == nullptr || lines.isEmpty()) return;
    QTextCursor cursor(window->text_results()->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(lines);
}

// The result poller of one run. It stops once the run's worker thread has
// ended and the queue has been drained after that, so finished runs leave
// no timers behind.
class ResultPoller : public std::enable_shared_from_this<ResultPoller> {
public:
    ResultPoller(std::shared_ptr<ResultQueue> result_queue,
                 std::shared_ptr<const std::atomic<bool>> run_ended,
                 std::shared_ptr<const void> keep_alive, std::function<void()> after_drain = {})
        : result_queue_(std::move(result_queue)),
          run_ended_(std::move(run_ended)),
          keep_alive_(std::move(keep_alive)),
          after_drain_(std::move(after_drain)) {}

    void process_results() {
        // Read before the drain: every line was put before the flag was
        // set, so a drain that starts after seeing it takes the last line.
        const bool ended = run_ended_->load();
        // One insertion per drain: the area lays out and redraws once.
        QString lines;
        while (auto line = result_queue_->try_take()) {
            lines += QString::fromStdString(*line) + QLatin1Char('\n');
        }
        append_result_lines(lines);
        if (after_drain_) after_drain_();
        if (ended) return;
        // Bound to the main window: once it is gone no poller wakes again.
        MainWindow* window = root();
        if (window == nullptr) return;
        QTimer::singleShot(
            poll_interval_ms, window,
            guarded("result poller", [self = shared_from_this()] { self->process_results(); }));
    }

private:
    std::shared_ptr<ResultQueue> result_queue_;
    std::shared_ptr<const std::atomic<bool>> run_ended_;
    // What must end on the main thread, after the last drain: the run.
    std::shared_ptr<const void> keep_alive_;
    std::function<void()> after_drain_;
};

void log_counts(ResultHandler& handler, const Run& run, std::size_t total_files) {
    handler.log_debug("Всего найдено файлов: " + std::to_string(total_files));
    handler.log_debug("Файлы .doc старого формата: " + std::to_string(run.doc_files.size()));
    handler.log_debug("Файлы .ppt старого формата: " + std::to_string(run.ppt_files.size()));
    handler.log_debug("Другие файлы: " + std::to_string(run.other_files.size()));
    if (!run.doc_files.empty()) {
        handler.log_debug("Список файлов .doc старого формата:");
        for (const auto& path : run.doc_files) handler.log_debug("  - " + path);
    }
    if (!run.ppt_files.empty()) {
        handler.log_debug("Список файлов .ppt старого формата:");
        for (const auto& path : run.ppt_files) handler.log_debug("  - " + path);
    }
}

}  // namespace

void check_and_start_search() { start_search(); }

void start_search() {
    MainWindow* window = root();
    if (window == nullptr) throw std::logic_error("a search needs the main window");
    window->text_results()->clear();
    const std::string directory = window->entry_directory()->text().toStdString();
    const std::string raw_text = window->entry_search_string()->text().toStdString();
    // The program's own white space and lower case, the same that lower
    // every extracted text.
    const std::string search_string = to_lower(trim(raw_text));
    if (directory.empty() || search_string.empty()) {
        show_input_warning();
        return;
    }

    auto run = std::make_shared<Run>();
    run->search_string = search_string;
    run->result_queue = std::make_shared<ResultQueue>();
    const std::vector<std::string> files = files_gathered(directory);
    SplitFiles split = split_files(files);
    run->doc_files = std::move(split.doc_files);
    run->ppt_files = std::move(split.ppt_files);
    run->other_files = std::move(split.other_files);
    const std::size_t total_files = files.size();

    ProgressBar* bar = window->progress_bar();
    bar->set_value(0);
    bar->set_maximum(static_cast<int>(total_files));
    run->handler = std::make_shared<ResultHandler>(
        run->result_queue, bar, static_cast<int>(total_files), search_string, run->results);
    log_counts(*run->handler, *run, total_files);

    std::thread worker([run]() mutable {
        search_task<ComApartment>(run->doc_files, *run->handler, run->other_files, run->ppt_files,
                                  *run->result_queue, run->search_string, run->searches);
        // The poller, on the main thread, holds the last share of the run,
        // so the run's controller ends there.
        const auto ended = run->ended;
        run.reset();
        ended->store(true);
    });
    register_run_thread(std::move(worker));

    auto queue = run->result_queue;
    auto ended = run->ended;
    std::make_shared<ResultPoller>(std::move(queue), std::move(ended), std::move(run))
        ->process_results();
}

void set_input_warning(InputWarning warning) { input_warning() = std::move(warning); }

void start_result_poller(std::shared_ptr<ResultQueue> result_queue,
                         std::shared_ptr<const std::atomic<bool>> run_ended,
                         std::function<void()> after_drain) {
    std::make_shared<ResultPoller>(std::move(result_queue), std::move(run_ended), nullptr,
                                   std::move(after_drain))
        ->process_results();
}

}  // namespace lexavo::app
