#include "IconCache.h"

#include "platform/system/BoundedFile.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <sys/stat.h>

#include <algorithm>

namespace grid {

namespace {

constexpr int kCellPixels = 16;

// The 16 x 16 image of an icon file, or else its first image. The file is read bounded first: what
// is no regular file gives nothing at once.
QPixmap decode(const QString& path) {
    const std::optional<QByteArray> bytes =
        platform::BoundedFile::read(path, platform::BoundedFile::kMaxPictureFileBytes);
    if (!bytes)
        return {};
    QBuffer buffer;
    buffer.setData(*bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QImage first;
    for (int i = 0; i < std::max(1, reader.imageCount()); ++i) {
        if (i > 0 && !reader.jumpToImage(i))
            break;
        const QImage image = reader.read();
        if (image.isNull())
            break;
        if (image.width() == kCellPixels && image.height() == kCellPixels)
            return QPixmap::fromImage(image);
        if (first.isNull())
            first = image;
    }
    return QPixmap::fromImage(first);
}

} // namespace

QPixmap IconCache::picture(const QString& path) {
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    if (::stat(native.constData(), &st) != 0) {
        entries_.erase(path);
        return {};
    }
    const long long modifiedNs =
        static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    Entry& e = entries_[path];
    if (e.size != st.st_size || e.modifiedNs != modifiedNs || e.inode != st.st_ino) {
        e.size = st.st_size;
        e.modifiedNs = modifiedNs;
        e.inode = st.st_ino;
        e.pixmap = decode(path);
    }
    return e.pixmap;
}

} // namespace grid
