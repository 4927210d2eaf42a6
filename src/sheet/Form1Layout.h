#pragma once
// The main window's design outside the day grid: its menu bar, its controls and frame lines, in
// twips from the top-left corner of the client area below the menu bar.
#include <QLine>
#include <QRect>
#include <QString>

#include <vector>

namespace sheet {

class Form1Layout {
  public:
    // The totals below the grid: the days worked on the legend's line, the pay on a line of its own
    // below it; the status row (month chooser, buttons, version) follows one line lower than the
    // design has it, since the two totals with their values do not fit on one line.
    static constexpr int kTotalsTop = 8520;
    static constexpr int kTotalsLine = 240;

    // The client area below the menu bar. The controls reach 9180 + kTotalsLine twips down (the
    // buttons of the status row), so the area is taller than the design's stated outer size would
    // leave it.
    static constexpr int kClientWidth = 6855 - 15;
    static constexpr int kClientHeight = 9300 + kTotalsLine;

    struct MenuEntry {
        QString name;    // `WenJian`, `OnLine`, ...; `MenuFenye2` for the worker array's elements
        int index;       // element of a menu array, -1 for a plain entry
        QString caption; // "-" for a separator
        QString parent;  // empty for the menu bar
        bool visible;
        bool checked;
    };
    // Every entry in the order in which it appears.
    static const std::vector<MenuEntry>& menu();

    // The frame lines `Line1(0)` to `Line1(8)`.
    static const std::vector<QLine>& frameLines();
};

} // namespace sheet
