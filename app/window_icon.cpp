// SPDX-License-Identifier: AGPL-3.0-or-later
// The window icon from its embedded bytes, read in memory: no file is written.

#include <QBuffer>
#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <stdexcept>

#include "icon.h"

namespace lexavo::app {

// Turns base64 text into a window icon: strict decoding, then an ICO read from memory, then a
// pixmap; a failed decode or read throws std::runtime_error. Call it once the application object
// exists, since QPixmap needs one.
QIcon decode_window_icon(const std::string& base64) {
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(base64),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) throw std::runtime_error("the window icon is not base64 text");
    QByteArray bytes = *decoded;
    // The buffer reads `bytes` in place, so `bytes` must outlive it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "ico");
    const QImage image = reader.read();
    if (image.isNull()) {
        throw std::runtime_error("the window icon cannot be read as an icon: " +
                                 reader.errorString().toStdString());
    }
    return QIcon(QPixmap::fromImage(image));
}

}  // namespace lexavo::app
