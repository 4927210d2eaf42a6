#include "platform/system/BoundedFile.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::optional<QByteArray> BoundedFile::read(const QString& path, qsizetype maxBytes) {
    if (path.isEmpty() || maxBytes < 0)
        return std::nullopt;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    std::optional<QByteArray> out;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= maxBytes) {
        QByteArray bytes;
        bytes.resize(qsizetype(st.st_size));
        qsizetype have = 0;
        bool failed = false;
        for (;;) {
            // One byte more than the cap is asked for, so a file that grew since fstat is seen.
            if (have == bytes.size()) {
                if (bytes.size() > maxBytes) {
                    failed = true;
                    break;
                }
                bytes.resize(std::min<qsizetype>(maxBytes + 1, bytes.size() + 64 * 1024));
            }
            const ssize_t n = ::read(fd, bytes.data() + have, size_t(bytes.size() - have));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                failed = true;
                break;
            }
            if (n == 0)
                break;
            have += n;
        }
        if (!failed && have <= maxBytes) {
            bytes.truncate(have);
            out = std::move(bytes);
        }
    }
    ::close(fd);
    return out;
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
