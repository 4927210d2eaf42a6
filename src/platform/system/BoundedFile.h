#pragma once
// Reading a whole file that may come from outside (a path stored in the record file, the record
// file itself) without letting it hang or exhaust the program.
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

#include <optional>

namespace platform {

class BoundedFile {
  public:
    // The caps of every picture read by name below (the splash, the background, the windows' pictures
    // and icons): the file's size, and the allocation limit of Qt's image reader for one picture.
    static constexpr qsizetype kMaxPictureFileBytes = 32 * 1024 * 1024;
    static constexpr int kPictureAllocationLimitMb = 128;

    // The file's bytes, or nothing when it is missing, is no regular file (a FIFO, a device, a
    // socket, a folder), holds more than maxBytes, or a read fails. Opening never blocks.
    static std::optional<QByteArray> read(const QString& path, qsizetype maxBytes);

    // The picture of a file read as above (at most kMaxPictureFileBytes), decoded by Qt's image
    // reader with its allocation limit set to kPictureAllocationLimitMb (a format's reader that
    // honours the limit refuses a picture that would need more) and no rotation from its metadata;
    // null when the file is refused or is no picture.
    static QImage readPicture(const QString& path);
    // Every picture of such a file in its order (an icon file's sizes), each under that limit on its
    // own (not their sum); empty as readPicture is null.
    static QList<QImage> readPictures(const QString& path);
};

} // namespace platform
