/*
 * Keeps key and value pairs in the order they were first added, one value per key, and turns them
 * into a byte stream and back. WriteProperty leaves out values equal to their default, and
 * ReadProperty supplies the caller's default for a missing key. The stream is a header with magic,
 * version and count, followed by each key, a kind tag and the value. Reading mirrors writing step
 * by step, so a new kind needs a case in both switches.
 */
#include "picturecontrol/PropertyBag.h"

#include <QDataStream>
#include <QIODevice>

namespace picturecontrol {

namespace {
constexpr quint32 kMagic = 0x4A474250; // "JGBP"
// Only this exact version is read back, so raising it makes streams written before unreadable.
constexpr quint16 kVersion = 1;
constexpr quint32 kMostEntries = 1024;
} // namespace

void PropertyBag::set(const QString& key, const QVariant& value) {
    for (auto& [k, v] : entries_)
        if (k == key) {
            // Replaces in place, so the key keeps its position.
            v = value;
            return;
        }
    entries_.append({key, value});
}

void PropertyBag::WriteProperty(const QString& key, const QVariant& value, const QVariant& defaultValue) {
    if (defaultValue.isValid() && value == defaultValue) {
        // An older value under this key has to go, or it would be read back instead of the
        // default.
        entries_.removeIf([&](const auto& e) { return e.first == key; });
        return;
    }
    set(key, value);
}

QVariant PropertyBag::ReadProperty(const QString& key, const QVariant& defaultValue) const {
    for (const auto& [k, v] : entries_)
        if (k == key)
            return v;
    return defaultValue;
}

bool PropertyBag::contains(const QString& key) const {
    for (const auto& e : entries_)
        if (e.first == key)
            return true;
    return false;
}

QStringList PropertyBag::keys() const {
    QStringList out;
    for (const auto& e : entries_)
        out.append(e.first);
    return out;
}

// Each value is stored with a tag of its kind; only these kinds exist in a bag.
enum class Kind : quint8 { Int32 = 1, Bool = 2, Float = 3, Bytes = 4, Int16 = 5 };

QByteArray PropertyBag::serialize() const {
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    // Fixes the encoding whatever Qt release runs; deserialize() must set the same version.
    s.setVersion(QDataStream::Qt_6_0);
    s << kMagic << kVersion << quint32(entries_.size());
    for (const auto& [k, v] : entries_) {
        s << k;
        switch (v.typeId()) {
        case QMetaType::Bool:
            s << quint8(Kind::Bool) << v.toBool();
            break;
        case QMetaType::Float:
        case QMetaType::Double:
            // A double is narrowed to float, so it comes back with less precision.
            s << quint8(Kind::Float) << v.toFloat();
            break;
        case QMetaType::QByteArray:
            s << quint8(Kind::Bytes) << v.toByteArray();
            break;
        case QMetaType::Short:
            s << quint8(Kind::Int16) << qint16(v.value<short>());
            break;
        default:
            // Any other type ends up here: a wider integer keeps its low 32 bits, and a value that
            // does not convert to a number is stored as 0.
            s << quint8(Kind::Int32) << qint32(v.toLongLong());
            break;
        }
    }
    return out;
}

// All or nothing: any mismatch gives nullopt, while a valid stream with a count of 0 gives an
// empty bag.
std::optional<PropertyBag> PropertyBag::deserialize(const QByteArray& bytes) {
    QDataStream s(bytes);
    s.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0, count = 0;
    quint16 version = 0;
    s >> magic >> version >> count;
    // A failed read leaves its status set, so one check covers all three header fields.
    if (s.status() != QDataStream::Ok || magic != kMagic || version != kVersion || count > kMostEntries)
        return std::nullopt;
    PropertyBag bag;
    for (quint32 i = 0; i < count; ++i) {
        QString key;
        quint8 kind = 0;
        s >> key >> kind;
        QVariant value;
        switch (Kind(kind)) {
        case Kind::Int32: {
            qint32 v = 0;
            s >> v;
            value = v;
            break;
        }
        case Kind::Bool: {
            bool v = false;
            s >> v;
            value = v;
            break;
        }
        case Kind::Float: {
            float v = 0;
            s >> v;
            value = v;
            break;
        }
        case Kind::Bytes: {
            QByteArray v;
            s >> v;
            value = v;
            break;
        }
        case Kind::Int16: {
            qint16 v = 0;
            s >> v;
            value = QVariant::fromValue<short>(v);
            break;
        }
        default:
            // The length of an unknown kind's value is not known, so the entries after it could
            // not be found.
            return std::nullopt;
        }
        if (s.status() != QDataStream::Ok)
            return std::nullopt;
        // If a key occurs twice, the later value wins.
        bag.set(key, value);
    }
    // Bytes left after the last entry mean the count and the content disagree.
    if (!s.atEnd())
        return std::nullopt;
    return bag;
}

} // namespace picturecontrol
