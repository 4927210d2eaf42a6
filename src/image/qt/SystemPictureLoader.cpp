#include "image/qt/SystemPictureLoader.h"

#include "image/qt/QtImages.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <cstring>

namespace image::qt {

namespace {

unsigned le16(std::span<const std::uint8_t> b, std::size_t at) {
    return b[at] | unsigned(b[at + 1]) << 8;
}

// What an icon or cursor file says of the picture the reader decodes, its first directory entry: a
// cursor (directory type 2), and whether the entry is a bitmap below 32 bits, whose AND mask the
// reader folds into the alpha (a PNG entry and a 32-bit one carry alpha of their own).
void describeIconFile(std::span<const std::uint8_t> b, Picture& picture) {
    constexpr std::size_t firstEntry = 6, entrySize = 16;
    if (b.size() < firstEntry + entrySize)
        return;
    picture.cursor = le16(b, 2) == 2;
    const std::uint64_t offset = le16(b, firstEntry + 12) | std::uint64_t(le16(b, firstEntry + 14)) << 16;
    if (offset > b.size() || b.size() - offset < 16)
        return;
    const std::span<const std::uint8_t> data = b.subspan(std::size_t(offset));
    if (std::memcmp(data.data(), "\x89PNG", 4) == 0)
        return;
    unsigned bits = le16(data, 14);
    if (bits == 0)
        bits = le16(b, firstEntry + 6); // the header gives none: the directory's bit count
    picture.drawnByMask = bits != 0 && bits < 32;
}

} // namespace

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
    std::optional<Picture> picture = pictureFromQImage(image, type);
    if (picture && type == PictureType::Icon) {
        describeIconFile(bytes, *picture);
        picture->iconFile = std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
    }
    return picture;
}

} // namespace image::qt
