// SPDX-License-Identifier: AGPL-3.0-or-later
// Text areas sized in characters and lines.

#include "text_area.h"

#include <QFontMetrics>
#include <QScrollBar>
#include <QTextDocument>
#include <cmath>

namespace lexavo::app {
namespace {

// Gives the rich and the plain text widget the same wrapping and scroll bars through shared
// templates, and turns each one's stored columns and lines into a pixel size hint from its current
// font.
template <class Area>
void set_up(Area& area) {
    area.setLineWrapMode(Area::WidgetWidth);
    area.setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

template <class Area>
QSize size_in_chars(const Area& area, int columns, int lines) {
    const QFontMetrics fm(area.font());
    // Frame and margin count on both sides; a fractional margin rounds up, so frame 1 and margin
    // 3.5 give 2 + 8 = 10.
    const int chrome =
        2 * area.frameWidth() + 2 * static_cast<int>(std::ceil(area.document()->documentMargin()));
    // The always-visible vertical bar takes width from the text, so it is added; the horizontal
    // one is off.
    return {columns * fm.averageCharWidth() + chrome + area.verticalScrollBar()->sizeHint().width(),
            lines * fm.lineSpacing() + chrome};
}

}  // namespace

TextArea::TextArea(int columns, int lines, QWidget* parent)
    : QTextEdit(parent), columns_(columns), lines_(lines) {
    setAcceptRichText(false);
    set_up(*this);
}

QSize TextArea::sizeHint() const { return size_in_chars(*this, columns_, lines_); }

PlainTextArea::PlainTextArea(int columns, int lines, QWidget* parent)
    : QPlainTextEdit(parent), columns_(columns), lines_(lines) {
    set_up(*this);
}

QSize PlainTextArea::sizeHint() const { return size_in_chars(*this, columns_, lines_); }

}  // namespace lexavo::app
