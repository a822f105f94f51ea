// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The fonts the program's windows ask for by family, points and weight.

#include <QFont>
#include <QString>
#include <string_view>

namespace lexavo::app {

// "Arial" or "Consolas" (or another family) at `points`, bold or normal.
// Where the family is missing, the nearest of its kind stands in: a
// fixed-pitch one for "Consolas", a sans-serif one otherwise.
inline QFont window_font(const char* family, int points, bool bold) {
    QFont font(QString::fromLatin1(family), points, bold ? QFont::Bold : QFont::Normal);
    font.setStyleHint(std::string_view(family) == "Consolas" ? QFont::TypeWriter
                                                             : QFont::SansSerif);
    return font;
}

}  // namespace lexavo::app
