#include "platform/net/SealedCopy.h"

#include <QCryptographicHash>
#include <QList>
#include <QRandomGenerator>

#include <algorithm>

namespace platform {
namespace {

constexpr QByteArrayView kMark = ";JGB-SEALED-COPY 1 ";

bool isDigits(QByteArrayView field) {
    if (field.isEmpty() || (field.size() > 1 && field[0] == '0'))
        return false;
    for (char c : field)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// A count a seal may carry: at most 18 digits, so it fits a qint64 with room for one more.
bool isDecimal(QByteArrayView field) {
    return field.size() <= 18 && isDigits(field);
}

bool isHex(QByteArrayView field, qsizetype size) {
    if (field.size() != size)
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

bool SealedCopy::isComputerId(QByteArrayView id) {
    return isHex(id, kIdBytes);
}

QByteArray SealedCopy::newComputerId() {
    quint64 bits = QRandomGenerator::system()->generate64();
    QByteArray id = QByteArray::number(bits, 16);
    return QByteArray(kIdBytes - id.size(), '0') + id;
}

QString SealedCopy::forLog(QByteArrayView bytes) {
    QString out;
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F && u != '\\')
            out += QChar(char16_t(u));
        else
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QChar(u'0'));
    }
    return out;
}

QByteArray SealedCopy::seal(QByteArrayView payload, qint64 generation, const QDateTime& made, const QString& host,
                            QByteArrayView computerId) {
    const QByteArray id = isComputerId(computerId) ? computerId.toByteArray() : newComputerId();
    QByteArray line = kMark.toByteArray();
    line += QByteArray::number(payload.size()) + ' ' + digest(payload) + ' ' + QByteArray::number(generation) +
            ' ' + made.toUTC().toString(Qt::ISODate).toLatin1() + ' ' + id + '.' + computerName(host) + "\r\n";
    return line + payload.toByteArray();
}

// The first line must be the seal exactly: its mark, five fields of their form, CR LF, within
// kMaxSealBytes. Anything else is no seal, and the copy is judged as a file of before. A seal whose
// generation has more digits than a seal may carry is a cut copy: no reader takes it for whole.
SealedCopy::Opened SealedCopy::open(QByteArrayView copy) {
    Opened opened;
    if (!copy.startsWith(kMark))
        return opened;
    const qsizetype end = copy.first(std::min(copy.size(), kMaxSealBytes)).indexOf(QByteArrayView("\r\n"));
    if (end < 0)
        return opened;
    const QList<QByteArray> fields = copy.sliced(kMark.size(), end - kMark.size()).toByteArray().split(' ');
    if (fields.size() != 5 || !isDecimal(fields[0]) || !isHex(fields[1], 64) || !isDigits(fields[2]) ||
        fields[2] == "0" || fields[3].size() != 20 || fields[4].isEmpty() ||
        fields[4] != computerName(QString::fromLatin1(fields[4])))
        return opened;
    opened.sha256 = fields[1];
    opened.made = fields[3];
    opened.computer = fields[4];
    if (fields[4].size() > kIdBytes && fields[4][kIdBytes] == '.' && isComputerId(fields[4].first(kIdBytes)))
        opened.computerId = fields[4].first(kIdBytes);
    opened.payloadAt = end + 2;
    if (!isDecimal(fields[2])) {
        opened.kind = Kind::Cut;
        opened.outOfRange = true;
        return opened;
    }
    opened.generation = fields[2].toLongLong();
    const qint64 told = fields[0].toLongLong();
    const QByteArrayView payload = copy.sliced(opened.payloadAt);
    // Exactly its length: bytes beyond it are no part of the copy, and a copy with them is not whole.
    opened.kind = payload.size() == told && digest(payload) == opened.sha256 ? Kind::Whole : Kind::Cut;
    if (opened.kind == Kind::Whole)
        opened.length = told;
    return opened;
}

} // namespace platform
