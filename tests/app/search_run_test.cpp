// SPDX-License-Identifier: AGPL-3.0-or-later
// Tests of a whole search run through the real main window: the search
// button, the input check, the walk, the progress log of the run, the result
// area, the progress bar and the results dialog.

#include "search_run.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../engine/ooxml_fixture.h"
#include "../engine/test_util.h"
#include "handler_test_util.h"
#include "lexavo/com_apartment.h"
#include "lexavo/legacy.h"
#include "lexavo/result_map.h"
#include "lexavo/search.h"
#include "main_window.h"
#include "progress_bar.h"
#include "result_queue.h"
#include "run_threads.h"
#include "stderr_capture.h"

using namespace lexavo::testing;
namespace app = lexavo::app;

namespace {

// Types a folder and words into the main window, clicks its search button and compares what
// appears on screen with results obtained by calling the engine directly. Each test gets a new
// window and a new LogRecorder in init(), and cleanup() joins the worker threads before the
// windows are closed. Progress windows may close by themselves, so log checks read the recorder's
// copies and not the widgets. Work finishes on other threads and result lines are moved by a
// poller, so checks wait with QTRY macros while events are served, and compare sorted lists where
// the order of files is not fixed. Two tests leave the window's button out and drive the result
// poller with a queue and an end flag of their own.
const QString progress_title = QStringLiteral("Прогресс поиска - Lexavo");
const QString results_title = QStringLiteral("Результаты поиска - Lexavo");
const QString sep(50, QLatin1Char('='));

// Keeps a copy of every progress log of the process as it grows, so that a
// log can still be read after its window has closed.
class LogRecorder : public QObject {
public:
    // A filter on the application object sees events for every widget of the GUI thread, so logs
    // are found without a pointer to their window. The recorder must exist before a progress
    // window is shown.
    LogRecorder() { qApp->installEventFilter(this); }
    ~LogRecorder() override { qApp->removeEventFilter(this); }

    // The progress logs opened so far, oldest first, without time stamps.
    std::vector<QStringList> logs() const {
        std::vector<QStringList> out;
        for (const auto& text : texts_) {
            QStringList messages;
            for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                // The first 11 characters of each line are dropped as its time stamp; a line
                // shorter than that would become an empty string.
                messages.append(line.mid(11));
            }
            out.push_back(messages);
        }
        return out;
    }
    // Called once, when the next progress window is shown.
    std::function<void()> on_next_show;

protected:
    // Recognises a log by its object name and widget type at its first show event. The "recorded"
    // property keeps a log that is hidden and shown again from getting a second entry.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->objectName() == QLatin1String("debug_text")) {
            auto* text = qobject_cast<QPlainTextEdit*>(watched);
            if (text != nullptr && !watched->property("recorded").toBool()) {
                watched->setProperty("recorded", true);
                // The slot is remembered by index, not by reference: a later log may make the
                // vector reallocate, while an index stays valid because entries are only appended.
                const std::size_t index = texts_.size();
                // Text written before the window was shown is copied here, since contentsChanged
                // reports only later changes.
                texts_.emplace_back(text->toPlainText());
                // The hook is emptied before it is called, so a progress window opened as a result
                // of it does not trigger it again.
                if (on_next_show) std::exchange(on_next_show, {})();
                // With the recorder as context object, Qt drops the connection when the recorder
                // is destroyed, so a log that outlives it does not write into a dead texts_.
                connect(text->document(), &QTextDocument::contentsChanged, this,
                        [this, text, index] { texts_[index] = text->toPlainText(); });
            }
        }
        // False lets the event go on to the widget; the recorder only watches.
        return false;
    }

private:
    std::vector<QString> texts_;
};

