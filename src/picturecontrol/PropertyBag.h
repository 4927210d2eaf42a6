#pragma once
// A property bag: the named values a control writes and reads itself, kept in the order they were
// first written. A value equal to the default given when writing is not stored; reading a key that
// is not stored gives the default given when reading. Serialised with QDataStream; a damaged or
// foreign blob reads as nothing.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

namespace picturecontrol {

class PropertyBag {
  public:
    // Stores value under key unless it equals defaultValue (an invalid default stores always).
    void WriteProperty(const QString& key, const QVariant& value, const QVariant& defaultValue = {});
    QVariant ReadProperty(const QString& key, const QVariant& defaultValue = {}) const;
    bool contains(const QString& key) const;
    // The stored keys in their order.
    QStringList keys() const;
    // Puts a value without the default rule (a form built in code passes its stored settings).
    void set(const QString& key, const QVariant& value);

    QByteArray serialize() const;
    static std::optional<PropertyBag> deserialize(const QByteArray& bytes);

    friend bool operator==(const PropertyBag&, const PropertyBag&) = default;

  private:
    QList<std::pair<QString, QVariant>> entries_;
};

} // namespace picturecontrol
