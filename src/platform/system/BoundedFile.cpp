#include "platform/system/BoundedFile.h"

#include "files/RegularFile.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <utility>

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

bool none(const QImage& picture) {
    return picture.isNull();
}
bool none(const QList<QImage>& pictures) {
    return pictures.isEmpty();
}

// The file's pictures as `read` takes them from a reader on its bytes; empty when the file is
// refused. A picture whose first bytes name its format is read by that format's reader alone: asking
// every image plugin whether it reads the format would load them all (and their libraries). Only when
// that reader gives nothing are the others asked, as for any other picture.
template <class Pictures, class Read> Pictures readWith(const QString& path, Read read) {
    const std::optional<QByteArray> bytes = BoundedFile::read(path, BoundedFile::kMaxPictureFileBytes);
    if (!bytes)
        return {};
    QBuffer buffer;
    buffer.setData(*bytes);
    buffer.open(QIODevice::ReadOnly);
    // With a format given, only that format's reader reads (an empty format lets the reader find it).
    const auto readAs = [&buffer, &read](const QByteArray& format) {
        QImageReader reader(&buffer, format);
        reader.setAutoDetectImageFormat(format.isEmpty());
        reader.setAllocationLimit(BoundedFile::kPictureAllocationLimitMb);
        reader.setAutoTransform(false);
        return Pictures(read(reader));
    };
    if (const QByteArray format = formatNamedBy(*bytes); !format.isEmpty()) {
        if (Pictures pictures = readAs(format); !none(pictures))
            return pictures;
        buffer.seek(0);
    }
    return readAs({});
}

} // namespace

QImage BoundedFile::readPicture(const QString& path) {
    return readWith<QImage>(path, [](QImageReader& reader) { return reader.read(); });
}

QList<QImage> BoundedFile::readPictures(const QString& path) {
    return readWith<QList<QImage>>(path, [](QImageReader& reader) {
        QList<QImage> pictures;
        for (int i = 0; i < std::max(1, reader.imageCount()); ++i) {
            if (i > 0 && !reader.jumpToImage(i))
                break;
            QImage picture = reader.read();
            if (picture.isNull())
                break;
            pictures.append(std::move(picture));
        }
        return pictures;
    });
}

} // namespace platform
