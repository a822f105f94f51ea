// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// A label that wraps its text within a given width, breaking inside a word
// where no word boundary fits.

#include <QLabel>
#include <QString>

class QTextLayout;

namespace lexavo::app {

// A plain-text label whose lines wrap at word boundaries, and anywhere in a
// word longer than a line: QLabel lets such a word run past both its edges,
// where it is cut off. A line feed in the text ends a line. As wide as its
// widest line, at most `wrap_length` pixels of text; its height follows its
// width. Lines take the label's horizontal alignment.
class WrappingLabel : public QLabel {
public:
    WrappingLabel(const QString& text, int wrap_length, QWidget* parent);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The label's margins around its text.
    QMargins text_margins() const;
    // How wide the lines are at most: the widest line, at most the wrap length.
    int text_width() const;
    // Lays the text out in lines `width` wide; returns its height.
    int lay_out(QTextLayout& layout, int width) const;

    int wrap_length_;
};

}  // namespace lexavo::app