// Empty parts are skipped, so the line break that ends the last result does not count as a line of
// its own.
QStringList result_lines() {
    return app::root()->text_results()->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString q(const std::string& s) { return QString::fromStdString(s); }

// mouseClick delivers press and release before it returns, so whatever the click handler does
// directly is finished when this function ends. Tests rely on that when they check the state right
// after a press.
void press_search(const QString& directory, const QString& words) {
    app::root()->entry_directory()->setText(directory);
    app::root()->entry_search_string()->setText(words);
    auto* button = app::root()->findChild<QPushButton*>(QStringLiteral("button_search"));
    QTest::mouseClick(button, Qt::LeftButton);
}

// Serves events until every run's worker thread has ended.
bool wait_for_runs() {
    // Joining blocks, so it is handed to another thread while this one keeps serving the events.
    return on_worker([] { app::join_run_threads(); });
}

// What the engine itself answers for a file, with a map of its own.
lexavo::SearchResult engine_result(const std::string& path, const std::string& search_string) {
    // The returned value is empty when the file has no match, and otherwise holds either an error
    // or a match; for a match its text is the file's path.
    lexavo::ResultMap scratch;
    if (path.ends_with(".doc") || path.ends_with(".ppt")) {
        // The apartment is a local, so it lasts until the search call below has returned.
        const lexavo::ComApartment apartment;
        lexavo::LegacyOptions options;
        options.map = &scratch;
        // Waits requested by the legacy search return at once, so computing the expected value
        // costs no delay.
        options.sleep = [](std::chrono::milliseconds) {};
        return path.ends_with(".doc") ? lexavo::search_doc_file(path, search_string, options)
                                      : lexavo::search_ppt_file(path, search_string, options);
    }
    return lexavo::search_string_in_file(path, search_string, scratch);
}

// The paths a results dialog lists, in its order.
QStringList listed_paths(QWidget* dialog) {
    auto* listing = dialog->findChild<QTextEdit*>(QStringLiteral("text_widget"));
    if (listing == nullptr) return {};
    QStringList paths;
    for (const QString& line : listing->toPlainText().split(QLatin1Char('\n'))) {
        // The page emoji lies outside the basic plane and takes two UTF-16 units; with the blank
        // that makes a prefix of 3, hence mid(3).
        if (line.startsWith(QStringLiteral("📄 "))) paths.append(line.mid(3));
    }
    return paths;
}

// "Прогресс: n/total (p%)" as the handler writes it.
QString progress(int n, int total) {
    return QStringLiteral("Прогресс: %1/%2 (%3%)")
        .arg(n)
        .arg(total)
        .arg(100.0 * n / total, 0, 'f', 1);
}

}  // namespace

// Qt Test calls init() and cleanup() around each test function and again for each data row, so no
// row sees the windows or warnings of the one before.
class SearchRunTest : public QObject {
    Q_OBJECT

private:
    // Title and message of each input warning, in the order they were given.
    std::vector<std::pair<QString, QString>> warnings_;
    std::unique_ptr<LogRecorder> recorder_;

private slots:
    void init() {
        warnings_.clear();
        // The handler captures this test object, so cleanup() replaces it with an empty one.
        app::set_input_warning([this](const QString& title, const QString& message) {
            warnings_.emplace_back(title, message);
        });
        // Created before the main window, so that even the first progress log of a test is seen
        // when it opens.
        recorder_ = std::make_unique<LogRecorder>();
        QVERIFY(open_main_window());
    }

    void cleanup() {
        // Runs are joined first, while the windows they report to still exist; closing the windows
        // earlier would pull them away from a running search.
        QVERIFY(wait_for_runs());
        recorder_.reset();
        close_all_windows();
        app::set_input_warning({});
    }

