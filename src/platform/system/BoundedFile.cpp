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

namespace {

// The picture format whose signature the data start with; empty for any other.
QByteArray formatNamedBy(const QByteArray& data) {
    static const struct {
        const char* signature;
        const char* format;
    } signatures[] = {
        {"\x89PNG\r\n\x1a\n", "png"},
        {"\xff\xd8\xff", "jpeg"},
        {"GIF87a", "gif"},
        {"GIF89a", "gif"},
        {"BM", "bmp"},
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
