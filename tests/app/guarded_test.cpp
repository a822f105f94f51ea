// SPDX-License-Identifier: AGPL-3.0-or-later
// The guard around handlers: a failure ends its handler only, is reported
// on standard error, and the event loop goes on.

#include "guarded.h"

#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <stdexcept>
#include <string>

#include "window_test_util.h"

using lexavo::app::guarded;
using lexavo::app::run_guarded;
using lexavo::testing::StderrCapture;

// Runs throwing and well-behaved callables through run_guarded and guarded and compares what
// reaches standard error with the exact text expected. The first test calls run_guarded directly,
// one data row per kind of throw. The other two hand wrapped callables to timers and to a button
// signal, then check that work queued or connected after the failing one still happens. Each test
// creates its StderrCapture before the throw and reads it at the end.
class GuardedTest : public QObject {
    Q_OBJECT

private slots:
    void reports_what_escapes_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("report");
        QTest::newRow("nothing escapes") << 0 << "";
        QTest::newRow("a standard exception") << 1 << "lexavo: the handler: broken file\n";
        QTest::newRow("an exception without a message") << 2 << "lexavo: the handler: \n";
        QTest::newRow("something else thrown") << 3 << "lexavo: the handler: unknown failure\n";
    }

    void reports_what_escapes() {
        QFETCH(int, kind);
        QFETCH(QString, report);
        bool ran_to_the_throw = false;
        StderrCapture err;
        run_guarded("the handler", [&] {
            ran_to_the_throw = true;
            if (kind == 1) throw std::runtime_error("broken file");
            if (kind == 2) throw std::runtime_error("");
            // An int has no what() to print, so the report falls back to the fixed words "unknown
            // failure".
            if (kind == 3) throw 42;
        });
        QCOMPARE(err.text(), report);
        // Without this check the row where nothing escapes would also pass if the callable were
        // not run, since its expected report is empty.
        QVERIFY(ran_to_the_throw);
    }

    void a_failing_timer_leaves_the_loop_running() {
        int later_ran = 0;
        StderrCapture err;
        QTimer::singleShot(0, guarded("poller", [] { throw std::runtime_error("poll failed"); }));
        QTimer::singleShot(10, guarded("later", [&] {
                               ++later_ran;
                               QCoreApplication::exit(7);
                           }));
        // A fallback: if the failure had stopped the later timer, the loop would end here with 1
        // and the comparison with 7 would fail instead of hanging.
        QTimer::singleShot(10000, [] { QCoreApplication::exit(1); });
        QCOMPARE(QCoreApplication::exec(), 7);
        QCOMPARE(later_ran, 1);
        QCOMPARE(err.text(), QStringLiteral("lexavo: poller: poll failed\n"));
    }

    void a_handler_may_take_fewer_arguments_than_its_signal() {
        QPushButton button;
        int without = 0;
        bool with = false;
        connect(&button, &QPushButton::clicked, guarded("no arguments", [&] { ++without; }));
        connect(&button, &QPushButton::clicked, guarded("one", [&](bool checked) {
            with = checked;
            throw std::logic_error("after the first");
        }));
        // Qt calls slots in the order they were connected, so this one runs after the throwing
        // one; a count of 2 shows that the throw did not cut the signal short.
        connect(&button, &QPushButton::clicked, guarded("again", [&] { ++without; }));
        // A checkable button goes from unchecked to checked on click and emits true. Otherwise the
        // signal would carry false and the flag could not show that the argument arrived.
        button.setCheckable(true);
        StderrCapture err;
        button.click();
        QCOMPARE(without, 2);
        QVERIFY(with);
        QCOMPARE(err.text(), QStringLiteral("lexavo: one: after the first\n"));
    }
};

QTEST_MAIN(GuardedTest)
#include "guarded_test.moc"
