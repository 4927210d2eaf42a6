/*
 * Holds cell states as plain data: reset clears all marks, mark then narrows one day to a single
 * cell, and showDaysOfMonth changes only visibility.
 */
#include "DayGridModel.h"

#include "grid/MonthRule.h"

namespace grid {

namespace {
// From cellNumber: 3 * 29 - 2 + 0 = 85.
constexpr int kFirstMonthDependentCell = 85; // day 29's full-day cell
} // namespace

void DayGridModel::reset(int month) {
    for (int n = 1; n <= kCells; ++n) {
        CellState& c = cells_[n - 1];
        if (n < kFirstMonthDependentCell) {
            c.enabled = true;
            c.shown = true;
        } else if (month != 0) {
            const bool inMonth = MonthRule::hasDay(month, dayOfCell(n));
            c.enabled = inMonth;
            c.shown = inMonth;
        }
        c.picture = CellPicture::Unmarked;
        c.mark = false;
    }
}

bool DayGridModel::mark(int n) {
    CellState& own = cells_.at(n - 1);
    const bool already = own.mark;
    own.mark = true;
    own.picture = CellPicture::Mark;
    // For n = 86 (day 29), first is 85, so cells 85 and 87 get hidden.
    const int first = cellNumber(dayOfCell(n), Column::FullDay);
    for (int s = first; s < first + 3; ++s) {
        if (s == n)
            continue;
        cells_[s - 1].enabled = false;
        cells_[s - 1].shown = false;
    }
    return already;
}

void DayGridModel::showDaysOfMonth(int month) {
    // Ignores marks, so on a marked day it would show the siblings that mark() hid.
    for (int n = kFirstMonthDependentCell; n <= kCells; ++n)
        cells_[n - 1].shown = MonthRule::hasDay(month, dayOfCell(n));
}

} // namespace grid
