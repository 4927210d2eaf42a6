#pragma once
// The three columns of a day row and the status each one writes.
#include <QString>

#include <optional>

namespace grid {

enum class Column { FullDay = 0, HalfDay = 1, DayOff = 2 };

class DayStatus {
  public:
    // "全天", "半天" or "休假".
    static QString text(Column column);
    // The column whose status equals the stored value exactly (whole text, nothing trimmed);
    // none for an empty value or any other text.
    static std::optional<Column> columnOf(const QString& stored);
    // What a marked day adds to the days worked: 1, 0.5 or 0.
    static double weight(Column column);
};

} // namespace grid
