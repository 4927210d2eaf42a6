#pragma once
// What the day grid needs of the main window that hosts it. The main window implements it and
// hands it to the grid, so the grid never includes the window.
#include <QString>

namespace grid {

class GridHost {
  public:
    virtual ~GridHost() = default;
    // The month chooser's text: "1月" to "12月", or empty before the first month is shown.
    virtual QString monthText() const = 0;
    // The days-worked label `Label55`.
    virtual void setDaysWorkedText(const QString& text) = 0;
    // The pay refresh.
    virtual void refreshPay() = 0;
};

} // namespace grid
