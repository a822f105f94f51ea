// SPDX-License-Identifier: AGPL-3.0-or-later
// Runs GUI work on the main thread: the Qt side of MainThreadQueue.

#include "main_thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <mutex>
#include <utility>

#include "guarded.h"
#include "main_thread_queue.h"

namespace lexavo::app {
namespace {

std::mutex current_mutex;
// The hand-off in place; an ended one stays here so that late callers fail at
// once instead of finding nothing.
std::shared_ptr<MainThreadQueue> current;

std::shared_ptr<MainThreadQueue> current_queue() {
    std::lock_guard lock(current_mutex);
    return current;
}

}  // namespace

bool is_main_thread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

MainThreadHandoff::MainThreadHandoff(QCoreApplication& app) {
    QCoreApplication* target = &app;
    // The queue calls wake under its own lock and never after end(), so the
    // application object is alive whenever an event is posted to it.
    auto queue = std::make_shared<MainThreadQueue>([target, this] {
        QMetaObject::invokeMethod(target,
                                  guarded("main-thread hand-off",
                                          [weak = std::weak_ptr<MainThreadQueue>(queue_)] {
                                              if (auto q = weak.lock()) q->drain();
                                          }),
                                  Qt::QueuedConnection);
    });
    queue_ = queue;
    QObject::connect(&app, &QCoreApplication::aboutToQuit,
                     guarded("end of the main-thread hand-off", [weak = std::weak_ptr(queue)] {
                         if (auto q = weak.lock()) q->end();
                     }));
    std::shared_ptr<MainThreadQueue> replaced;
    {
        std::lock_guard lock(current_mutex);
        replaced = std::exchange(current, queue);
    }
    if (replaced) replaced->end();
}

MainThreadHandoff::~MainThreadHandoff() { queue_->end(); }

void run_on_main_thread(std::function<void()> operation) {
    if (auto queue = current_queue()) {
        queue->call(std::move(operation));
    } else if (is_main_thread()) {
        operation();
    } else {
        throw MainThreadEnded();
    }
}

bool try_run_on_main_thread(std::function<void()> operation) noexcept {
    try {
        run_on_main_thread(std::move(operation));
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace lexavo::app