    void wholeRunOverEveryFormat() {
        TempDir dir;
        const std::string root = dir.path().string();
        // Every supported ending, two files that are passed over, and the
        // legacy files in a subfolder.
        const std::vector<std::string> ordinary = {
            dir.write("a.txt", "Первая строка\nнайти Иголку здесь\n"),
            dir.write("b.csv", "name;value\nnothing;1\n"),
            dir.write("c.html", "<html><body><p>иголку в стоге</p></body></html>"),
            dir.write("d.docx", docx_package("<w:p><w:r><w:t>иголку нашли</w:t></w:r></w:p>")),
            dir.write("e.xlsx", "not a workbook"),
            dir.write("f.xls", "not a workbook either"),
            dir.write("g.pptx", pptx_package({slide_xml(text_shape(text_paragraph("Иголку!")))})),
            dir.write("h.pdf", "%PDF-1.4 cut short"),
        };
        const std::string doc = dir.write("sub/i.doc", "legacy");
        const std::string ppt = dir.write("sub/j.ppt", "legacy");
        // Neither the upper-case ending nor the name without a dot is counted: the log below must
        // report 10 files, although 12 are written.
        dir.write("k.PDF", "иголку");
        dir.write("notes_txt", "иголку");

        // The words are padded and in capitals while the engine is asked for "иголку" below, so
        // the results agree only if the run trims and lowers them.
        press_search(q(root), QStringLiteral("  ИГОЛКУ "));
        QTRY_COMPARE_WITH_TIMEOUT(windows_titled(results_title).size(), 1, 20000);
        QVERIFY(wait_for_runs());

        std::vector<lexavo::SearchResult> expected;
        for (const auto& path : ordinary) expected.push_back(engine_result(path, "иголку"));
        const lexavo::SearchResult doc_result = engine_result(doc, "иголку");
        const lexavo::SearchResult ppt_result = engine_result(ppt, "иголку");
        // Both legacy files hold plain text, so an error is expected from each. This also
        // guarantees that the results may be dereferenced further down.
        QVERIFY(doc_result && doc_result->is_error());
        QVERIFY(ppt_result && ppt_result->is_error());

        // The result area: every ordinary outcome in some order, then the
        // legacy ones in order, each on a line of its own.
        QStringList pool_lines;
        QStringList outcome_lines;
        int matches = 0;
        for (const auto& r : expected) {
            // A file without a match, such as b.csv, leaves no line in the result area or the log,
            // but it still counts towards the progress.
            if (!r) continue;
            pool_lines.append(q(r->text));
            outcome_lines.append(r->is_error() ? "  ✗ " + q(r->text)
                                               : "  ✓ Найдено совпадение в: " + q(r->text));
            if (!r->is_error()) ++matches;
        }
        // The four are a.txt, c.html, d.docx and g.pptx. A fixed number keeps the test from
        // passing when the engine finds nothing and both sides are equally empty.
        QCOMPARE(matches, 4);
        // The poller may still hold lines back after the worker has ended, so the size is waited
        // for. The 2 stands for the .doc and .ppt lines.
        QTRY_COMPARE(result_lines().size(), pool_lines.size() + 2);
        QStringList got = result_lines();
        QCOMPARE(got.mid(pool_lines.size()),
                 (QStringList{q(doc_result->text), q(ppt_result->text)}));
        // Pool threads finish in no fixed order, so this part is compared sorted; the two legacy
        // lines after it were compared in place.
        QStringList got_pool = got.mid(0, pool_lines.size());
        got_pool.sort();
        pool_lines.sort();
        QCOMPARE(got_pool, pool_lines);

        // The progress log.
        const auto logs = recorder_->logs();
        QCOMPARE(logs.size(), std::size_t{1});
        const QStringList& log = logs[0];
        const QStringList head = {
            "Всего найдено файлов: 10",
            "Файлы .doc старого формата: 1",
            "Файлы .ppt старого формата: 1",
            "Другие файлы: 8",
            "Список файлов .doc старого формата:",
            "  - " + q(doc),
            "Список файлов .ppt старого формата:",
            "  - " + q(ppt),
            "Запуск задачи поиска...",
            sep,
            "Обработка 8 файлов (не включая файлы .doc и .ppt) с помощью многопоточности...",
            "Запуск многопоточной обработки...",
        };
        QCOMPARE(log.mid(0, head.size()), head);
        const int pool_end = static_cast<int>(log.indexOf("Многопоточная обработка завершена."));
        // indexOf gives -1 for a missing line, which would turn the slices below into nonsense.
        QVERIFY(pool_end > 0);
        QStringList pool_log = log.mid(head.size(), pool_end - head.size());
        QStringList want_pool_log = outcome_lines;
        // The pool's counts run from 1 to 8 but are measured against all 10 files, so they end at
        // "8/10 (80.0%)"; the two legacy files carry on with 9 and 10.
        for (int n = 1; n <= 8; ++n) want_pool_log.append(progress(n, 10));
        pool_log.sort();
        want_pool_log.sort();
        QCOMPARE(pool_log, want_pool_log);
        // The last file is a legacy file: its count closes the window, so the
        // closing lines never appear.
        const QStringList tail = {
            "Многопоточная обработка завершена.",
            sep,
            "Обработка 1 файлов .doc старого формата в однопоточном режиме...",
            "Запуск однопоточной обработки .doc...",
            "Обработка файла .doc старого формата 1/1: " + q(doc),
            "  ✗ " + q(doc_result->text),
            progress(9, 10),
            "Однопоточная обработка .doc завершена.",
            sep,
            "Обработка 1 файлов .ppt старого формата в однопоточном режиме...",
            "Запуск однопоточной обработки .ppt...",
            "Обработка файла .ppt старого формата 1/1: " + q(ppt),
            "  ✗ " + q(ppt_result->text),
            progress(10, 10),
        };
        QCOMPARE(log.mid(pool_end), tail);
        QVERIFY(windows_titled(progress_title).isEmpty());

        QCOMPARE(app::root()->progress_bar()->maximum(), 10);
        QCOMPARE(app::root()->progress_bar()->value(), 10);

        // The dialog lists every match.
        QStringList listed = listed_paths(windows_titled(results_title)[0]);
        QStringList matched;
        // Errors are shown in the result area but are not listed in the dialog.
        for (const auto& r : expected) {
            if (r && !r->is_error()) matched.append(q(r->text));
        }
        listed.sort();
        matched.sort();
        QCOMPARE(listed, matched);
    }

