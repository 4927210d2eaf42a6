#include "platform/system/BoundedFile.h"

#include "files/RegularFile.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

namespace platform {

std::optional<QByteArray> BoundedFile::read(const QString& path, qsizetype maxBytes) {
    if (path.isEmpty())
        return std::nullopt;
    return files::readWholeFile<QByteArray>(QFile::encodeName(path).constData(), maxBytes);
}

namespace {

// The picture format whose signature the data start with; empty for any other.
QByteArray formatNamedBy(const QByteArray& data) {
    // Views with their lengths: the icon and cursor signatures hold zero bytes.
    static const struct {
        QByteArrayView signature;
        const char* format;
    } signatures[] = {
        {"\x89PNG\r\n\x1a\n", "png"},
        {"\xff\xd8\xff", "jpeg"},
        {"GIF87a", "gif"},
        {"GIF89a", "gif"},
        {"BM", "bmp"},
        {QByteArrayView("\0\0\1\0", 4), "ico"},
        {QByteArrayView("\0\0\2\0", 4), "ico"},
    };
    for (const auto& s : signatures)
        if (data.startsWith(s.signature))
            return s.format;
    return {};
}

} // namespace

QImage BoundedFile::readPicture(const QString& path) {
    const std::optional<QByteArray> bytes = read(path, kMaxPictureFileBytes);
    if (!bytes)
        return {};
    QBuffer buffer;
    buffer.setData(*bytes);
    buffer.open(QIODevice::ReadOnly);
    // With a format given, only that format's reader reads (an empty format lets the reader find it).
    const auto readAs = [&buffer](const QByteArray& format) {
        QImageReader reader(&buffer, format);
        reader.setAutoDetectImageFormat(format.isEmpty());
        reader.setAllocationLimit(kPictureAllocationLimitMb);
        reader.setAutoTransform(false);
        return reader.read();
    };
    // A picture whose first bytes name its format is read by that format's reader alone: asking
    // every image plugin whether it reads the format would load them all (and their libraries).
    // Only when that reader fails are the others asked, as for any other picture.
    if (const QByteArray format = formatNamedBy(*bytes); !format.isEmpty()) {
        if (QImage picture = readAs(format); !picture.isNull())
            return picture;
        buffer.seek(0);
    }
    return readAs({});
}

} // namespace platform
