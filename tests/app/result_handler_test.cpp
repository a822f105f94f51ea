// SPDX-License-Identifier: AGPL-3.0-or-later
// The run's controller: the progress window, the progress log, the outcome of
// each pooled search, the counting and when the results dialog opens.

#include "result_handler.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <latch>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "handler_test_util.h"
#include "lexavo/result_map.h"
#include "main_window.h"
#include "pixel_test_util.h"
#include "result_queue.h"
#include "theme.h"

using namespace lexavo::testing;
using lexavo::ResultLine;
using lexavo::ResultMap;
using lexavo::ResultQueue;
using lexavo::SearchResult;
using lexavo::app::ResultHandler;

namespace {

// The tests find windows by these exact titles through windows_titled. If the program's wording
// changes, change it here too, or the checks that expect no such window would pass without testing
// anything.
const QString progress_title = QStringLiteral("Прогресс поиска - Lexavo");
const QString results_title = QStringLiteral("Результаты поиска - Lexavo");

// Takes lines until try_take yields nothing and returns them in the order taken. The queue is
// empty afterwards, so a test compares the result of a single call.
std::vector<std::string> drain(ResultQueue& queue) {
    std::vector<std::string> lines;
    while (auto line = queue.try_take()) lines.push_back(*line);
    return lines;
}

// Counts the paint events a widget gets.
class PaintCount : public QObject {
public:
    using QObject::QObject;
    int paints = 0;
    // Returning false lets the event go on to the widget, so counting does not stop the painting
    // that is being counted.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// Whether `area` of `image` shows text drawn in `ink` on `paper`: some
// pixel there is nearer the ink than the paper.
bool shows_text(const QImage& image, const QRect& area, QColor ink, QColor paper) {
    // Half the distance between ink and paper is the limit, since a pixel within it cannot be
    // nearer the paper. Black on white are about 441.7 apart, so the limit is about 220.8: a grey
    // of 100 lies 173.2 from black and counts as text, a grey of 200 lies 346.4 away and does not.
    return has_pixel_near(image, area, ink, colour_distance(ink, paper) / 2);
}

// Keeps a window open when the program closes it, so a test can still read
// what it held at that moment.
class RefuseClose : public QObject {
public:
    using QObject::QObject;
    // Ignoring the close event makes QWidget::close() leave the window open, and returning true
    // keeps the event from the window's own handler, which could accept it again. Other events
    // pass through untouched.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Close) return false;
        event->ignore();
        return true;
    }
};

}  // namespace

// Each test builds a handler with make_handler, feeds it log lines, search outcomes or bare
// counts, mostly through on_worker, and then reads the log, the bar, the queue or the open
// windows. Qt Test runs init before and cleanup after each private slot, so every test starts with
// a main window and an empty map.
class ResultHandlerTest : public QObject {
    Q_OBJECT

    ResultMap map;
    // Shared with the handler made last, so a test can drain what that handler queued. Each call
    // of make_handler puts a new queue here.
    std::shared_ptr<ResultQueue> queue;

    // Needs the main window that init opens, since the handler counts on that window's bar. The
    // bar outlives a handler, so it is set back to 0 here for tests that make several. The results
    // dialog opens when the count reaches `total`; a test that wants no dialog passes a total
    // above the number of files it counts.
    std::shared_ptr<ResultHandler> make_handler(int total) {
        queue = std::make_shared<ResultQueue>();
        lexavo::app::ProgressBar* bar = lexavo::app::root()->progress_bar();
        bar->set_value(0);
        bar->set_maximum(total);
        return std::make_shared<ResultHandler>(queue, bar, total, "слово", map);
    }

private slots:
    // The test object lives through all tests, so the map has to be emptied by hand. If the main
    // window does not open, Qt Test skips the test function.
    void init() {
        map.clear();
        QVERIFY(open_main_window());
    }

    // Runs after a failed test as well, so windows it left open are not counted by windows_titled
    // in the next one.
    void cleanup() { close_all_windows(); }

