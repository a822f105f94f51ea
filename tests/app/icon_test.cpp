// SPDX-License-Identifier: AGPL-3.0-or-later
// The embedded window icon: the same bytes as the resource script's icon
// file, in the form the program promises, showing the intended picture.

#include "icon.h"

#include <QFile>
#include <QIcon>
#include <QImage>
#include <QtTest>
#include <cstdint>
#include <stdexcept>

namespace {

// Decodes the icon embedded as base64 text and checks it at three levels: the characters of the
// text, the bytes of the icon file, and the picture Qt makes of them. The constants describe the
// one layout accepted, a directory with one entry, an info header, 32-bit pixels and a one-bit
// mask, and the byte offsets in the tests are built from them. The last test feeds unusable texts
// to the same decoder and expects a std::runtime_error.
constexpr int width = 255;
constexpr int height = 256;
constexpr int mask_row = 32;  // 255 bits padded to whole 32-bit words
// The 6-byte icon directory and its single 16-byte entry; the image data therefore begins at
// offset 22.
constexpr int header = 6 + 16;
constexpr int bitmap_header = 40;
// 255 * 256 * 4 = 261120 bytes of colour and alpha. A 32-bit row is a whole number of words by
// itself, so unlike the mask it needs no padding.
constexpr int pixels = width * height * 4;
constexpr int mask = mask_row * height;

// Reads a little-endian value: bytes 20 00 (hex) give 32. The casts matter because char may be
// signed, and a byte such as FF would otherwise spread its sign over the upper bits. The caller
// must keep at + 1 inside the array.
std::uint32_t u16(const QByteArray& b, int at) {
    return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8;
}

// The low half comes first, as in u16; reads four bytes from the given offset.
std::uint32_t u32(const QByteArray& b, int at) { return u16(b, at) | u16(b, at + 2) << 16; }

QByteArray decoded_img() {
    return QByteArray::fromBase64(QByteArray::fromStdString(lexavo::app::icon::img()));
}

}  // namespace

