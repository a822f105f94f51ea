// SPDX-License-Identifier: AGPL-3.0-or-later
// The program as main runs it: a search started from its main window reaches
// the results dialog, and the program ends with 0 once the window is closed.
// A program of its own, since the main-thread hand-off ends with the loop.

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>

#include "../engine/test_util.h"
#include "main_window.h"
#include "program.h"

namespace app = lexavo::app;

class ProgramRunTest : public QObject {
    Q_OBJECT

private slots:
    void aSearchFromTheButtonToTheResultsDialog() {
        lexavo::testing::TempDir dir;
        const std::string file = dir.write("a.txt", "the needle");
        bool dialog_seen = false;
        QString results;
        QTimer::singleShot(0, [&] {
            app::root()->entry_directory()->setText(QString::fromStdString(dir.path().string()));
            app::root()->entry_search_string()->setText(QStringLiteral("Needle"));
            QTest::mouseClick(app::root()->findChild<QPushButton*>(QStringLiteral("button_search")),
                              Qt::LeftButton);
        });
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w->isVisible() &&
                    w->windowTitle() == QStringLiteral("Результаты поиска - Lexavo")) {
                    dialog_seen = true;
                }
            }
            if (dialog_seen && app::root()->text_results()->toPlainText() != QString()) {
                results = app::root()->text_results()->toPlainText();
                app::root()->close();
            }
        });
        poll.start(20);
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, [] {
            if (app::root()) app::root()->close();
        });
        guard.start(20000);

        const int status = app::run_program(*qApp);
        QCOMPARE(status, 0);
        QVERIFY(dialog_seen);
        QCOMPARE(results, QString::fromStdString(file) + QLatin1Char('\n'));
    }
};

QTEST_MAIN(ProgramRunTest)
#include "program_run_test.moc"
