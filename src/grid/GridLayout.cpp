/*
 * Computes the fixed geometry of a 31-day grid in two blocks, with its headers, ruling lines and
 * legend. rowTop gives the vertical position that cells, captions and month digits share, so a
 * change there moves all three, except the two captions that have tops of their own. The functions
 * for cells, captions and digits each choose the block by day <= 20, so a change of the split has
 * to be made in every one of them and in the line counts. The tables are built on first use and
 * handed out by reference.
 */
#include "GridLayout.h"

#include "grid/DayGridModel.h"

#include <array>

using namespace Qt::StringLiterals;

namespace grid {

// Both blocks start at 1140, so days 1 and 21 stand side by side: day 5 gives 1140 + 360 * 4 =
// 2580, and day 25 gives the same.
int GridLayout::rowTop(int day) {
    return 1140 + 360 * (day <= 20 ? day - 1 : day - 21);
}

QRect GridLayout::cell(int n) {
    static constexpr std::array<int, 3> leftX{1440, 2160, 2880};
    static constexpr std::array<int, 3> rightX{4800, 5520, 6240};
    const int day = DayGridModel::dayOfCell(n);
    const int column = static_cast<int>(DayGridModel::columnOfCell(n));
    const int x = day <= 20 ? leftX[column] : rightX[column];
    return {x, rowTop(day), kCellSize, kCellSize};
}

QString GridLayout::captionName(int day) {
    // Days 1 and 2 are Label7 and Label8; days 3 to 31 count down from Label43 to Label13.
    static constexpr std::array<int, 31> numbers{7,  8,  43, 42, 41, 40, 39, 38, 37, 36, 35,
                                                 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24,
                                                 23, 22, 21, 20, 19, 18, 17, 16, 13};
    // at() throws for a day outside 1 to 31 instead of reading past the table.
    return u"Label"_s + QString::number(numbers.at(day - 1));
}

QRect GridLayout::caption(int day) {
    int top = rowTop(day);
    // These two captions stand slightly below their row's top, which is 2580 for day 25 and 4740
    // for day 31.
    if (day == 25)
        top = 2595;
    else if (day == 31)
        top = 4760;
    return {day <= 20 ? 240 : 3600, top, 855, 255};
}

QRect GridLayout::monthDigits(int day) {
    int left = day <= 20 ? 340 : 3690;
    if (day == 20)
        left = 345;
    return {left, rowTop(day), 195, 195};
}

const std::vector<GridLayout::Header>& GridLayout::headers() {
    static const std::vector<Header> h{
        {u"Label2"_s, u"日期"_s, {195, 885, 375, 150}, true},
        {u"Label3"_s, u"情况"_s, {795, 765, 375, 150}, true},
        {u"Label4"_s, u"全天"_s, {1320, 825, 495, 255}, false},
        {u"Label5"_s, u"半天"_s, {2040, 825, 495, 255}, false},
        {u"Label6"_s, u"休假"_s, {2760, 825, 495, 255}, false},
        {u"Label44"_s, u"日期"_s, {3555, 885, 375, 150}, true},
        {u"Label45"_s, u"情况"_s, {4155, 765, 375, 150}, true},
        {u"Label46"_s, u"全天"_s, {4680, 825, 495, 255}, false},
        {u"Label47"_s, u"半天"_s, {5400, 825, 495, 255}, false},
        {u"Label48"_s, u"休假"_s, {6120, 825, 495, 255}, false},
    };
    return h;
}

const std::vector<QLine>& GridLayout::lines() {
    static const std::vector<QLine> l = [] {
        std::vector<QLine> v;
        for (int x : {1200, 1920, 2640})
            v.emplace_back(x, 720, x, 8280);
        // Line k is the top of day k + 1's row, 60 above its cells. The last one, 1080 + 360 * 19
        // = 7920, tops day 20, whose row ends where the column lines do, at 8280.
        for (int k = 0; k <= 19; ++k)
            v.emplace_back(120, 1080 + 360 * k, 3360, 1080 + 360 * k);
        v.emplace_back(120, 720, 1200, 1080);
        for (int x : {4560, 5280, 6000})
            v.emplace_back(x, 720, x, 5040);
        for (int k = 0; k <= 10; ++k)
            v.emplace_back(3480, 1080 + 360 * k, 6720, 1080 + 360 * k);
        v.emplace_back(3480, 720, 4560, 1080);
        return v;
    }();
    return l;
}

const std::vector<GridLayout::LegendItem>& GridLayout::legend() {
    // qRgb sets the alpha byte to 255, so the fill 0 of the text items differs from any colour
    // made with it, black included.
    static const std::vector<LegendItem> l{
        {u"Label51"_s, u"图标示意："_s, {120, 8520, 900, 180}, 0},
        {u"Shape95"_s, {}, {1080, 8475, 255, 255}, qRgb(255, 255, 0)},
        {u"Label52"_s, u"待选择"_s, {1440, 8520, 540, 180}, 0},
        {u"Shape96"_s, {}, {2280, 8475, 255, 255}, qRgb(0, 255, 0)},
        {u"Label53"_s, u"已选择"_s, {2640, 8520, 540, 180}, 0},
    };
    return l;
}

} // namespace grid
