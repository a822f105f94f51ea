// SPDX-License-Identifier: AGPL-3.0-or-later
// The run's progress bar.

#include "progress_bar.h"

#include <algorithm>

namespace lexavo::app {

ProgressBar::ProgressBar(QWidget* parent) : QProgressBar(parent) {
    setOrientation(Qt::Horizontal);
    setTextVisible(false);
    show_progress();
}

void ProgressBar::set_maximum(int maximum) {
    maximum_ = maximum;
    show_progress();
}

void ProgressBar::set_value(int value) {
    value_ = value;
    show_progress();
}

void ProgressBar::show_progress() {
    if (maximum_ <= 0) {
        // A range of 0 to 0 would make QProgressBar a busy indicator.
        setRange(0, 1);
        setValue(0);
    } else {
        setRange(0, maximum_);
        setValue(std::clamp(value_, 0, maximum_));
    }
}

}  // namespace lexavo::app
