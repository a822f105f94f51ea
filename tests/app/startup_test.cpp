// SPDX-License-Identifier: AGPL-3.0-or-later
// The program as a process: a start-up failure ends it with exit status 1
// and a report on standard error, whatever Qt itself would have done.

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

// Runs the built program as a child process on a Qt platform that cannot start and judges it only
// by what a caller sees: exit status, both output streams and the files left behind. Each data row
// names one such platform, and the working directory is a fresh temporary one, so any entry found
// there afterwards came from the run.
class StartupTest : public QObject {
    Q_OBJECT

private slots:
    void a_failed_start_ends_with_status_1_data() {
        QTest::addColumn<QString>("platform");
        QTest::newRow("no display") << "xcb";
        QTest::newRow("no such windowing system") << "no-such-platform";
    }

    void a_failed_start_ends_with_status_1() {
        QFETCH(QString, platform);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        // With both variables gone, the "xcb" row fails even on a desktop with a display.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        QProcess program;
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(dir.path());
        program.start(QStringLiteral(LEXAVO_PROGRAM), {});
        QVERIFY(program.waitForFinished(30000));
        const QString err = QString::fromLocal8Bit(program.readAllStandardError());
        // An abort, which is how Qt ends on a missing platform plugin, would show as CrashExit.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        QVERIFY2(err.contains(QStringLiteral("lexavo: start-up failed")), qPrintable(err));
        QVERIFY(program.readAllStandardOutput().isEmpty());
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }
};

// QCoreApplication is enough here, so the test itself needs no display.
QTEST_GUILESS_MAIN(StartupTest)
#include "startup_test.moc"
