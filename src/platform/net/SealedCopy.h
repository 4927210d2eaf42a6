#pragma once
// A copy of the record file as the cloud backup keeps it on the server: one seal line, then the
// record file's bytes unchanged. The seal says how many bytes follow, their SHA-256 and the copy's
// generation, so any computer tells from the copy alone whether it is whole and which of two is
// newer; no size, reply or time of the server is needed for that.
//
//     ;JGB-SEALED-COPY 1 <bytes> <sha256> <generation> <made> <computer>\r\n<bytes of the record file>
//
// The line starts with ";", a comment to every INI reader, so the original program and earlier
// versions still read a sealed copy as a record file. <made> is UTC (yyyy-MM-ddTHH:mm:ssZ) and
// <computer> the host name reduced to letters, digits, ".", "_" and "-": both only for the log.
#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>

namespace platform {

class SealedCopy {
  public:
    // The longest seal line read (a longer first line is no seal).
    static constexpr qsizetype kMaxSealBytes = 256;

    enum class Kind {
        Whole,    // sealed, and the bytes after the seal are as many as it says, with its hash
        Cut,      // sealed, but the bytes after it are not what the seal says
        Unsealed, // no seal line: a file of an earlier version, or of anything else
    };
    struct Opened {
        Kind kind = Kind::Unsealed;
        qint64 generation = -1; // Whole and Cut: what the seal says
        QByteArray sha256;      // Whole and Cut: the hash the seal names (hex)
        QByteArray made, computer;
        qsizetype payloadAt = 0; // Whole: where the record file's bytes begin
    };

    // The sealed copy of `payload`.
    static QByteArray seal(QByteArrayView payload, qint64 generation, const QDateTime& made,
                           const QString& computer);
    // What a copy is; its payload is copy.mid(payloadAt) when Whole.
    static Opened open(QByteArrayView copy);
    // The SHA-256 of the bytes, as the seal writes it (lowercase hex).
    static QByteArray digest(QByteArrayView bytes);
    // The host name as a seal carries it.
    static QByteArray computerName(const QString& host);
};

} // namespace platform
