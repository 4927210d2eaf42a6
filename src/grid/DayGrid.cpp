#include "DayGrid.h"

#include "grid/GridHost.h"
#include "grid/GridLayout.h"
#include "grid/MonthRule.h"
#include "grid/NumberText.h"
#include "platform/forms/CommandButton.h"
#include "platform/forms/Image.h"
#include "platform/forms/Label.h"
#include "platform/forms/Line.h"
#include "platform/forms/Shape.h"
#include "platform/forms/Twips.h"
#include "platform/system/Fonts.h"
#include "platform/system/Paths.h"
#include "records/Globals.h"
#include "records/RecordFile.h"
#include "records/WriteBatch.h"

#include <QFontMetrics>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace grid {

namespace {

void place(QWidget* w, const QRect& twips) {
    platform::setTwipsGeometry(w, twips.x(), twips.y(), twips.width(), twips.height());
}

// The cells' design picture: a yellow disc with a black rim on a transparent ground.
QPixmap designPicture() {
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(255, 255, 0));
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.end();
    return QPixmap::fromImage(image);
}

QString unmarkedIconPath() {
    return platform::programFolder() + u"/Ico/No.ico"_s;
}
QString markIconPath() {
    return platform::programFolder() + u"/Ico/Yes.ico"_s;
}

// The design puts the month digits over the three leading spaces of the centred caption, as 宋体
// draws them. With the font in use here the spaces are narrower, so the digits go where the
// caption's "月" actually starts, and take the width of their text.
void fitOverLeadingSpaces(platform::Label* digits, const platform::Label* caption) {
    const QFontMetrics fm(caption->font());
    const QString text = caption->caption();
    const QRect c = caption->geometry();
    const int monthStart =
        c.x() + (c.width() - fm.horizontalAdvance(text)) / 2 + fm.horizontalAdvance(u"   "_s);
    const int width = QFontMetrics(digits->font()).horizontalAdvance(digits->caption()) + 1;
    digits->setGeometry(monthStart - width, digits->y(), width, digits->height());
}

} // namespace

QString DayGrid::workerSection(const QString& worker) {
    return worker + u"-记工"_s;
}

DayGrid::DayGrid(QWidget* body, GridHost& host) : QObject(body), host_(host) {
    // Lines first, so that every other control lies above them.
    int lineIndex = 0;
    for (const QLine& l : GridLayout::lines()) {
        auto* line =
            new platform::Line(body, u"GridLine(%1)"_s.arg(lineIndex++), l.x1(), l.y1(), l.x2(), l.y2());
        line->lower();
    }

    const QFont headerFont = platform::windowsFont(u"宋体"_s, 8.25);
    for (const auto& h : GridLayout::headers()) {
        auto* label = new platform::Label(body, h.name, h.text);
        label->setTransparent(true);
        place(label, h.place);
        if (h.smallFont) {
            label->setFont(headerFont);
            label->setAutoSize(true); // the design's 150 twips cut the substitute font's glyphs
        } else {
            label->setCentred(true);
        }
    }

    for (int d = 1; d <= DayGridModel::kDays; ++d) {
        auto* caption = new platform::Label(body, GridLayout::captionName(d), MonthRule::dayCaption(d));
        caption->setTransparent(true);
        caption->setCentred(true);
        place(caption, GridLayout::caption(d));
        captions_[d - 1] = caption;
    }
    // The month digits lie over the captions' three leading spaces.
    for (int d = 1; d <= DayGridModel::kDays; ++d) {
        auto* digits = new platform::Label(body, u"Label14(%1)"_s.arg(d - 1), u"01"_s);
        digits->setTransparent(true);
        place(digits, GridLayout::monthDigits(d));
        fitOverLeadingSpaces(digits, captions_[d - 1]);
        monthDigits_[d - 1] = digits;
    }

    design_ = designPicture();
    for (int n = 1; n <= DayGridModel::kCells; ++n) {
        auto* cell = new platform::Image(body, u"Image%1"_s.arg(n));
        place(cell, GridLayout::cell(n));
        cell->setPicture(design_);
        connect(cell, &platform::Image::Click, this, [this, n] { ImageClick(n); });
        cells_[n - 1] = cell;
    }

    for (const auto& item : GridLayout::legend()) {
        if (item.text.isEmpty()) {
            auto* disc = new platform::Shape(body, item.name, platform::Shape::Circle);
            disc->setFillColor(QColor(item.fill));
            place(disc, item.place);
        } else {
            auto* label = new platform::Label(body, item.name, item.text);
            label->setTransparent(true);
            label->setAutoSize(true);
            platform::moveTwips(label, item.place.x(), item.place.y());
        }
    }

    auto* reset = new platform::CommandButton(body, u"Command1"_s, u"复位"_s);
    platform::setTwipsGeometry(reset, 6000, 6240, 615, 375);
    reset->hide();
    connect(reset, &QPushButton::clicked, this, &DayGrid::Command1_Click);

    label12_ = new platform::Label(body, u"Label12"_s, u"【每日情况分析】"_s);
    label12_->setBorder(true);
    platform::setTwipsGeometry(label12_, 3600, 6360, 1575, 255);
    label12_->hide();
}

