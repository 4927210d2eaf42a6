#pragma once
// The state of the 93 day cells, kept apart from the widgets so that it can be read while the
// window is not shown (the text export and printing read which cells are shown).
//
// Cell N (1 to 93) belongs to day (N - 1) / 3 + 1 and to column (N - 1) % 3. Every day is in one
// of three states: unmarked (three cells shown and enabled), marked (its mark shown, the two
// siblings hidden and disabled) or not in the shown month (three cells hidden and disabled).
#include "grid/DayStatus.h"

#include <array>

namespace grid {

enum class CellPicture { Design, Unmarked, Mark };

struct CellState {
    bool shown = true;
    bool enabled = true;
    bool mark = false; // the day's mark
    CellPicture picture = CellPicture::Design;
};

class DayGridModel {
  public:
    static constexpr int kDays = 31;
    static constexpr int kCells = 93;

    static int cellNumber(int day, Column column) { return 3 * day - 2 + static_cast<int>(column); }
    static int dayOfCell(int n) { return (n - 1) / 3 + 1; }
    static Column columnOfCell(int n) { return static_cast<Column>((n - 1) % 3); }

    // n from 1 to 93.
    const CellState& cell(int n) const { return cells_.at(n - 1); }

    // The grid reset for a month 1 to 12: days 1 to 28 shown and enabled, days 29 to 31 by the
    // month's length, every cell the unmarked picture and no mark. For month 0 (the chooser shows
    // no month) the cells of days 29 to 31 keep their shown and enabled states.
    void reset(int month);

    // Marking cell n: it becomes its day's mark with the mark picture, its two siblings are
    // disabled and hidden; its own shown and enabled states are left alone. Returns whether the
    // cell already was the day's mark.
    bool mark(int n);

    // Shows the cells of days 29 to 31 that month 1 to 12 has and hides the others; leaves their
    // enabled states alone.
    void showDaysOfMonth(int month);

  private:
    std::array<CellState, kCells> cells_{};
};

} // namespace grid
