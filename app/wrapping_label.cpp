// SPDX-License-Identifier: AGPL-3.0-or-later
// A label that wraps anywhere where no word boundary fits.

#include "wrapping_label.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>

namespace lexavo::app {

WrappingLabel::WrappingLabel(const QString& text, int wrap_length, QWidget* parent)
    : QLabel(text, parent), wrap_length_(wrap_length) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

QMargins WrappingLabel::text_margins() const {
    return contentsMargins() + QMargins(margin(), margin(), margin(), margin());
}

int WrappingLabel::text_width() const {
    const QFontMetrics fm(font());
    int widest = 0;
    for (const QString& line : text().split(QLatin1Char('\n'))) {
        widest = std::max(widest, fm.horizontalAdvance(line));
    }
    return std::max(1, std::min(wrap_length_, widest));
}

int WrappingLabel::lay_out(QTextLayout& layout, int width) const {
    QString text = this->text();
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout.setText(text);
    layout.setFont(font());
    QTextOption option(alignment() & Qt::AlignHorizontal_Mask);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    // Spaced like the lines that QLabel draws: the font's leading between
    // lines, each line on a whole pixel.
    const qreal leading = QFontMetrics(font()).leading();
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (line.lineNumber() > 0) height += leading;
        height = std::ceil(height);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return static_cast<int>(std::ceil(height));
}

int WrappingLabel::heightForWidth(int width) const {
    const QMargins margins = text_margins();
    // Lines are never longer than the text needs, however wide the label:
    // a layout asks for the height at its own width, not the label's.
    const int lines_width = std::clamp(width - margins.left() - margins.right(), 1, text_width());
    QTextLayout layout;
    return lay_out(layout, lines_width) + margins.top() + margins.bottom();
}

QSize WrappingLabel::sizeHint() const {
    const QMargins margins = text_margins();
    const int width = text_width() + margins.left() + margins.right();
    return {width, heightForWidth(width)};
}

QSize WrappingLabel::minimumSizeHint() const { return sizeHint(); }

void WrappingLabel::paintEvent(QPaintEvent* event) {
    // The frame only; the text is drawn here, not by QLabel.
    QFrame::paintEvent(event);
    const QRect area =
        contentsRect().marginsRemoved(QMargins(margin(), margin(), margin(), margin()));
    QTextLayout layout;
    const int width = std::clamp(area.width(), 1, text_width());
    const int height = lay_out(layout, width);
    const QRect text_box =
        QStyle::alignedRect(layoutDirection(), alignment(), QSize(width, height), area);
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    layout.draw(&painter, text_box.topLeft());
}

}  // namespace lexavo::app
