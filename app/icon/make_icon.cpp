// SPDX-License-Identifier: AGPL-3.0-or-later
// Draws the program's icon and writes it twice: as the Windows icon file of
// the resource script and as the base64 text embedded in the program.
//
//   lexavo_make_icon ICON_CPP ICO_FILE
//
// The build's `icon` target runs it on app/icon.cpp and app/windows/lexavo.ico.
// The picture: a black magnifying glass on a white disc inside a blue rounded
// square, framed by small document pictograms.

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QTransform>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>

namespace {

constexpr int width = 255;
constexpr int height = 256;
// Base64 is cut into pieces of this many characters, well below the longest
// string literal that every C++ compiler accepts.
constexpr int piece_length = 4000;

void draw_document(QPainter& p, QPointF centre, double angle_degrees) {
    constexpr double w = 24, h = 32, fold = 8;
    p.save();
    p.translate(centre);
    p.rotate(angle_degrees);
    QPainterPath page;
    page.moveTo(-w / 2, -h / 2);
    page.lineTo(w / 2 - fold, -h / 2);
    page.lineTo(w / 2, -h / 2 + fold);
    page.lineTo(w / 2, h / 2);
    page.lineTo(-w / 2, h / 2);
    page.closeSubpath();
    p.setPen(QPen(QColor(0xff, 0xff, 0xff), 2));
    p.setBrush(QColor(0x7f, 0xc0, 0xf5));
    p.drawPath(page);
    QPainterPath corner;
    corner.moveTo(w / 2 - fold, -h / 2);
    corner.lineTo(w / 2 - fold, -h / 2 + fold);
    corner.lineTo(w / 2, -h / 2 + fold);
    p.setBrush(Qt::NoBrush);
    p.drawPath(corner);
    p.setPen(QPen(QColor(0x1d, 0x5f, 0xb0), 2, Qt::SolidLine, Qt::FlatCap));
    for (int i = 0; i < 3; ++i) {
        const double y = -h / 2 + 13 + i * 6;
        p.drawLine(QPointF(-w / 2 + 5, y), QPointF(w / 2 - 5, y));
    }
    p.restore();
}

QImage draw_icon() {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    const QRectF square(6, 6, width - 12, height - 12);
    QLinearGradient blue(square.topLeft(), square.bottomRight());
    blue.setColorAt(0, QColor(0x3f, 0x98, 0xd7));
    blue.setColorAt(1, QColor(0x1d, 0x5f, 0xb0));
    p.setPen(Qt::NoPen);
    p.setBrush(blue);
    p.drawRoundedRect(square, 44, 44);

    const QPointF centre(width / 2.0, height / 2.0);
    constexpr double ring = 99;
    for (int i = 0; i < 8; ++i) {
        const double angle = i * 45.0;
        const double rad = angle * std::numbers::pi / 180.0;
        draw_document(p, centre + QPointF(ring * std::cos(rad), ring * std::sin(rad)),
                      angle + 90.0);
    }

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xff, 0xff, 0xff));
    p.drawEllipse(centre, 72, 72);

    const QPointF lens = centre + QPointF(-12, -12);
    constexpr double lens_radius = 30;
    const QPointF handle_start = lens + QPointF(lens_radius * 0.74, lens_radius * 0.74);
    p.setPen(QPen(Qt::black, 15, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(handle_start, lens + QPointF(62, 62));
    p.setPen(QPen(Qt::black, 10));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(lens, lens_radius, lens_radius);
    p.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

void put16(QByteArray& out, std::uint16_t v) {
    out.append(static_cast<char>(v & 0xff));
    out.append(static_cast<char>(v >> 8));
}

void put32(QByteArray& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v & 0xffff));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

// One image: a 32-bit bitmap with alpha, bottom row first, then its 1-bit
// mask (set where the pixel is fully transparent), rows padded to 32 bits.
QByteArray icon_file(const QImage& image) {
    const int mask_row = ((width + 31) / 32) * 4;
    const std::uint32_t pixels = width * height * 4;
    const std::uint32_t mask = mask_row * height;
    const std::uint32_t bitmap = 40 + pixels + mask;

    QByteArray out;
    put16(out, 0);                         // reserved
    put16(out, 1);                         // icon
    put16(out, 1);                         // one image
    out.append(static_cast<char>(width));  // 255
    out.append(static_cast<char>(0));      // 0 stands for 256
    out.append(static_cast<char>(0));      // no palette
    out.append(static_cast<char>(0));      // reserved
    put16(out, 1);                         // planes
    put16(out, 32);                        // bits per pixel
    put32(out, bitmap);
    put32(out, 6 + 16);

    put32(out, 40);
    put32(out, width);
    put32(out, 2 * height);  // the bitmap and its mask
    put16(out, 1);
    put16(out, 32);
    put32(out, 0);  // uncompressed
    put32(out, pixels + mask);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);

    for (int y = height - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            out.append(static_cast<char>(qBlue(row[x])));
            out.append(static_cast<char>(qGreen(row[x])));
            out.append(static_cast<char>(qRed(row[x])));
            out.append(static_cast<char>(qAlpha(row[x])));
        }
    }
    for (int y = height - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        QByteArray bits(mask_row, '\0');
        for (int x = 0; x < width; ++x) {
            if (qAlpha(row[x]) == 0)
                bits[x / 8] = static_cast<char>(bits[x / 8] | (0x80 >> (x % 8)));
        }
        out.append(bits);
    }
    return out;
}

QByteArray icon_module(const QByteArray& ico) {
    const QByteArray base64 = ico.toBase64();
    QByteArray out =
        "// SPDX-License-Identifier: AGPL-3.0-or-later\n"
        "// The window icon: a Windows icon file in base64. Written by the build's\n"
        "// `icon` target (app/icon/make_icon.cpp); do not edit.\n"
        "\n"
        "#include \"icon.h\"\n"
        "\n"
        "namespace lexavo::app::icon {\n"
        "namespace {\n"
        "\n"
        "// One text cut into pieces: some compilers limit the length of a string literal.\n"
        "constexpr const char* img_pieces[] = {\n";
    for (qsizetype i = 0; i < base64.size(); i += piece_length) {
        out += "    \"" + base64.mid(i, piece_length) + "\",\n";
    }
    out +=
        "};\n"
        "\n"
        "}  // namespace\n"
        "\n"
        "std::string img() {\n"
        "    std::string text;\n"
        "    for (const char* piece : img_pieces) text += piece;\n"
        "    return text;\n"
        "}\n"
        "\n"
        "}  // namespace lexavo::app::icon\n";
    return out;
}

bool write_file(const char* path, const QByteArray& bytes) {
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "lexavo_make_icon: cannot write %s\n", path);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: lexavo_make_icon ICON_CPP ICO_FILE\n");
        return 2;
    }
    const QByteArray ico = icon_file(draw_icon());
    if (!write_file(argv[1], icon_module(ico)) || !write_file(argv[2], ico)) return 1;
    return 0;
}
