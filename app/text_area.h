// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Scrolled text areas that ask for a size counted in characters and lines of
// their own font, the way the program's windows size their text areas.

#include <QPlainTextEdit>
#include <QTextEdit>

namespace lexavo::app {

// A QTextEdit with a vertical scroll bar at its right, lines wrapped at word
// boundaries (a word longer than a line still breaks), plain text only. Its
// size hint is `columns` average characters by `lines` lines of its font; a
// layout may still make it larger or smaller.
class TextArea : public QTextEdit {
public:
    TextArea(int columns, int lines, QWidget* parent);

    QSize sizeHint() const override;

private:
    int columns_;
    int lines_;
};

// The same for a growing plain-text log: a QPlainTextEdit lays out and
// draws only the lines in view, so appending to a long log stays cheap.
class PlainTextArea : public QPlainTextEdit {
public:
    PlainTextArea(int columns, int lines, QWidget* parent);

    QSize sizeHint() const override;

private:
    int columns_;
    int lines_;
};

}  // namespace lexavo::app
