#include "platform/net/SealedCopy.h"

#include <QCryptographicHash>
#include <QList>

#include <algorithm>

namespace platform {
namespace {

constexpr QByteArrayView kMark = ";JGB-SEALED-COPY 1 ";

bool isDecimal(QByteArrayView field) {
    if (field.isEmpty() || field.size() > 18 || (field.size() > 1 && field[0] == '0'))
        return false;
    for (char c : field)
        if (c < '0' || c > '9')
            return false;
    return true;
}

bool isHex64(QByteArrayView field) {
    if (field.size() != 64)
        return false;
    for (char c : field)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

} // namespace

QByteArray SealedCopy::digest(QByteArrayView bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QByteArray SealedCopy::computerName(const QString& host) {
    QByteArray out;
    for (QChar c : host) {
        const char16_t u = c.unicode();
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' ||
            u == '_' || u == '-')
            out += char(u);
        if (out.size() == 64)
            break;
    }
    return out.isEmpty() ? QByteArray("-") : out;
}

QByteArray SealedCopy::seal(QByteArrayView payload, qint64 generation, const QDateTime& made,
                            const QString& computer) {
    QByteArray line = kMark.toByteArray();
    line += QByteArray::number(payload.size()) + ' ' + digest(payload) + ' ' + QByteArray::number(generation) +
            ' ' + made.toUTC().toString(Qt::ISODate).toLatin1() + ' ' + computerName(computer) + "\r\n";
    return line + payload.toByteArray();
}

// The first line must be the seal exactly: its mark, five fields of their form, CR LF, within
// kMaxSealBytes. Anything else is no seal, and the copy is judged as a file of before.
SealedCopy::Opened SealedCopy::open(QByteArrayView copy) {
    Opened opened;
    if (!copy.startsWith(kMark))
        return opened;
    const qsizetype end = copy.first(std::min(copy.size(), kMaxSealBytes)).indexOf(QByteArrayView("\r\n"));
    if (end < 0)
        return opened;
    const QList<QByteArray> fields = copy.sliced(kMark.size(), end - kMark.size()).toByteArray().split(' ');
    if (fields.size() != 5 || !isDecimal(fields[0]) || !isHex64(fields[1]) || !isDecimal(fields[2]) ||
        fields[2] == "0" || fields[3].size() != 20 || fields[4].isEmpty() ||
        fields[4] != computerName(QString::fromLatin1(fields[4])))
        return opened;
    opened.generation = fields[2].toLongLong();
    opened.sha256 = fields[1];
    opened.made = fields[3];
    opened.computer = fields[4];
    const qsizetype at = end + 2;
    const qint64 told = fields[0].toLongLong();
    const QByteArrayView payload = copy.sliced(at);
    opened.kind = payload.size() == told && digest(payload) == opened.sha256 ? Kind::Whole : Kind::Cut;
    opened.payloadAt = at;
    return opened;
}

} // namespace platform
