/*
 * Ties each column to its stored text and its weight in days; columnOf reverses text() by
 * comparing against it.
 */
#include "DayStatus.h"

using namespace Qt::StringLiterals;

namespace grid {

QString DayStatus::text(Column column) {
    switch (column) {
    case Column::FullDay:
        return u"全天"_s;
    case Column::HalfDay:
        return u"半天"_s;
    case Column::DayOff:
        break;
    }
    return u"休假"_s;
}

std::optional<Column> DayStatus::columnOf(const QString& stored) {
    // Because text() is also the reading key, rewording a status leaves values stored earlier
    // unrecognised.
    for (Column c : {Column::FullDay, Column::HalfDay, Column::DayOff}) {
        if (stored == text(c))
            return c;
    }
    return std::nullopt;
}

double DayStatus::weight(Column column) {
    switch (column) {
    case Column::FullDay:
        return 1.0;
    case Column::HalfDay:
        return 0.5;
    case Column::DayOff:
        break;
    }
    return 0.0;
}

} // namespace grid
