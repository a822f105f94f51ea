// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The progress window of a run: a heading, the progress log, and the buttons
// that close the window and clear the log.

#include <QString>
#include <QTimer>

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

    // The log area, with every line appended so far in it. The user may
    // edit it; the clear button empties it.
    [[nodiscard]] QPlainTextEdit* debug_text();

    // Appends `lines` (each ending in its own line feed) at the end of the
    // log and scrolls the log so that its end is in view.
    void append_lines(const QString& lines);

    // The same within the next 16 ms, together with the lines appended
    // meanwhile: a log area lays out and scrolls at each insertion, which
    // costs far more than a line, and a run's threads log thousands of lines
    // one after another. The lines are in before anything else is appended,
    // and before the log is read through debug_text(), cleared or closed.
    void append_lines_soon(const QString& lines);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void flush();

    QPlainTextEdit* debug_text_ = nullptr;
    // Lines not yet in the log, and the wait before they go in.
    QString pending_;
    QTimer flush_timer_;
};

}  // namespace lexavo::app
