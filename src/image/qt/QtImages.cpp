/*
 * Bridges PixelSurface and QImage: views that share a surface's memory, an upright copy into a
 * 32-bit surface, and reads held to the pixel-memory limit. The limit is applied both through Qt's
 * own allocation limit and by checking the picture's size.
 */
#include "image/qt/QtImages.h"

#include "image/pixels/PixelMemoryLimit.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cstring>

Q_LOGGING_CATEGORY(lcQtImages, "jgb.image.qtimages")

namespace image::qt {

namespace {
QImage::Format formatOf(const PixelSurface& surface) {
    return surface.bitsPerPixel() == 32 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_BGR888;
}
} // namespace

QImage wrap(PixelSurface& surface) {
    return QImage(surface.bits(), surface.width(), surface.height(), static_cast<qsizetype>(surface.stride()),
                  formatOf(surface));
}

QImage wrapConst(const PixelSurface& surface) {
    return QImage(surface.bits(), surface.width(), surface.height(), static_cast<qsizetype>(surface.stride()),
                  formatOf(surface));
}

bool copyUpright(const QImage& picture, PixelSurface& target) {
    if (target.bitsPerPixel() != 32 || picture.width() != target.width() ||
        picture.height() != target.height())
        return false;
    // RGB32 keeps 255 in its alpha bytes: its rows are premultiplied pixels as they are.
    const QImage::Format format = picture.format();
    const QImage source = format == QImage::Format_ARGB32_Premultiplied || format == QImage::Format_RGB32
                              ? picture
                              : picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (source.isNull())
        return false;
    // Only the pixels are copied, not any padding, so the two strides may differ.
    const auto rowBytes = static_cast<std::size_t>(target.width()) * 4;
    for (int y = 0; y < target.height(); ++y)
        std::memcpy(target.row(y), source.constScanLine(y), rowBytes);
    return true;
}

void applyReaderAllocationLimit() {
    // Qt counts in whole MiB, so the limit is rounded up: 1.5 MiB becomes 2. The lower bound of 1
    // matters because Qt takes 0 as no limit at all.
    const std::uint64_t mib = (pixelMemoryLimit() + (1u << 20) - 1) >> 20;
    QImageReader::setAllocationLimit(static_cast<int>(std::clamp<std::uint64_t>(mib, 1, INT32_MAX)));
}

bool readWithinLimit(QImageReader& reader, QImage& image) {
    applyReaderAllocationLimit();
    const QSize size = reader.size();
    // Counted at 4 bytes a pixel whatever the file's own depth, and refused before any pixel is
    // decoded.
    if (size.isValid() && allowedPixelBytes(std::int64_t{size.width()} * 4, size.height()) == 0) {
        qCInfo(lcQtImages) << "picture of" << size << "exceeds the pixel-memory limit";
        return false;
    }
    if (!reader.read(&image) || image.isNull())
        return false;
    // Formats that tell no size beforehand are held to the limit afterwards.
    return allowedPixelBytes(std::int64_t{image.width()} * 4, image.height()) != 0;
}

} // namespace image::qt