const QPixmap& DayGrid::pictureOf(CellPicture picture) const {
    switch (picture) {
    case CellPicture::Design:
        break;
    case CellPicture::Unmarked:
        return unmarked_;
    case CellPicture::Mark:
        return mark_;
    }
    return design_;
}

void DayGrid::applyCell(int n) {
    const CellState& s = model_.cell(n);
    platform::Image* cell = cells_[n - 1];
    // A cell is hidden first and shown last, so what changes in between asks for no repaint of
    // its own. A hidden cell gets its picture when it is shown again: nobody sees it before.
    if (!s.shown && !cell->isHidden())
        cell->setVisible(false);
    if (cell->testAttribute(Qt::WA_ForceDisabled) == s.enabled)
        cell->setEnabled(s.enabled);
    const QPixmap& picture = pictureOf(s.picture);
    if (s.shown && cell->picture().cacheKey() != picture.cacheKey())
        cell->setPicture(picture);
    if (s.shown && cell->isHidden())
        cell->setVisible(true);
}

void DayGrid::applyAllCells() {
    // Nothing is painted before the event loop runs again: the cells that changed are painted then,
    // together, and the others are left as they are on screen.
    for (int n = 1; n <= DayGridModel::kCells; ++n)
        applyCell(n);
}

void DayGrid::Command1_Click() {
    model_.reset(MonthRule::monthNumber(host_.monthText()));
    // One look at the icon file per reset: a changed file shows at once, an unchanged one is not
    // decoded 93 times. A missing or unreadable file leaves the cells without a picture.
    unmarked_ = icons_.picture(unmarkedIconPath());
    if (replaying_)
        return; // the month switch shows the cells and the pay at its end
    applyAllCells();
    host_.refreshPay();
}

void DayGrid::ImageClick(int n) {
    if (locked_)
        return;
    SetDayStatus(DayGridModel::dayOfCell(n), DayGridModel::columnOfCell(n));
}

void DayGrid::SetDayStatus(int day, Column column) {
    const QString month = host_.monthText();
    // With no month shown there is no day key to write ("7日情况" would be no record at all).
    if (MonthRule::monthNumber(month) == 0)
        return;
    records::WriteToINI(workerSection(records::CurrentWorker), MonthRule::dayKey(month, day),
                        DayStatus::text(column));

    const int n = DayGridModel::cellNumber(day, column);
    const bool alreadyMark = model_.mark(n);
    if (column != Column::DayOff && !alreadyMark)
        records::DaysWorked += DayStatus::weight(column);
    if (replaying_)
        return; // the switch read the mark icon once and shows the cells and labels at its end

    mark_ = icons_.picture(markIconPath());
    const int first = DayGridModel::cellNumber(day, Column::FullDay);
    for (int c = first; c < first + 3; ++c)
        applyCell(c);
    if (column != Column::DayOff)
        showDaysWorked();
    host_.refreshPay();
}

void DayGrid::showDaysWorked() {
    host_.setDaysWorkedText(NumberText::fromDouble(records::DaysWorked) + u"天"_s);
}

void DayGrid::Combo1_Click() {
    // Up to 32 writes: one durable replacement of the record file at the end of the switch.
    records::WriteBatch batch;
    // The cells, the month digits, the captions, the days worked and the pay that changed are
    // painted together when the event loop runs again.
    {
        struct Replay {
            bool& on;
            explicit Replay(bool& flag) : on(flag) { on = true; }
            ~Replay() { on = false; }
        } replay(replaying_);

        mark_ = icons_.picture(markIconPath());
        Command1_Click();
        records::DaysWorked = 0;

        const QString monthText = host_.monthText();
        const int month = MonthRule::monthNumber(monthText);
        const QString section = workerSection(records::CurrentWorker);
        bool lateDayStored = false;
        for (int d = 1; d <= DayGridModel::kDays; ++d) {
            const QString stored = records::GetFromINI(section, MonthRule::dayKey(monthText, d));
            lateDayStored = lateDayStored || (d >= 29 && !stored.isEmpty());
            if (const auto column = DayStatus::columnOf(stored))
                SetDayStatus(d, *column);
        }
        if (month != 0)
            showMonth(section, month, lateDayStored);
    }
    // Label12, the switch's hidden scratch label, ends it empty.
    label12_->setCaption(QString());
    applyAllCells();
    showDaysWorked();
    // Always ends with the pay refresh, so the pay follows the days worked just counted.
    host_.refreshPay();
}

void DayGrid::showMonth(const QString& section, int month, bool lateDayStored) {
    records::WriteToINI(section, u"当前月份"_s, QString::number(month));

    const QString digits = MonthRule::twoDigitMonth(month);
    for (int d = 1; d <= DayGridModel::kDays; ++d)
        monthDigits_[d - 1]->setCaption(MonthRule::hasDay(month, d) ? digits : QString());
    for (int d = 29; d <= DayGridModel::kDays; ++d)
        captions_[d - 1]->setCaption(MonthRule::hasDay(month, d) ? MonthRule::dayCaption(d) : QString());

    // A stored value on day 29, 30 or 31 keeps those cells as the reset and the replay left them:
    // showing them by the month's length would bring back the hidden siblings of a mark.
    if (!lateDayStored)
        model_.showDaysOfMonth(month);
}

} // namespace grid