    void inputWarnings_data() {
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QString>("words");
        QTest::addColumn<bool>("warned");
        QTest::newRow("empty folder text") << QString() << QStringLiteral("needle") << true;
        // U+3000 is the ideographic space, so the blank check has to cover more than ASCII blanks.
        QTest::newRow("blank search words")
            << QStringLiteral("/tmp") << QStringLiteral(" \t\u3000 ") << true;
        QTest::newRow("both empty") << QString() << QString() << true;
        // The folder text is not trimmed before the check: three blanks count as filled in, and a
        // run starts.
        QTest::newRow("a folder text of blanks passes")
            << QStringLiteral("   ") << QStringLiteral("needle") << false;
    }

    void inputWarnings() {
        QFETCH(QString, directory);
        QFETCH(QString, words);
        QFETCH(bool, warned);
        // Planted so that the check after the press proves the area is cleared, even when the
        // input is refused and no run starts.
        app::root()->text_results()->setPlainText(QStringLiteral("line of an earlier run\n"));

        press_search(directory, words);

        QCOMPARE(app::root()->text_results()->toPlainText(), QString());
        if (warned) {
            QCOMPARE(warnings_.size(), std::size_t{1});
            QCOMPARE(warnings_[0].first, QStringLiteral("Ошибка ввода"));
            QCOMPARE(warnings_[0].second,
                     QStringLiteral("Пожалуйста, укажите как справочные, так и поисковые слова."));
            QVERIFY(recorder_->logs().empty());
        } else {
            QVERIFY(warnings_.empty());
            // No waiting is needed here: the progress window is opened within the click itself.
            QCOMPARE(recorder_->logs().size(), std::size_t{1});
        }
    }

    void searchStringTrimmedAndLowered() {
        TempDir dir;
        // Differs from one.txt in the two blanks between the words. Blanks inside the search words
        // must be kept, so only this file may match.
        const std::string two_blanks = dir.write("two.txt", "… два  слова …");
        dir.write("one.txt", "два слова");
        const std::string sigma = dir.write("sigma.txt", "ο δρόμος");
        // The ends carry the control separators U+001C and U+001F, a no-break space and an em
        // space, all of which have to be trimmed.
        press_search(q(dir.path().string()), QStringLiteral("\u001c \u00a0Два  СЛОВА\u2003\u001f"));
        QTRY_COMPARE_WITH_TIMEOUT(windows_titled(results_title).size(), 1, 20000);
        QTRY_COMPARE(result_lines(), QStringList{q(two_blanks)});
        QVERIFY(wait_for_runs());
        // Without this, the wait for one results dialog after the second press would already be
        // met by the first run's dialog.
        for (QWidget* w : windows_titled(results_title)) w->close();

        // A capital sigma at the end of a word lowers to the final sigma.
        press_search(q(dir.path().string()), QStringLiteral("ΔΡΌΜΟΣ"));
        QTRY_COMPARE_WITH_TIMEOUT(windows_titled(results_title).size(), 1, 20000);
        QTRY_COMPARE(result_lines(), QStringList{q(sigma)});
    }

