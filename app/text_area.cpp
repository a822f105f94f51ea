// SPDX-License-Identifier: AGPL-3.0-or-later
// A text area sized in characters and lines.

#include "text_area.h"

#include <QFontMetrics>
#include <QScrollBar>
#include <QTextDocument>
#include <cmath>

namespace lexavo::app {

TextArea::TextArea(int columns, int lines, QWidget* parent)
    : QTextEdit(parent), columns_(columns), lines_(lines) {
    setAcceptRichText(false);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

QSize TextArea::sizeHint() const {
    const QFontMetrics fm(font());
    const int chrome =
        2 * frameWidth() + 2 * static_cast<int>(std::ceil(document()->documentMargin()));
    return {columns_ * fm.averageCharWidth() + chrome + verticalScrollBar()->sizeHint().width(),
            lines_ * fm.lineSpacing() + chrome};
}

}  // namespace lexavo::app
