#pragma once
// Reading a whole file that may come from outside (a path stored in the record file, the record
// file itself) without letting it hang or exhaust the program.
#include <QByteArray>
#include <QString>

#include <optional>

namespace startup {

class BoundedFile {
  public:
    // The file's bytes, or nothing when it is missing, is no regular file (a FIFO, a device, a
    // folder), holds more than maxBytes, or a read fails. Opening never blocks.
    static std::optional<QByteArray> read(const QString& path, qsizetype maxBytes);
};

} // namespace startup
