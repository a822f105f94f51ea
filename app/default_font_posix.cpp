// SPDX-License-Identifier: AGPL-3.0-or-later
// The default font where the system's own is wider than the Windows one.

#include <QApplication>
#include <QFont>
#include <QString>

#include "default_font.h"

namespace lexavo::app {

void use_default_font(QApplication& app) {
    QFont font(QStringLiteral("Liberation Sans"), 9);
    font.setStyleHint(QFont::SansSerif);
    app.setFont(font);
}

}  // namespace lexavo::app
