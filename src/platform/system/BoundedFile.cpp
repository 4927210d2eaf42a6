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

QImage BoundedFile::readPicture(const QString& path) {
    const std::optional<QByteArray> bytes = read(path, kMaxPictureFileBytes);
    if (!bytes)
        return {};
    QBuffer buffer;
    buffer.setData(*bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(kPictureAllocationLimitMb);
    reader.setAutoTransform(false);
    return reader.read();
}

} // namespace platform
