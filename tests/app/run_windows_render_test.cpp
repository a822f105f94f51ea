// SPDX-License-Identifier: AGPL-3.0-or-later
// What the run's windows put on screen: a progress window in the middle of a
// run and a results dialog with a few entries, drawn by the toolkit, so that
// the theme's style sheet cannot hide the colours the windows ask for. With
// LEXAVO_SCREENSHOT_DIR set (scripts/screenshot_run.sh) it also saves the
// screen at both moments.

#include <QImage>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextEdit>
#include <memory>

#include "handler_test_util.h"
#include "lexavo/result_map.h"
#include "main_window.h"
#include "result_handler.h"
#include "result_queue.h"

using namespace lexavo::testing;
using lexavo::ResultLine;
using lexavo::app::ResultHandler;

namespace {

// Takes a run of ten files through four mixed results and then to its end, and looks for the
// windows' colours in images of them. Colours are matched exactly, without regard to alpha, so
// blended glyph edges do not count and one solid pixel is enough. Worker threads report the files,
// while the main thread grabs the images between those steps.
int pixels_of(const QImage& image, const QColor& colour) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).rgb() == colour.rgb()) ++count;
        }
    }
    return count;
}

void save_screen(const char* name) {
    const QByteArray dir = qgetenv("LEXAVO_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    // Gives the screen time to show the latest drawing before it is captured.
    QTest::qWait(500);
    const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
    // A failure here marks the test as failed but returns only from this helper, so the caller
    // carries on with its checks.
    QVERIFY(screen.save(QString::fromLocal8Bit(dir) + '/' + name));
}

}  // namespace

class RunWindowsRenderTest : public QObject {
    Q_OBJECT

private slots:
    void progressWindowMidRunThenResultsDialog() {
        lexavo::ResultMap map;
        QVERIFY(open_main_window());
        // The bar is set up by hand to match the handler's total of 10, so that its value can be
        // read as the number of files done.
        lexavo::app::root()->progress_bar()->set_maximum(10);
        lexavo::app::root()->progress_bar()->set_value(0);
        auto handler = std::make_shared<ResultHandler>(std::make_shared<lexavo::ResultQueue>(),
                                                       lexavo::app::root()->progress_bar(), 10,
                                                       "договор", map);
        QVERIFY(QTest::qWaitForWindowExposed(handler->debug_window()));
        handler->log_debug("Всего найдено файлов: 10");
        QVERIFY(on_worker([&] {
            handler->log_debug("Запуск задачи поиска...");
            map.store("/home/anna/Документы/договор аренды.docx",
                      {"Настоящий ", "договор", " заключён между"});
            handler->callback(
                finished(ResultLine::match("/home/anna/Документы/договор аренды.docx")));
            // A file without a match still counts as done.
            handler->callback(finished(std::nullopt));
            handler->callback(
                finished(ResultLine::error("Error reading /home/anna/скан.pdf: no objects found")));
            handler->doc_file_completed();
        }));
        // The match, the file without one, the error and the completed doc file advance the bar by
        // one each; the log lines do not.
        QCOMPARE(lexavo::app::root()->progress_bar()->value(), 4);
        const QImage progress = handler->debug_window()->grab().toImage();
        QVERIFY(pixels_of(progress, QColor("#d95092")) > 0);  // the danger button
        save_screen("progress-mid-run.png");

        // These entries go straight into the map and advance no count. They have to be there
        // before the last file is counted, because that count opens the dialog.
        map.store("/home/anna/Отчёты/итоги 2023.xlsx",
                  lexavo::workbook_match_context("договор", "Свод"));
        map.store("/home/anna/notes.txt", {"", "договор", " подписан, копия у юриста"});
        QVERIFY(on_worker([&] {
            // Six more files after the first four reach the total of 10 and end the run.
            for (int i = 0; i < 6; ++i) handler->ppt_file_completed();
        }));
        const QList<QWidget*> dialogs =
            windows_titled(QStringLiteral("Результаты поиска - Lexavo"));
        QCOMPARE(dialogs.size(), 1);
        QWidget* dialog = dialogs[0];
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QTRY_VERIFY(dialog->findChild<QPushButton*>("close_button")->isVisible());
        auto* area = dialog->findChild<QTextEdit*>("text_widget");
        // Only the viewport is grabbed, so a colour found here belongs to the listing and not to
        // the frame or buttons around it.
        const QImage listing = area->viewport()->grab().toImage();
        QVERIFY(pixels_of(listing, QColor("#2d3748")) > 0);  // the area's background
        QVERIFY(pixels_of(listing, QColor("#2a4365")) > 0);  // behind each path
        QVERIFY(pixels_of(listing, QColor("#742a2a")) > 0);  // behind each matched term
        save_screen("results-dialog.png");
        close_all_windows();
    }
};

LEXAVO_HANDLER_TEST_MAIN(RunWindowsRenderTest)
#include "run_windows_render_test.moc"
