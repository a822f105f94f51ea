// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// A scrolled text area that asks for a size counted in characters and lines
// of its own font, the way the program's windows size their text areas.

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

}  // namespace lexavo::app