    void missingFolder() {
        TempDir dir;
        // A folder that does not exist is not a failure: the run goes through with zero files and
        // logs its closing lines.
        press_search(q(dir.path().string() + "/missing"), QStringLiteral("needle"));
        QVERIFY(wait_for_runs());
        // The checks below are mostly for things that must not appear, so events are served a
        // little longer to give them the chance.
        QTest::qWait(150);
        QCOMPARE(recorder_->logs().size(), std::size_t{1});
        QCOMPARE(recorder_->logs()[0],
                 (QStringList{"Всего найдено файлов: 0", "Файлы .doc старого формата: 0",
                              "Файлы .ppt старого формата: 0", "Другие файлы: 0",
                              "Запуск задачи поиска...", sep,
                              "Нет файлов для обработки, кроме файлов .doc и .ppt.",
                              "Нет файлов .doc для обработки.", "Нет файлов .ppt для обработки.",
                              sep, "Задача поиска выполнена.", sep}));
        QVERIFY(windows_titled(results_title).isEmpty());
        // With no files there is no last count, and it is that count which closes the window in
        // other runs.
        QCOMPARE(windows_titled(progress_title).size(), 1);  // stays open
        QCOMPARE(app::root()->progress_bar()->value(), 0);
        QVERIFY(warnings_.empty());
        QCOMPARE(app::root()->text_results()->toPlainText(), QString());
    }

    void runWhoseLastFileIsLegacy() {
        TempDir dir;
        const std::string txt = dir.write("a.txt", "needle");
        const std::string doc1 = dir.write("b.doc", "x");
        const std::string doc2 = dir.write("c.doc", "x");
        press_search(q(dir.path().string()), QStringLiteral("needle"));
        QTRY_COMPARE_WITH_TIMEOUT(windows_titled(results_title).size(), 1, 20000);
        QVERIFY(wait_for_runs());
        const QStringList log = recorder_->logs().at(0);
        QCOMPARE(log.last(), progress(3, 3));
        // The last .doc brings the count to 3/3 and closes the window before this line is logged.
        // In wholeRunOverEveryFormat a .ppt still follows, so there the line does appear.
        QVERIFY(!log.contains("Однопоточная обработка .doc завершена."));
        // The two entries just before the final count, with the size taken from the end because
        // the pool's part comes earlier.
        QCOMPARE(log.mid(log.size() - 3, 2),
                 (QStringList{"Обработка файла .doc старого формата 2/2: " + q(doc2),
                              "  ✗ " + q(engine_result(doc2, "needle")->text)}));
        QTRY_COMPARE(result_lines(), (QStringList{q(txt), q(engine_result(doc1, "needle")->text),
                                                  q(engine_result(doc2, "needle")->text)}));
    }

    void twoOverlappingRuns() {
        TempDir first;
        TempDir second;
        QStringList first_files;
        for (int i = 0; i < 40; ++i) {
            first_files.append(q(first.write("f" + std::to_string(i) + ".txt", "needle")));
        }
        const QString second_file = q(second.write("s.txt", "a needle"));
        // The second press comes while the first run logs its counts: it runs
        // a whole start_search of its own in the middle of the first one.
        recorder_->on_next_show = [&] {
            // The zero timer puts the press off until events are next served, instead of clicking
            // inside the show event. The captured locals stay alive because the test waits for
            // both dialogs before it returns.
            QTimer::singleShot(0, app::root(),
                               [&] { press_search(q(second.path().string()), "needle"); });
        };
        press_search(q(first.path().string()), QStringLiteral("needle"));
        QTRY_COMPARE_WITH_TIMEOUT(windows_titled(results_title).size(), 2, 20000);
        QVERIFY(wait_for_runs());

        const auto logs = recorder_->logs();
        QCOMPARE(logs.size(), std::size_t{2});
        // Logs are stored in the order their windows were shown, so index 0 is the first run even
        // though the second starts in the middle of it.
        QCOMPARE(logs[0].first(), QStringLiteral("Всего найдено файлов: 40"));
        QVERIFY(logs[0].contains(progress(40, 40)));
        QCOMPARE(logs[1].first(), QStringLiteral("Всего найдено файлов: 1"));
        QCOMPARE(logs[1].last(), progress(1, 1));
        // Both runs' lines reach the shared result area.
        QStringList want = first_files;
        want.append(second_file);
        want.sort();
        // 40 lines of the first run and 1 of the second make 41. They may be mixed, so both sides
        // are sorted before they are compared.
        QTRY_COMPARE(result_lines().size(), want.size());
        QStringList got = result_lines();
        got.sort();
        QCOMPARE(got, want);

        // Each dialog lists its own run's matches, and only those.
        std::vector<QStringList> listings;
        for (QWidget* dialog : windows_titled(results_title)) {
            QStringList paths = listed_paths(dialog);
            paths.sort();
            listings.push_back(paths);
        }
        // The order of the open dialogs is not relied on: sorted by length, the list of 1 path
        // comes before the list of 40.
        std::sort(listings.begin(), listings.end(),
                  [](const QStringList& a, const QStringList& b) { return a.size() < b.size(); });
        first_files.sort();
        QCOMPARE(listings.at(0), QStringList{second_file});
        QCOMPARE(listings.at(1), first_files);
    }

