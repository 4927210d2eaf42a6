#pragma once
// Where the day grid's controls stand in the main window, in twips from the top-left corner of
// its client area. Days 1 to 20 form the left block, days 21 to 31 the right block; rows are
// 360 twips apart.
#include <QColor>
#include <QLine>
#include <QRect>
#include <QString>

#include <vector>

namespace grid {

class GridLayout {
  public:
    static constexpr int kCellSize = 240; // 16 px

    // Cell n (1 to 93): `Image<n>`, 240 x 240 at its row's top.
    static QRect cell(int n);
    // The top of day d's row.
    static int rowTop(int day);

    // Day d's date caption label (`Label7` for day 1 ... `Label13` for day 31), 855 x 255.
    static QString captionName(int day);
    static QRect caption(int day);
    // Day d's month digits, `Label14(d - 1)`, 195 x 195.
    static QRect monthDigits(int day);

    struct Header {
        QString name;
        QString text;
        QRect place;
        bool smallFont; // "日期" and "情况": 宋体 8.25 pt; the others the window's default font, centred
    };
    static const std::vector<Header>& headers();

    // The grid's own lines (column and row lines and the two header diagonals); the window's
    // frame lines give the grid its outer edges.
    static const std::vector<QLine>& lines();

    struct LegendItem {
        QString name;
        QString text; // empty for the two discs
        QRect place;
        QRgb fill; // the discs' fill colour
    };
    static const std::vector<LegendItem>& legend();
};

} // namespace grid
