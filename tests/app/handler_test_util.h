// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Shared by the tests of the run's controller and its windows: a test main
// with the themed application and the main-thread hand-off, and helpers that
// run code on another thread while the main thread serves events.

#include <QApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include "lexavo/search.h"
#include "main_thread.h"
#include "main_window.h"
#include "theme.h"
#include "window_test_util.h"

namespace lexavo::testing {

// Runs `body` on a new thread and serves the main thread's events until it
// has returned; rethrows what escaped it. Fails the test after 20 s.
inline bool on_worker(const std::function<void()>& body) {
    auto done = std::async(std::launch::async, body);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    done.get();
    return true;
}

// A finished search's pending result, as the thread pool hands it over.
inline std::shared_future<SearchResult> finished(SearchResult result) {
    std::promise<SearchResult> promise;
    promise.set_value(std::move(result));
    return promise.get_future().share();
}

inline std::shared_future<SearchResult> failed(std::exception_ptr failure) {
    std::promise<SearchResult> promise;
    promise.set_exception(std::move(failure));
    return promise.get_future().share();
}

// A fixed local time (the tests run with TZ=UTC): hours:minutes:seconds of a day.
inline std::chrono::system_clock::time_point at(int h, int m, int s) {
    using namespace std::chrono;
    return sys_days{year{2024} / 5 / 17} + hours{h} + minutes{m} + seconds{s};
}

// Every shown top-level window with this title.
inline QList<QWidget*> windows_titled(const QString& title) {
    QList<QWidget*> found;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->windowTitle() == title) found.append(w);
    }
    return found;
}

inline QList<QMenu*> open_menus() {
    QList<QMenu*> menus;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) menus.append(m);
    }
    return menus;
}

inline void close_menus() {
    for (QMenu* m : open_menus()) m->close();
}

// Closes every menu and deletes the main window with every window it owns.
inline void close_all_windows() {
    close_menus();
    delete lexavo::app::root();
    QTest::qWait(1);
}

// The log's lines without their "[HH:MM:SS] " stamps.
inline QStringList log_messages(const QPlainTextEdit* log) {
    QStringList messages;
    const QStringList lines = log->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) messages.append(line.mid(11));
    return messages;
}

}  // namespace lexavo::testing

// A Qt Test main with the program's theme and main-thread hand-off in place.
#define LEXAVO_HANDLER_TEST_MAIN(TestObject)         \
    int main(int argc, char** argv) {                \
        QApplication app(argc, argv);                \
        app.setAttribute(Qt::AA_Use96Dpi, true);     \
        lexavo::app::apply_theme(app);               \
        lexavo::app::MainThreadHandoff handoff(app); \
        TestObject test;                             \
        QTEST_SET_MAIN_SOURCE_PATH                   \
        return QTest::qExec(&test, argc, argv);      \
    }