    void pollerMovesLinesInOrder() {
        app::root()->text_results()->setPlainText(QStringLiteral("earlier\n"));
        auto queue = std::make_shared<lexavo::ResultQueue>();
        // The run's end flag, shared with the poller; a real run's worker is played by the test
        // here.
        auto ended = std::make_shared<std::atomic<bool>>(false);
        queue->put("one");
        queue->put("two");
        app::start_result_poller(queue, ended);
        QCOMPARE(result_lines(), (QStringList{"earlier", "one", "two"}));  // the first call drains

        // Lines put between two calls appear at the next one, in order.
        std::thread producer([&] {
            for (int i = 0; i < 50; ++i) queue->put("line " + std::to_string(i));
        });
        // Joining serves no events, so all 50 lines are queued before the poller gets its next
        // turn.
        producer.join();
        // 3 lines from before plus 50 new ones make 53, and line i is then found at index 3 + i.
        QTRY_COMPARE(result_lines().size(), 53);
        for (int i = 0; i < 50; ++i)
            QCOMPARE(result_lines()[3 + i], QStringLiteral("line %1").arg(i));

        // The last line of a run, put just before its end, still arrives; then
        // the poller stops.
        queue->put("last");
        // Set after the put: a poller that sees the flag can then count on the last line being in
        // the queue already.
        ended->store(true);
        QTRY_COMPARE(result_lines().last(), QStringLiteral("last"));
        queue->put("after the end");
        // Gives a poller that had failed to stop the time to move the extra line, which the next
        // check would notice.
        QTest::qWait(350);
        QCOMPARE(result_lines().last(), QStringLiteral("last"));
    }

    // The worker's last line and its end can come between a call's drain and
    // the call's decision to stop: that call must not be the last.
    void pollerKeepsTheLineThatCameWithTheEnd() {
        auto queue = std::make_shared<lexavo::ResultQueue>();
        auto ended = std::make_shared<std::atomic<bool>>(false);
        int calls = 0;
        // The third argument is called in each poller call after its drain. The first call drains
        // an empty queue, and then the line and the end arrive together.
        app::start_result_poller(queue, ended, [&] {
            if (++calls > 1) return;
            queue->put("last");
            ended->store(true);
        });
        QTRY_COMPARE(result_lines(), QStringList{QStringLiteral("last")});
        // The second call fetches the line and, as the flag was already set, is the last; a count
        // of 1 would mean the line was lost.
        QCOMPARE(calls, 2);
    }

    // The run's worker thread is kept for the end of the process, which
    // waits for it, and not left to run on its own.
    void workerThreadIsJoinedAtTheEnd() {
        TempDir dir;
        dir.write("a.txt", "needle");
        // Starts at zero because cleanup() of the test before has joined its threads.
        QCOMPARE(app::run_threads_to_join(), std::size_t{0});
        press_search(q(dir.path().string()), QStringLiteral("needle"));
        // The thread is registered by the time the click returns, and it is counted until it is
        // joined, even if its work is already done.
        QCOMPARE(app::run_threads_to_join(), std::size_t{1});
        QVERIFY(wait_for_runs());
        QCOMPARE(app::run_threads_to_join(), std::size_t{0});
    }

    void failureInsideStartSearchEndsIt() {
        TempDir dir;
        dir.write("a.txt", "needle");
        // Standard error goes to a temporary file from here until text() is called, which puts the
        // old stream back before reading. The press that fails must therefore lie between the two.
        StderrCapture capture;
        // A folder text far longer than any path: the walk fails.
        press_search(q("/" + std::string(5000, 'a')), QStringLiteral("needle"));
        const QString report = capture.text();
        QVERIFY2(report.contains(QStringLiteral("lexavo: search button:")), qPrintable(report));
        // The walk comes before the progress window is opened, so a failure there leaves no window
        // behind.
        QVERIFY(recorder_->logs().empty());  // no progress window opened

        // The window stays usable.
        press_search(q(dir.path().string()), QStringLiteral("needle"));
        QTRY_COMPARE_WITH_TIMEOUT(windows_titled(results_title).size(), 1, 20000);
    }
};

LEXAVO_HANDLER_TEST_MAIN(SearchRunTest)
#include "search_run_test.moc"