    void progressWindowHasItsWidgetsInPlace() {
        auto handler = make_handler(4);
        QWidget* window = handler->debug_window();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->windowTitle(), progress_title);
        // The progress window has the main window as its parent and is still a top-level window of
        // its own, not a widget inside it.
        QCOMPARE(window->parentWidget(), lexavo::app::root());
        QVERIFY(window->isWindow());
        QCOMPARE(window->size(), QSize(700, 500));
        QCOMPARE(window->pos(), QPoint(200, 200));
        QVERIFY(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(window->windowModality(), Qt::NonModal);

        auto* title = window->findChild<QLabel*>("title_label");
        QVERIFY(title);
        QCOMPARE(title->text(), QStringLiteral("Прогресс поиска"));
        QCOMPARE(title->font().family(), QStringLiteral("Arial"));
        QCOMPARE(title->font().pointSize(), 12);
        QVERIFY(title->font().bold());

        QPlainTextEdit* text = handler->debug_text();
        QVERIFY(text);
        QCOMPARE(text->objectName(), QStringLiteral("debug_text"));
        QCOMPARE(text->font().family(), QStringLiteral("Consolas"));
        QCOMPARE(text->font().pointSize(), 9);
        QCOMPARE(text->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        // A long path without spaces has no word boundary to wrap at, so it must be allowed to
        // break anywhere.
        QCOMPARE(text->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
        QCOMPARE(text->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QVERIFY(!text->isReadOnly());
        // It fills the window's width but for its 10-pixel margins.
        QCOMPARE(text->geometry().left(), 10);
        // QRect::right() is left + width - 1, hence the extra 1. In a window 700 wide, a log at 10
        // that is 680 wide has its right edge at 689, and 700 - 689 - 1 = 10.
        QCOMPARE(window->width() - text->geometry().right() - 1, 10);

        auto* close = window->findChild<QPushButton*>("close_button");
        auto* clear = window->findChild<QPushButton*>("clear_button");
        QVERIFY(close && clear);
        QCOMPARE(close->text(), QStringLiteral("Закрыть окно"));
        QCOMPARE(close->property("color_role").toString(), QStringLiteral("danger"));
        QCOMPARE(clear->text(), QStringLiteral("Очистить журнал"));
        // An invalid QVariant means the property was never set: the clear button keeps the default
        // colours.
        QVERIFY(!clear->property("color_role").isValid());

        // Heading, log, buttons from top to bottom; close left of clear, the
        // row centred.
        const auto top_of = [window](QWidget* w) { return w->mapTo(window, QPoint(0, 0)).y(); };
        QVERIFY(top_of(title) < top_of(text));
        QVERIFY(top_of(text) + text->height() <= top_of(close));
        // The buttons sit in a row widget with its own coordinates, so positions are mapped to the
        // window before they are compared.
        QVERIFY(close->mapTo(window, QPoint(0, 0)).x() < clear->mapTo(window, QPoint(0, 0)).x());
        QWidget* row = close->parentWidget();
        const int row_centre = row->mapTo(window, QPoint(row->width() / 2, 0)).x();
        // Integer halves can be off by one. A row 241 wide placed at 229 has its centre at 229 +
        // 120 = 349, against 350 for the window.
        QVERIFY(qAbs(row_centre - window->width() / 2) <= 1);
        // The main window stays usable.
        QVERIFY(lexavo::app::root()->isEnabled());
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }

    void logLinesCarryTheCallingThreadsTimeStamp() {
        auto handler = make_handler(4);
        std::thread::id clock_thread;
        std::vector<std::chrono::system_clock::time_point> times = {at(9, 5, 3), at(14, 0, 0),
                                                                    at(23, 59, 59)};
        std::size_t next = 0;
        handler->set_clock([&] {
            clock_thread = std::this_thread::get_id();
            // Hands out one time per call, so the three expected stamps also show that a line asks
            // the clock once. The list holds three times, and this test may log no more than three
            // lines.
            return times[next++];
        });
        handler->log_debug("Запуск задачи поиска...");
        std::thread::id worker_id;
        QVERIFY(on_worker([&] {
            worker_id = std::this_thread::get_id();
            handler->log_debug("  - /d/x.doc");
        }));
        // The stamp is taken on the thread that logs, before the line is handed over, so it tells
        // when the line was logged and not when it was shown.
        QCOMPARE(clock_thread, worker_id);
        // An empty message still makes a line: the stamp, its space and the line break.
        handler->log_debug("");
        QCOMPARE(handler->debug_text()->toPlainText(),
                 QStringLiteral("[09:05:03] Запуск задачи поиска...\n"
                                "[14:00:00]   - /d/x.doc\n"
                                "[23:59:59] \n"));
    }

    void logOnTheMainThreadRunsPendingEventsFirst() {
        auto handler = make_handler(4);
        bool ran = false;
        // A queued call is only posted, even from the same thread, and runs when events are
        // processed. The check below shows it is still pending, so only log_debug can have run it.
        QMetaObject::invokeMethod(
            lexavo::app::root(), [&ran] { ran = true; }, Qt::QueuedConnection);
        QVERIFY(!ran);
        handler->log_debug("Всего найдено файлов: 4");
        QVERIFY(ran);
    }

    void logScrollsToItsEnd() {
        auto handler = make_handler(4);
        // 200 lines are more than the window can show at once, so the scroll bar gets a range;
        // without one, value and maximum would both be 0 and the comparison would prove nothing.
        QVERIFY(on_worker([&] {
            for (int i = 0; i < 200; ++i) handler->log_debug("строка " + std::to_string(i));
        }));
        QScrollBar* bar = handler->debug_text()->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
    }

    void aBurstOfHandedOverLinesIsDrawnInAFewRedraws() {
        auto handler = make_handler(4);
        // Waiting for exposure first keeps the paints of the opening window mostly out of the
        // count.
        QVERIFY(QTest::qWaitForWindowExposed(handler->debug_window()));
        // A text edit draws its content on its viewport, so the paint events have to be caught
        // there.
        QWidget* viewport = handler->debug_text()->viewport();
        PaintCount count;
        viewport->installEventFilter(&count);
        constexpr int lines = 300;
        QElapsedTimer burst;
        burst.start();
        QVERIFY(on_worker([&] {
            for (int i = 0; i < lines; ++i) handler->log_debug("строка " + std::to_string(i));
        }));
        // Drawn in the end, with the last line in view...
        QTRY_VERIFY(handler->debug_text()->updatesEnabled());
        QTRY_VERIFY(count.paints > 0);
        const qint64 elapsed_ms = burst.elapsed();
        // The log ends with a line break, so the last block is empty and the last line is the one
        // before it. mid(11) cuts the stamp: "[09:05:03] " is 11 characters long.
        const QTextBlock last = handler->debug_text()->document()->lastBlock().previous();
        QCOMPARE(last.text().mid(11), QStringLiteral("строка 299"));
        QScrollBar* bar = handler->debug_text()->verticalScrollBar();
        QCOMPARE(bar->value(), bar->maximum());
        // ...but not once per line: at most once a redraw interval, however
        // slowly a loaded machine ran the burst.
        QVERIFY2(
            count.paints < lines / 10 || count.paints <= elapsed_ms / 16 + 2,
            qPrintable(QStringLiteral("%1 paints in %2 ms").arg(count.paints).arg(elapsed_ms)));
        // The limit by time grows with a slow run: 3200 ms would allow 202 paints. This one holds
        // whatever the time, at fewer than 150 paints for 300 lines.
        QVERIFY2(count.paints < lines / 2, qPrintable(QString::number(count.paints)));
    }

    void aBurstOfHandedOverLinesGoesInAtMostEvery16ms() {
        // An insertion lays the log out and scrolls it, whatever it inserts.
        auto handler = make_handler(4);
        int insertions = 0;
        // The document emits contentsChanged for an edit, so several lines put in together count
        // as one insertion.
        connect(handler->debug_text()->document(), &QTextDocument::contentsChanged,
                [&insertions] { ++insertions; });
        constexpr int lines = 300;
        QElapsedTimer burst;
        burst.start();
        QVERIFY(on_worker([&] {
            for (int i = 0; i < lines; ++i) handler->log_debug("строка " + std::to_string(i));
        }));
        // Time and count are taken together, before the log is read, so that nothing inserted
        // later is held against the measured time.
        const qint64 elapsed_ms = burst.elapsed();
        const int insertions_during_burst = insertions;
        const QStringList logged = log_messages(handler->debug_text());
        QCOMPARE(logged.size(), lines);
        QCOMPARE(logged.last(), QStringLiteral("строка 299"));
        // One insertion per 16 ms, and one more for the insertion that starts the first interval:
        // a burst of 160 ms may make 11.
        QVERIFY2(insertions_during_burst <= elapsed_ms / 16 + 1,
                 qPrintable(QStringLiteral("%1 insertions in %2 ms")
                                .arg(insertions_during_burst)
                                .arg(elapsed_ms)));
    }

    void theLogStaysOnScreenDuringABurst() {
        // What the window system shows, not what the log would draw now.
        auto handler = make_handler(4);
        QWidget* window = handler->debug_window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QPlainTextEdit* log = handler->debug_text();
        // The viewport's place in the window, so that text in the heading or on the buttons is not
        // taken for log text.
        const QRect area(log->viewport()->mapTo(window, QPoint(0, 0)), log->viewport()->size());
        const auto text_on_screen = [&] {
            // Grabs the pixels from the screen. Rendering the widget instead would draw it anew
            // and hide a moment in which the screen was blank.
            const QImage shot = window->screen()->grabWindow(window->winId()).toImage();
            return shows_text(shot, area, QColor(lexavo::app::solar::inputfg),
                              QColor(lexavo::app::solar::inputbg));
        };
        handler->log_debug("первая строка");
        // Text has to be on screen before the burst starts, or the first looks could find a blank
        // log that the burst did not cause.
        QTRY_VERIFY(text_on_screen());
        constexpr int lines = 2000;
        constexpr int lines_per_look = 10;
        int looks = 0, blank_looks = 0;
        QVERIFY(on_worker([&] {
            for (int i = 0; i < lines; ++i) {
                handler->log_debug("строка " + std::to_string(i) + " журнала поиска");
                if (i % lines_per_look != 0) continue;
                // Widgets and the screen may only be touched on the main thread. The looks fall
                // between the worker's lines, while the burst is still going on.
                lexavo::app::run_on_main_thread([&] {
                    ++looks;
                    if (!text_on_screen()) ++blank_looks;
                });
            }
        }));
        // Makes sure the looks took place, since no looks would also mean no blank ones: 2000
        // lines with a look at every tenth give 200.
        QCOMPARE(looks, lines / lines_per_look);
        QVERIFY2(
            blank_looks == 0,
            qPrintable(
                QStringLiteral("%1 of %2 screens showed no text").arg(blank_looks).arg(looks)));
        QTRY_VERIFY(text_on_screen());
    }

    void callbackQueuesLogsAndCountsEachOutcome() {
        struct Case {
            const char* why;
            std::shared_future<SearchResult> future;
            std::vector<std::string> queued;
            QStringList logged;
        };
        // One file of two is counted in each case, which gives 50.0% and stays short of the total,
        // so the results dialog must not open.
        const QString progress = QStringLiteral("Прогресс: 1/2 (50.0%)");
        // The queue gets the bare text, while the log puts a mark before it. A future that throws
        // is reported as "Error: " and the exception's message, and an exception without a message
        // leaves just the prefix. A file without a match leaves nothing in the queue but is still
        // counted.
        const Case cases[] = {
            {"a match: the path, behind the match prefix",
             finished(ResultLine::match("/d/a b.txt")),
             {"/d/a b.txt"},
             {QStringLiteral("  ✓ Найдено совпадение в: /d/a b.txt"), progress}},
            {"an error text never reads as a match",
             finished(ResultLine::error("Error reading /d/b.pdf: bad xref")),
             {"Error reading /d/b.pdf: bad xref"},
             {QStringLiteral("  ✗ Error reading /d/b.pdf: bad xref"), progress}},
            {"no match: nothing queued, only the progress line",
             finished(std::nullopt),
             {},
             {progress}},
            {"a failure with a message",
             failed(std::make_exception_ptr(std::runtime_error("disk gone"))),
             {"Error: disk gone"},
             {QStringLiteral("  ✗ Error: disk gone"), progress}},
            {"a failure with an empty message",
             failed(std::make_exception_ptr(std::runtime_error(""))),
             {"Error: "},
             {QStringLiteral("  ✗ Error: "), progress}},
            {"a failure that is no std::exception carries no message",
             failed(std::make_exception_ptr(42)),
             {"Error: "},
             {QStringLiteral("  ✗ Error: "), progress}},
        };
        for (const auto& c : cases) {
            // A new handler and queue for each case, so that lines and counts of the case before
            // cannot show up in this one.
            auto handler = make_handler(2);
            QVERIFY2(on_worker([&] { handler->callback(c.future); }), c.why);
            QCOMPARE(drain(*queue), c.queued);
            QCOMPARE(log_messages(handler->debug_text()), c.logged);
            QCOMPARE(handler->processed_files(), 1);
            QCOMPARE(lexavo::app::root()->progress_bar()->value(), 1);
            QVERIFY2(windows_titled(results_title).isEmpty(), c.why);
            // The cases share one main window, so each closes its progress window before the next
            // handler opens another.
            handler->debug_window()->close();
        }
    }

    void completionsLogTheOutcomeThenTheProgress() {
        // Five completions against a total of 6 keep the run unfinished, so the log can be read
        // with its window still open.
        auto handler = make_handler(6);
        QVERIFY(on_worker([&] {
            handler->callback(finished(ResultLine::match("/d/a.txt")));
            handler->callback(finished(ResultLine::error("Error reading /d/b.pdf: bad xref")));
            handler->callback(finished(std::nullopt));
            // The text given to doc_file_completed or ppt_file_completed is logged as it stands,
            // ahead of the progress line of the same file.
            handler->doc_file_completed(std::string("  - Совпадения не найдены в: /d/d.doc"));
            handler->ppt_file_completed(std::string("  ✓ Найдено совпадение в: /d/e.ppt"));
        }));
        QCOMPARE(log_messages(handler->debug_text()),
                 QStringList({QStringLiteral("  ✓ Найдено совпадение в: /d/a.txt"),
                              QStringLiteral("Прогресс: 1/6 (16.7%)"),
                              QStringLiteral("  ✗ Error reading /d/b.pdf: bad xref"),
                              QStringLiteral("Прогресс: 2/6 (33.3%)"),
                              QStringLiteral("Прогресс: 3/6 (50.0%)"),
                              QStringLiteral("  - Совпадения не найдены в: /d/d.doc"),
                              QStringLiteral("Прогресс: 4/6 (66.7%)"),
                              QStringLiteral("  ✓ Найдено совпадение в: /d/e.ppt"),
                              QStringLiteral("Прогресс: 5/6 (83.3%)")}));
        QCOMPARE(lexavo::app::root()->progress_bar()->value(), 5);
    }

    void anotherThreadsLineNeverComesBetweenAFilesLines() {
        // A file's outcome line, its bar step and its progress line go to
        // the main thread as one operation, so another thread's line can
        // come before or after them, never between.
        constexpr int files = 300;
        auto handler = make_handler(files + 1);
        QVERIFY(on_worker([&] {
            std::atomic<bool> counted = false;
            // Logs without a pause for as long as files are being counted, to give its lines every
            // chance to land between two lines of one file.
            std::thread other([&] {
                while (!counted) handler->log_debug("другой поток");
            });
            for (int i = 0; i < files; ++i) {
                const std::string path = "/d/" + std::to_string(i) + ".txt";
                // Takes turns between the two ways to complete a file, since both have to keep
                // their lines together.
                if (i % 2 == 0) {
                    handler->callback(finished(ResultLine::match(path)));
                } else {
                    handler->doc_file_completed("  ✓ Найдено совпадение в: " + path);
                }
            }
            // Has to come before the join: the other thread runs until it sees this flag, and the
            // join would otherwise wait forever.
            counted = true;
            other.join();
        }));
        const QStringList log = log_messages(handler->debug_text());
        int outcomes = 0;
        for (int k = 0; k < log.size(); ++k) {
            if (!log[k].startsWith(QStringLiteral("  ✓ "))) continue;
            ++outcomes;
            // The size is checked before log[k + 1] is read. value(k + 1) in the message gives an
            // empty string past the end, so an outcome on the last line is reported as a failure
            // and not read out of range.
            QVERIFY2(k + 1 < log.size() && log[k + 1].startsWith(QStringLiteral("Прогресс: ")),
                     qPrintable(log[k] + QStringLiteral(" is followed by ") + log.value(k + 1)));
        }
        // Without this, a log with no outcome lines at all would pass the loop above.
        QCOMPARE(outcomes, files);
    }

    void aBurstOfCountsRedrawsTheMainWindowAtMostEvery16ms() {
        constexpr int files = 1000;
        // One more than will be counted, so that the end of the run, with its dialog, does not mix
        // into the measurement.
        auto handler = make_handler(files + 1);
        lexavo::app::ProgressBar* bar = lexavo::app::root()->progress_bar();
        PaintCount count;
        bar->installEventFilter(&count);
        QElapsedTimer burst;
        burst.start();
        QVERIFY(on_worker([&] {
            for (int i = 0; i < files; ++i) handler->doc_file_completed();
        }));
        const qint64 elapsed_ms = burst.elapsed();
        // Read right after the burst, so the final redraw waited for below is not counted against
        // the time measured.
        const int paints_during_burst = count.paints;
        QCOMPARE(bar->value(), files);
        // The last count is drawn in the end.
        QTRY_VERIFY(count.paints > 0);
        QVERIFY2(
            paints_during_burst <= elapsed_ms / 16 + 1,
            qPrintable(
                QStringLiteral("%1 redraws in %2 ms").arg(paints_during_burst).arg(elapsed_ms)));
    }

    void countingSetsTheBarAndLogsTheProgressLine() {
        // Sixteenths put a tie on the last digit: 1/16 is exactly 6.25% and 3/16 exactly 18.75%.
        // They must come out as 6.2 and 18.8, rounded to the even digit, so a change to plain
        // rounding up would show here.
        auto handler = make_handler(16);
        QVERIFY(on_worker([&] {
            handler->doc_file_completed();
            handler->doc_file_completed();
            handler->ppt_file_completed();
        }));
        QCOMPARE(lexavo::app::root()->progress_bar()->value(), 3);
        QCOMPARE(log_messages(handler->debug_text()),
                 QStringList({QStringLiteral("Прогресс: 1/16 (6.2%)"),
                              QStringLiteral("Прогресс: 2/16 (12.5%)"),
                              QStringLiteral("Прогресс: 3/16 (18.8%)")}));
        QVERIFY(windows_titled(results_title).isEmpty());
    }

    void lastCountLogsFullProgressThenOpensTheDialog() {
        auto handler = make_handler(8);
        // The program closes the progress window once the last file is counted, and the log would
        // be gone before it could be read. The filter ends with this object at the end of the
        // test, so cleanup can close the window.
        RefuseClose keep_open;
        handler->debug_window()->installEventFilter(&keep_open);
        QVERIFY(on_worker([&] {
            for (int i = 0; i < 7; ++i) handler->ppt_file_completed();
            // Seven of eight files are counted at this point, so a dialog here would have opened
            // too early.
            QCOMPARE(windows_titled(results_title).size(), 0);
            handler->ppt_file_completed();
        }));
        QCOMPARE(lexavo::app::root()->progress_bar()->value(), 8);
        const QStringList log = log_messages(handler->debug_text());
        QCOMPARE(log.size(), 8);
        QCOMPARE(log[2], QStringLiteral("Прогресс: 3/8 (37.5%)"));
        QCOMPARE(log[7], QStringLiteral("Прогресс: 8/8 (100.0%)"));
        QCOMPARE(windows_titled(results_title).size(), 1);
    }

    void exactlyOneDialogWhenManyThreadsCountTheLastFiles() {
        constexpr int threads = 24;
        for (int round = 0; round < 5; ++round) {
            auto handler = make_handler(threads);
            QVERIFY(on_worker([&] {
                // Holds each thread until all 24 have arrived, so that they count at nearly the
                // same moment and compete for being the last.
                std::latch start(threads);
                std::vector<std::thread> pool;
                for (int t = 0; t < threads; ++t) {
                    pool.emplace_back([&] {
                        start.arrive_and_wait();
                        handler->callback(finished(std::nullopt));
                    });
                }
                for (auto& t : pool) t.join();
            }));
            // Lets pending events run, so that a second dialog still waiting to open would be seen
            // by the count below.
            QTest::qWait(1);
            QCOMPARE(handler->processed_files(), threads);
            QCOMPARE(windows_titled(results_title).size(), 1);
            for (QWidget* w : windows_titled(results_title)) w->close();
            // The next round expects exactly one dialog, so those of this round have to be gone
            // first.
            QTRY_COMPARE(windows_titled(results_title).size(), 0);
        }
    }

    void runWithoutFilesNeverOpensTheDialog() {
        // The count equals the total of 0 from the start, yet the dialog must stay closed, because
        // it is a completed file that opens it and none comes.
        auto handler = make_handler(0);
        QVERIFY(on_worker([&] { handler->log_debug("Всего найдено файлов: 0"); }));
        // Gives a dialog opened late the time to appear before its absence is checked.
        QTest::qWait(50);
        QCOMPARE(handler->processed_files(), 0);
        QCOMPARE(windows_titled(results_title).size(), 0);
        QCOMPARE(windows_titled(progress_title).size(), 1);
        QCOMPARE(log_messages(handler->debug_text()),
                 QStringList{QStringLiteral("Всего найдено файлов: 0")});
    }

    void progressWindowClosedByTheUserBeforeTheEnd() {
        auto handler = make_handler(3);
        QVERIFY(on_worker([&] { handler->callback(finished(ResultLine::match("/d/1.txt"))); }));
        QTest::mouseClick(handler->debug_window()->findChild<QPushButton*>("close_button"),
                          Qt::LeftButton);
        // debug_window() turns null once the window is gone, which may take a turn of the event
        // loop after the click.
        QTRY_VERIFY(handler->debug_window() == nullptr);
        QCOMPARE(windows_titled(progress_title).size(), 0);
        QVERIFY(on_worker([&] {
            // There is no log left to take this line. Logging must still return normally, and the
            // calls after it must go on queueing and counting.
            handler->log_debug("verloren");
            handler->callback(finished(ResultLine::match("/d/2.txt")));
            QCOMPARE(lexavo::app::root()->progress_bar()->value(), 2);
            handler->callback(finished(std::nullopt));
        }));
        QCOMPARE(lexavo::app::root()->progress_bar()->value(), 3);
        // Both matches reach the queue, the one before the window was closed and the one after it.
        QCOMPARE(drain(*queue), (std::vector<std::string>{"/d/1.txt", "/d/2.txt"}));
        // Never reopened; the dialog opens all the same.
        QCOMPARE(windows_titled(progress_title).size(), 0);
        QCOMPARE(windows_titled(results_title).size(), 1);
    }

    void clearButtonTakesTheLinesNotYetShownWithTheRest() {
        auto handler = make_handler(5);
        QVERIFY(on_worker([&] {
            handler->log_debug("eins");
            handler->log_debug("zwei");
            // The click comes while the first two lines may still be waiting to be put into the
            // log. If clearing emptied only the text already shown, they would turn up after it.
            lexavo::app::run_on_main_thread([&] {
                QTest::mouseClick(handler->debug_window()->findChild<QPushButton*>("clear_button"),
                                  Qt::LeftButton);
            });
            handler->log_debug("drei");
        }));
        QCOMPARE(log_messages(handler->debug_text()), QStringList{QStringLiteral("drei")});
    }

    void clearButtonEmptiesTheLog() {
        auto handler = make_handler(5);
        // A fixed time makes the stamp predictable, so the whole text can be compared below.
        handler->set_clock([] { return at(10, 0, 0); });
        handler->log_debug("eins");
        handler->log_debug("zwei");
        QTest::mouseClick(handler->debug_window()->findChild<QPushButton*>("clear_button"),
                          Qt::LeftButton);
        QCOMPARE(handler->debug_text()->toPlainText(), QString());
        // The log has to go on working after it was cleared, with the new line at its very start.
        QVERIFY(on_worker([&] { handler->log_debug("drei"); }));
        QCOMPARE(handler->debug_text()->toPlainText(), QStringLiteral("[10:00:00] drei\n"));
        QCOMPARE(windows_titled(progress_title).size(), 1);
    }

    void rightClickInTheLogOpensOneMenu() {
        auto handler = make_handler(5);
        QWidget* viewport = handler->debug_text()->viewport();
        // Both press and release are sent, because some platforms open a context menu on the press
        // and others on the release. Either way there must be exactly one.
        QTest::mousePress(viewport, Qt::RightButton, {}, QPoint(20, 20));
        QTest::mouseRelease(viewport, Qt::RightButton, {}, QPoint(20, 20));
        QTRY_COMPARE(open_menus().size(), 1);
        QCOMPARE(open_menus()[0]->actions().size(), 2);
    }
};

LEXAVO_HANDLER_TEST_MAIN(ResultHandlerTest)
#include "result_handler_test.moc"
