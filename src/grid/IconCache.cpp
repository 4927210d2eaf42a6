#include "IconCache.h"

#include "platform/system/BoundedFile.h"

#include <QFile>

#include <sys/stat.h>

namespace grid {

namespace {

constexpr int kCellPixels = 16;

// The 16 x 16 image of an icon file, or else its first image; nothing at once for what is no regular
// file.
QPixmap decode(const QString& path) {
    const QList<QImage> pictures = platform::BoundedFile::readPictures(path);
    for (const QImage& picture : pictures)
        if (picture.width() == kCellPixels && picture.height() == kCellPixels)
            return QPixmap::fromImage(picture);
    return pictures.isEmpty() ? QPixmap() : QPixmap::fromImage(pictures.first());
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
