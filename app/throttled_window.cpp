// SPDX-License-Identifier: AGPL-3.0-or-later
// A window whose redraws are spaced by an interval.

#include "throttled_window.h"

#include <QEvent>

#include "guarded.h"

namespace lexavo::app {

ThrottledWindow::ThrottledWindow(QWidget* parent, Qt::WindowFlags flags,
                                 std::chrono::milliseconds interval)
    : QWidget(parent, flags), interval_(interval) {
    held_back_.setSingleShot(true);
    held_back_.setTimerType(Qt::PreciseTimer);
    connect(&held_back_, &QTimer::timeout, this, guarded("window redraw", [this] { redraw(); }));
}

bool ThrottledWindow::event(QEvent* event) {
    // Qt asks a top-level widget to draw what has been marked with one
    // UpdateRequest, and asks no more until that one has been handled.
    if (event->type() != QEvent::UpdateRequest) return QWidget::event(event);
    if (held_back_.isActive()) return true;
    const auto since = std::chrono::milliseconds(since_redraw_.isValid() ? since_redraw_.elapsed()
                                                                         : interval_.count());
    if (since < interval_) {
        held_back_.start(interval_ - since);
        return true;
    }
    since_redraw_.start();
    return QWidget::event(event);
}

void ThrottledWindow::redraw() {
    since_redraw_.start();
    QEvent request(QEvent::UpdateRequest);
    QWidget::event(&request);
}

}  // namespace lexavo::app
