#pragma once
// A copy of the record file as the cloud backup keeps it on the server: one seal line, then the
// record file's bytes unchanged. The seal says how many bytes follow, their SHA-256 and the copy's
// generation, so any computer tells from the copy alone whether it is whole and which of two is
// newer; no size, reply or time of the server is needed for that.
//
//     ;JGB-SEALED-COPY 1 <bytes> <sha256> <generation> <made> <computer>\r\n<bytes of the record file>
//
// The line starts with ";", a comment to every INI reader, so the original program and earlier
// versions still read a sealed copy as a record file. <made> is UTC (yyyy-MM-ddTHH:mm:ssZ), only for
// the log. <computer> is the id of the computer that made it (16 lowercase hex digits), a ".", and
// its host name reduced to letters, digits, ".", "_" and "-" (for the log): a copy tells where the
// computer that made it keeps its temporary copies. The generation has at most 18 digits
// (kMaxGeneration); a seal with more is read as a cut copy (outOfRange), never as a whole one.
#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>

namespace platform {

class SealedCopy {
  public:
    // The longest seal line read (a longer first line is no seal).
    static constexpr qsizetype kMaxSealBytes = 256;
    // The highest generation a seal carries.
    static constexpr qint64 kMaxGeneration = 999'999'999'999'999'999;
    // The length of a computer's id.
    static constexpr qsizetype kIdBytes = 16;

    enum class Kind {
        Whole,    // sealed, and the bytes after the seal are as many as it says, with its hash
        Cut,      // sealed, but the bytes after it are not what the seal says, or its generation is
                  // out of range
        Unsealed, // no seal line: a file of an earlier version, or of anything else
    };
    struct Opened {
        Kind kind = Kind::Unsealed;
        qint64 generation = -1; // Whole and Cut: what the seal says
        QByteArray sha256;      // Whole and Cut: the hash the seal names (hex)
        QByteArray made, computer;
        QByteArray computerId;   // the id the computer field begins with, empty when none
        bool outOfRange = false; // Cut: the generation has more digits than a seal may carry
        qsizetype payloadAt = 0; // Whole: where the record file's bytes begin
        qint64 length = -1;      // Whole: how many bytes of the record file follow the seal
    };

    // The sealed copy of `payload`, made on the computer of that host name and id (isComputerId; a
    // new one when empty). The generation must lie in 1..kMaxGeneration.
    static QByteArray seal(QByteArrayView payload, qint64 generation, const QDateTime& made,
                           const QString& host, QByteArrayView computerId = {});
    // What a copy is; its payload is copy.sliced(payloadAt, length) when Whole.
    static Opened open(QByteArrayView copy);
    // The SHA-256 of the bytes, as the seal writes it (lowercase hex).
    static QByteArray digest(QByteArrayView bytes);
    // The host name as a seal carries it.
    static QByteArray computerName(const QString& host);
    // True for 16 lowercase hex digits.
    static bool isComputerId(QByteArrayView id);
    // A new random id.
    static QByteArray newComputerId();
    // Bytes a server sent, for a log line: printable ASCII as it is, every other byte as \xNN.
    static QString forLog(QByteArrayView bytes);
};

} // namespace platform
