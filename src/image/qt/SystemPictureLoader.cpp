#include "image/qt/SystemPictureLoader.h"

#include "image/qt/QtImages.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <cstring>

namespace image::qt {

std::optional<Picture> pictureFromQImage(const QImage& image, PictureType type) {
    if (image.isNull())
        return std::nullopt;
    const QImage straight = image.convertToFormat(QImage::Format_ARGB32);
    std::shared_ptr<PixelSurface> surface = PixelSurface::create(straight.width(), straight.height(), 32);
    if (straight.isNull() || !surface)
        return std::nullopt;
    const auto rowBytes = static_cast<std::size_t>(straight.width()) * 4;
    for (int y = 0; y < straight.height(); ++y)
        std::memcpy(surface->row(y), straight.constScanLine(y), rowBytes);
    return Picture{type, std::move(surface)};
}

std::optional<Picture> systemPictureFromBytes(std::span<const std::uint8_t> bytes) {
    if (bytes.empty())
        return std::nullopt;
    // The caller's bytes, not copied: they outlive the buffer and the reader.
    QBuffer buffer;
    buffer.setData(QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                           static_cast<qsizetype>(bytes.size())));
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Only the formats the system's loader opens; other decoders Qt may have are GDI+'s.
    const QByteArray format = reader.format().toLower();
    PictureType type = PictureType::Bitmap;
    if (format == "ico" || format == "cur")
        type = PictureType::Icon;
    else if (format != "bmp" && format != "gif" && format != "jpeg" && format != "jpg")
        return std::nullopt;
    QImage image;
    if (!readWithinLimit(reader, image))
        return std::nullopt;
    return pictureFromQImage(image, type);
}

} // namespace image::qt
