// SPDX-License-Identifier: AGPL-3.0-or-later
// Closing the main window while a run's progress window and another run's
// results dialog are open: both windows go, the event loop ends, and no
// thread of a run is left waiting on the main thread. A program of its own,
// since the hand-off cannot be used again once the loop has ended.

#include <QPointer>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <future>
#include <memory>

#include "handler_test_util.h"
#include "lexavo/com_apartment.h"
#include "lexavo/result_map.h"
#include "main_thread_queue.h"
#include "main_window.h"
#include "result_handler.h"
#include "result_queue.h"
#include "search_task.h"
#include "stderr_capture.h"

using namespace lexavo::testing;
using lexavo::app::ResultHandler;

class RunShutdownTest : public QObject {
    Q_OBJECT

private slots:
    void closingTheMainWindowEndsEverything() {
        using namespace std::chrono_literals;
        lexavo::ResultMap map;
        map.store("/d/a.txt", {"", "a", ""});
        QVERIFY(open_main_window());
        QWidget* window = lexavo::app::root();

        auto finished_run =
            std::make_shared<ResultHandler>(std::make_shared<lexavo::ResultQueue>(),
                                            lexavo::app::root()->progress_bar(), 1, "a", map);
        QVERIFY(on_worker([&] { finished_run->doc_file_completed(); }));
        QCOMPARE(windows_titled(QStringLiteral("Результаты поиска - Lexavo")).size(), 1);
        QPointer<QWidget> dialog = windows_titled(QStringLiteral("Результаты поиска - Lexavo"))[0];

        // A run far from its end, whose worker logs and counts without pause.
        auto running =
            std::make_shared<ResultHandler>(std::make_shared<lexavo::ResultQueue>(),
                                            lexavo::app::root()->progress_bar(), 1 << 30, "a", map);
        QPointer<QWidget> progress = running->debug_window();
        std::atomic<int> counted = 0;
        auto worker = std::async(std::launch::async, [running, &counted] {
            for (;;) {
                running->log_debug("line");
                try {
                    running->doc_file_completed();
                    ++counted;
                } catch (const lexavo::MainThreadEnded&) {
                    return true;
                } catch (...) {
                    // The bar already gone: the window is closing.
                }
            }
        });

        QTimer::singleShot(300, window, [window] { window->close(); });
        QApplication::exec();

        QVERIFY(counted > 0);
        QVERIFY(dialog.isNull());
        QVERIFY(progress.isNull());
        QCOMPARE(lexavo::app::root(), nullptr);
        QCOMPARE(worker.wait_for(20s), std::future_status::ready);
        QVERIFY(worker.get());

        // Later operations of other threads fail at once.
        auto late = std::async(std::launch::async,
                               [] { return lexavo::app::try_run_on_main_thread([] {}); });
        QCOMPARE(late.wait_for(20s), std::future_status::ready);
        QVERIFY(!late.get());
        auto log = std::async(std::launch::async, [running] { running->log_debug("gone"); });
        QCOMPARE(log.wait_for(20s), std::future_status::ready);

        // The run goes on after the loop has ended, as it does when the user
        // closes the program in the middle of it: every file's hand-off is
        // refused, without a word on standard error. Each ordinary file is
        // still queued and counted; the first legacy file's count ends the
        // task, as any failure of that count does.
        std::vector<std::string> ordinary;
        for (int i = 0; i < 300; ++i) ordinary.push_back("/d/" + std::to_string(i) + ".txt");
        const lexavo::Searches searches{
            [](const std::string& path, const std::string&) {
                return lexavo::SearchResult(lexavo::ResultLine::match(path));
            },
            [](const std::string&, const std::string&) { return lexavo::SearchResult(); },
            [](const std::string&, const std::string&) { return lexavo::SearchResult(); },
        };
        const int counted_before = running->processed_files();
        lexavo::ResultQueue& queue = *running->result_queue();
        lexavo::testing::StderrCapture capture;
        auto late_run = std::async(std::launch::async, [&] {
            lexavo::search_task<lexavo::ComApartment>({"/d/a.doc", "/d/b.doc"}, *running, ordinary,
                                                      {}, queue, "a", searches);
        });
        QCOMPARE(late_run.wait_for(60s), std::future_status::ready);
        QCOMPARE(capture.text(), QString());
        QCOMPARE(running->processed_files() - counted_before, 301);
        std::size_t queued = 0;
        while (queue.try_take()) ++queued;
        QCOMPARE(queued, ordinary.size());
    }
};

LEXAVO_HANDLER_TEST_MAIN(RunShutdownTest)
#include "run_shutdown_test.moc"
