// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// A top-level window that redraws at most once per interval, however often
// its content changes.

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <chrono>

namespace lexavo::app {

// Changes to the window's widgets mark their parts for redrawing as usual,
// but the redraw itself (one pass over everything marked) waits until an
// interval has passed since the last one, and then runs once. The screen
// keeps the last drawn picture meanwhile, so nothing blanks out; a part that
// the window system asks for (an exposed window) is drawn at once.
class ThrottledWindow : public QWidget {
public:
    ThrottledWindow(QWidget* parent, Qt::WindowFlags flags, std::chrono::milliseconds interval);

protected:
    bool event(QEvent* event) override;

private:
    void redraw();

    std::chrono::milliseconds interval_;
    QElapsedTimer since_redraw_;
    QTimer held_back_;
};

}  // namespace lexavo::app
