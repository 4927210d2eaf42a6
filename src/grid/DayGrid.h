#pragma once
// The day grid of the main window: 31 day rows of three cells (`Image1` to `Image93`), the date
// captions and month digits (`Label14(0)` to `Label14(30)`), the column headers, the grid lines,
// the legend, the hidden reset button `Command1` and the hidden scratch label `Label12`.
//
// Its handlers are the grid reset (`Command1_Click`), marking a day (`SetDayStatus`, run by the
// Click of every cell) and the month switch (`Combo1_Click`). The day states live in a model, so
// the text export and printing can read which cells are shown whether or not the window is.
// The grid reaches the main window only through its GridHost.
#include "grid/DayGridModel.h"
#include "grid/DayStatus.h"
#include "grid/IconCache.h"

#include <QObject>
#include <QPixmap>
#include <QString>

#include <array>

class QWidget;

namespace platform {
class Image;
class Label;
} // namespace platform

namespace grid {

class GridHost;

class DayGrid : public QObject {
    Q_OBJECT
  public:
    // Creates the grid's controls on the main window's client area.
    DayGrid(QWidget* body, GridHost& host);

    // The grid reset: every day of the shown month unmarked, the days the month lacks hidden and
    // disabled (with no month shown, days 29 to 31 keep their states); then the pay refresh.
    // Writes nothing.
    void Command1_Click();

    // Marks day 1 to 31 with the column's status: writes it under the day key of the shown month
    // in the current worker's section (a failed write is error D1, which ends the program), makes
    // the cell the day's mark, disables and hides the two siblings, adds 1 or 0.5 to the days
    // worked unless the cell already was the mark, shows the total, and refreshes the pay.
    // While the month chooser shows no month it does nothing.
    void SetDayStatus(int day, Column column);

    // The Click of cell n (1 to 93); while the grid is locked it changes nothing.
    void ImageClick(int n);

    // Locked while the record file is uploaded or replaced whole (a backup or restore runs).
    void setLocked(bool on) { locked_ = on; }
    bool locked() const { return locked_; }

    // The month switch for the month now in the chooser: reset, zero the days worked, replay the
    // 31 stored statuses, store the month as the worker's 当前月份, set the month digits and the
    // captions of days 29 to 31, and refresh the pay. The reset and the replay work on the model;
    // the cells whose state changed are put on screen at the end in one repaint, and the days
    // worked and the pay are shown once, from the final total.
    void Combo1_Click();

    // The cells' states (shown, enabled, mark), readable while the window is not shown.
    const DayGridModel& model() const { return model_; }
    bool cellShown(int n) const { return model_.cell(n).shown; }

    // The worker's section: the name followed by "-记工".
    static QString workerSection(const QString& worker);

  private:
    // Puts the model's state of cell n on its control, touching only what differs from it.
    void applyCell(int n);
    void applyAllCells();
    const QPixmap& pictureOf(CellPicture picture) const;
    // The month step of the switch: 当前月份, the month digits, the captions of days 29 to 31 and
    // the cells of those days. lateDayStored: the replay found a value stored on day 29, 30 or 31.
    void showMonth(const QString& section, int month, bool lateDayStored);
    void showDaysWorked();

    GridHost& host_;
    DayGridModel model_;
    IconCache icons_;
    std::array<platform::Image*, DayGridModel::kCells> cells_{};
    std::array<platform::Label*, DayGridModel::kDays> captions_{};
    std::array<platform::Label*, DayGridModel::kDays> monthDigits_{};
    platform::Label* label12_ = nullptr;
    QPixmap design_;
    QPixmap unmarked_;       // as the last reset read it
    QPixmap mark_;           // as the last mark read it
    bool replaying_ = false; // inside the month switch: the controls wait for its end
    bool locked_ = false;
};

} // namespace grid
