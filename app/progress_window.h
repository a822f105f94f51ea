// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The progress window of a run: a heading, the progress log, and the buttons
// that close the window and clear the log.

#include <QString>

#include "throttled_window.h"

class QPlainTextEdit;

namespace lexavo::app {

// A top-level window kept above the others, not modal. Closing it (its close
// box or its close button) deletes it. A run's lines follow one another
// quickly, each handed over on its own: a redraw per line would set the pace
// of the whole run, so the window redraws at most once per 16 ms. Main thread
// only, like every widget.
class ProgressWindow : public ThrottledWindow {
public:
    // Builds the window, not yet shown, as a child of `parent` (the main
    // window, whose theme it takes and with which it closes).
    explicit ProgressWindow(QWidget* parent);

    // The log area. The user may edit it; the clear button empties it.
    [[nodiscard]] QPlainTextEdit* debug_text() const { return debug_text_; }

    // Appends `line` (which ends in its own line feed) at the end of the log
    // and scrolls the log so that its end is in view.
    void append_line(const QString& line);

private:
    QPlainTextEdit* debug_text_ = nullptr;
};

}  // namespace lexavo::app
