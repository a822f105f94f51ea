// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The main window's progress bar, which shows a run's count against its total.

#include <QProgressBar>

namespace lexavo::app {

// A horizontal bar without text. Set it through set_maximum() and set_value(),
// which keep the run's figures even where QProgressBar's own setters would
// not: a value above the maximum shows a full bar (and is shown as it is once
// a later maximum is larger), and a maximum of 0 shows an empty bar, not a
// busy one. Main thread only, like every widget.
class ProgressBar : public QProgressBar {
public:
    explicit ProgressBar(QWidget* parent);

    void set_maximum(int maximum);
    void set_value(int value);

private:
    void show_progress();

    // Before the first run: empty, out of 100.
    int maximum_ = 100;
    int value_ = 0;
};

}  // namespace lexavo::app
