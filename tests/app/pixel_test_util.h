// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Reading what a window drew: colours of pixels, with room for antialiasing.

#include <QColor>
#include <QImage>
#include <QRect>
#include <cmath>

namespace lexavo::testing {

// How far apart two colours are, as a distance in RGB space.
inline double colour_distance(QColor a, QColor b) {
    return std::hypot(a.red() - b.red(), a.green() - b.green(), a.blue() - b.blue());
}

// Whether some pixel of `area` in `image` lies within `within` of `colour`.
inline bool has_pixel_near(const QImage& image, const QRect& area, QColor colour, double within) {
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (colour_distance(image.pixelColor(x, y), colour) <= within) return true;
        }
    }
    return false;
}

}  // namespace lexavo::testing
