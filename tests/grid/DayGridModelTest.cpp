/*
 * Checks the cell arithmetic and the state changes of a DayGridModel without any window. The state
 * tests change a fresh model by reset, mark or showDaysOfMonth and read a day back through
 * dayState, which squeezes its three cells into one short text. The outcome depends on the order
 * of the calls, since a reset undoes earlier marks.
 */
#include "grid/DayGridModel.h"

#include <gtest/gtest.h>

using grid::CellPicture;
using grid::Column;
using grid::DayGridModel;

namespace {

// "U" unmarked, "M<c>" marked in column c, "-" not shown, "?" anything else.
std::string dayState(const DayGridModel& g, int day) {
    // The three cells of a day have consecutive numbers: day 7 starts at 19, so c = 0 to 2 reads
    // 19, 20 and 21.
    const int first = DayGridModel::cellNumber(day, Column::FullDay);
    int shown = 0, enabled = 0, marks = 0, markCol = -1;
    for (int c = 0; c < 3; ++c) {
        const auto& cell = g.cell(first + c);
        shown += cell.shown;
        enabled += cell.enabled;
        if (cell.mark) {
            ++marks;
            markCol = c;
        }
    }
    if (shown == 3 && enabled == 3 && marks == 0)
        return "U";
    if (shown == 0 && enabled == 0)
        return "-";
    // The one shown cell must also be the marked one; the enabled count is not looked at here.
    if (shown == 1 && marks == 1 && g.cell(first + markCol).shown)
        return "M" + std::to_string(markCol);
    return "?";
}

} // namespace

TEST(DayGridModel, CellNumbering) {
    EXPECT_EQ(DayGridModel::cellNumber(7, Column::FullDay), 19);
    EXPECT_EQ(DayGridModel::cellNumber(7, Column::HalfDay), 20);
    EXPECT_EQ(DayGridModel::cellNumber(7, Column::DayOff), 21);
    EXPECT_EQ(DayGridModel::cellNumber(31, Column::DayOff), 93);
    for (int n = 1; n <= 93; ++n)
        EXPECT_EQ(DayGridModel::cellNumber(DayGridModel::dayOfCell(n), DayGridModel::columnOfCell(n)), n);
}

TEST(DayGridModel, ResetFollowsTheMonthLength) {
    struct Case {
        int month;
        const char* days29to31;
    } cases[] = {{1, "UUU"}, {3, "UUU"}, {12, "UUU"}, {4, "UU-"}, {11, "UU-"}, {2, "---"}};
    for (const auto& tc : cases) {
        DayGridModel g;
        // Marked before the reset, so that day 5 proves that reset clears an old mark.
        g.mark(DayGridModel::cellNumber(5, Column::FullDay));
        g.reset(tc.month);
        for (int d = 1; d <= 28; ++d)
            EXPECT_EQ(dayState(g, d), "U") << tc.month << " day " << d;
        for (int d = 29; d <= 31; ++d)
            EXPECT_EQ(dayState(g, d), std::string(1, tc.days29to31[d - 29])) << tc.month << " day " << d;
        for (int n = 1; n <= 93; ++n) {
            EXPECT_EQ(g.cell(n).picture, CellPicture::Unmarked);
            EXPECT_FALSE(g.cell(n).mark);
        }
    }
}

TEST(DayGridModel, ResetWithoutMonthKeepsDays29To31) {
    DayGridModel g;
    g.reset(2);
    g.mark(DayGridModel::cellNumber(3, Column::HalfDay));
    // Month 0 clears the mark on day 3 but leaves days 29 to 31 hidden, as reset(2) left them.
    g.reset(0);
    EXPECT_EQ(dayState(g, 3), "U");
    for (int d = 29; d <= 31; ++d)
        EXPECT_EQ(dayState(g, d), "-");
    g.reset(3);
    for (int d = 29; d <= 31; ++d)
        EXPECT_EQ(dayState(g, d), "U");
    DayGridModel fresh; // design state: everything shown and enabled
    fresh.reset(0);
    EXPECT_EQ(dayState(fresh, 31), "U");
    EXPECT_EQ(fresh.cell(93).picture, CellPicture::Unmarked);
}

TEST(DayGridModel, MarkHidesSiblingsAndReportsARepeat) {
    DayGridModel g;
    g.reset(3);
    const int n = DayGridModel::cellNumber(7, Column::HalfDay);
    EXPECT_FALSE(g.mark(n));
    EXPECT_EQ(dayState(g, 7), "M1");
    EXPECT_EQ(g.cell(n).picture, CellPicture::Mark);
    EXPECT_FALSE(g.cell(19).enabled);
    EXPECT_FALSE(g.cell(21).shown);
    // The result tells whether the cell was marked already: false at first, true on the repeat,
    // false again after a reset.
    EXPECT_TRUE(g.mark(n));
    EXPECT_EQ(dayState(g, 7), "M1");
    g.reset(3);
    EXPECT_EQ(dayState(g, 7), "U");
    EXPECT_FALSE(g.mark(n));
}

TEST(DayGridModel, MarkOnAHiddenDayLeavesItHidden) {
    DayGridModel g;
    g.reset(4);
    g.mark(DayGridModel::cellNumber(31, Column::FullDay));
    EXPECT_EQ(dayState(g, 31), "-");
    // Cell 91 is 3 * 31 - 2: the mark is kept although April has no day 31.
    EXPECT_TRUE(g.cell(91).mark);
    g.showDaysOfMonth(4);
    EXPECT_EQ(dayState(g, 31), "-");
    EXPECT_EQ(dayState(g, 30), "U");
}