class IconTest : public QObject {
    Q_OBJECT

private slots:
    void is_one_line_of_standard_base64() {
        const std::string text = lexavo::app::icon::img();
        QVERIFY(!text.empty());
        // Base64 turns three bytes into four characters and pads the last group, so a complete
        // text has a length divisible by 4.
        QCOMPARE(text.size() % 4, 0u);
        for (char c : text) {
            const bool standard = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                  (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
            QVERIFY2(standard, qPrintable(QStringLiteral("character %1").arg(int(c))));
        }
        // The loop above accepts '=' in any position and says nothing about the order of
        // characters; strict decoding also rejects padding in the wrong place.
        const auto strict = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text),
                                                           QByteArray::AbortOnBase64DecodingErrors);
        QVERIFY(bool(strict));
    }

    void agrees_with_the_resource_icon_file() {
        QFile file(QStringLiteral(LEXAVO_SOURCE_DIR "/app/windows/lexavo.ico"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(decoded_img(), file.readAll());
    }

    void is_one_32_bit_bitmap_with_its_mask() {
        const QByteArray ico = decoded_img();
        // 22 + 40 + 261120 + 8192 = 269374 bytes. Checking the total first also keeps the fixed
        // offsets read below inside the array.
        QCOMPARE(ico.size(), header + bitmap_header + pixels + mask);
        // Icon directory: reserved, type icon, one image.
        QCOMPARE(u16(ico, 0), 0u);
        QCOMPARE(u16(ico, 2), 1u);
        QCOMPARE(u16(ico, 4), 1u);
        // Its entry: width 255, height 0 for 256, no palette, 1 plane, 32 bits.
        QCOMPARE(int(static_cast<std::uint8_t>(ico[6])), 255);
        QCOMPARE(int(static_cast<std::uint8_t>(ico[7])), 0);
        QCOMPARE(int(static_cast<std::uint8_t>(ico[8])), 0);
        QCOMPARE(u16(ico, 10), 1u);
        QCOMPARE(u16(ico, 12), 32u);
        // The entry's data size covers everything after the directory: 269374 - 22 = 269352 bytes,
        // starting at offset 22.
        QCOMPARE(u32(ico, 14), std::uint32_t(bitmap_header + pixels + mask));
        QCOMPARE(u32(ico, 18), std::uint32_t(header));
        // A bitmap, not PNG: an uncompressed info header of double height.
        QVERIFY(!ico.mid(header).startsWith("\x89PNG"));
        QCOMPARE(u32(ico, header), std::uint32_t(bitmap_header));
        QCOMPARE(u32(ico, header + 4), std::uint32_t(width));
        // In an icon the header's height counts the colour rows and the mask rows together, here
        // 512, although the picture has 256 rows.
        QCOMPARE(u32(ico, header + 8), std::uint32_t(2 * height));
        QCOMPARE(u16(ico, header + 12), 1u);
        QCOMPARE(u16(ico, header + 14), 32u);
        QCOMPARE(u32(ico, header + 16), 0u);

        // The alpha channel is used, and the mask marks exactly the fully
        // transparent pixels (rows bottom first in both).
        const int xor_at = header + bitmap_header;
        const int and_at = xor_at + pixels;
        int transparent = 0, opaque = 0, partial = 0;
        for (int row = 0; row < height; ++row) {
            for (int x = 0; x < width; ++x) {
                // A pixel is stored as blue, green, red, alpha, so alpha is the fourth byte.
                const int alpha =
                    static_cast<std::uint8_t>(ico[xor_at + (row * width + x) * 4 + 3]);
                // Mask bits run from the highest bit down: x = 10 is in byte 1 of the row, under
                // 0x80 >> 2 = 0x20.
                const bool masked =
                    static_cast<std::uint8_t>(ico[and_at + row * mask_row + x / 8]) &
                    (0x80 >> (x % 8));
                QCOMPARE(masked, alpha == 0);
                (alpha == 0 ? transparent : alpha == 255 ? opaque : partial)++;
            }
        }
        // These counts rule out an icon that satisfies the mask check trivially, such as one that
        // is wholly opaque. Partial alpha shows that edges are blended.
        QVERIFY(transparent > 0);
        QVERIFY(opaque > width * height / 2);
        QVERIFY(partial > 0);
    }

    void shows_a_magnifier_on_a_white_disc_in_a_blue_square() {
        const QIcon icon = lexavo::app::decode_window_icon(lexavo::app::icon::img());
        QVERIFY(!icon.isNull());
        QVERIFY(icon.availableSizes().contains(QSize(width, height)));
        // Asking for the stored size avoids scaling, which would blend colours and spoil the exact
        // pixel comparisons below.
        const QImage image = icon.pixmap(QSize(width, height)).toImage();
        QCOMPARE(image.size(), QSize(width, height));
        // Rounded corners stay transparent.
        QCOMPARE(qAlpha(image.pixel(1, 1)), 0);
        QCOMPARE(qAlpha(image.pixel(width - 2, height - 2)), 0);
        // The blue square's edge, away from the documents.
        const QRgb square = image.pixel(15, 60);
        QCOMPARE(qAlpha(square), 255);
        // The margin of 60 over red demands a clear blue without fixing the exact shade.
        QVERIFY(qBlue(square) > qRed(square) + 60 && qBlue(square) > qGreen(square));
        // The white disc beside the glass, and the black glass's rim.
        QCOMPARE(image.pixel(100, 165), qRgb(255, 255, 255));
        QCOMPARE(image.pixel(145, 116), qRgb(0, 0, 0));
    }

    void a_text_that_is_no_icon_is_refused_data() {
        QTest::addColumn<QByteArray>("text");
        // The asterisk is outside the base64 alphabet. Qt's default decoding skips such
        // characters, so refusing this text takes a stricter check or a later failure to read the
        // image.
        QTest::newRow("not base64") << QByteArray("AAAB*AAA");
        QTest::newRow("base64 of plain text") << QByteArray("aGVsbG8gd29ybGQ=");
        QTest::newRow("empty") << QByteArray();
        // 64 characters decode to 48 bytes: the 22 bytes of directory and entry, then 26 of the 40
        // header bytes, and no pixels.
        QTest::newRow("truncated icon")
            << QByteArray::fromStdString(lexavo::app::icon::img()).left(64);
    }

    void a_text_that_is_no_icon_is_refused() {
        QFETCH(QByteArray, text);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 (void)lexavo::app::decode_window_icon(text.toStdString()));
    }
};

QTEST_MAIN(IconTest)
#include "icon_test.moc"
