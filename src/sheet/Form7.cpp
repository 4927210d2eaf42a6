#include "Form7.h"

#include "PagePrinter.h"
#include "PageRules.h"
#include "grid/MonthRule.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Timer.h"
#include "platform/forms/Twips.h"
#include "platform/system/AwaitedWork.h"
#include "platform/system/Fonts.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QLoggingCategory>

#include <algorithm>

Q_DECLARE_LOGGING_CATEGORY(lcPagePrinter)

using namespace Qt::StringLiterals;
using platform::Label;
using platform::setTwipsGeometry;

namespace sheet {
namespace {

Label* textLabel(QWidget* body, const QString& name, const QString& text, int left, int top,
                 const QFont* font = nullptr) {
    auto* l = new Label(body, name, text);
    if (font)
        l->setFont(*font);
    l->setAutoSize(true);
    l->adjustSize();
    platform::moveTwips(l, left, top);
    return l;
}

// The row of day 1 to 31: its half (0 left, 1 right) and its row in that half.
int halfOf(int day) {
    return day <= 16 ? 0 : 1;
}
int rowOf(int day) {
    return day <= 16 ? day - 1 : day - 17;
}

} // namespace

Form7::Form7() {
    setCaption(u"打印浏览器"_s);
    setBorder(Border::None);
    setShowInTaskbar(false);
    setBackColor(Qt::white);
    setClientSizeTwips(9480, kPageHeight);
    QWidget* b = body();
    b->setFont(platform::windowsFont(u"宋体"_s, 9));

    auto* rules = new PageRules(b);
    rules->setObjectName(u"Rules"_s);
    rules->add(120, 120, 120, kFrameBottom, 2);
    rules->add(9240, 120, 9240, kFrameBottom, 2);
    rules->add(120, 120, 9240, 120, 2);
    rules->add(120, 7560, 9240, 7560, 2);
    rules->add(120, kFrameBottom, 9240, kFrameBottom, 2);
    rules->add(120, 1440, 9240, 1440, 2);
    rules->add(4680, 1440, 4680, 7560, 2);
    for (int x : {1080, 2280, 3480, 6840, 8040})
        rules->add(x, 1440, x, 7560);
    rules->add(5640, 1440, 5640, 7200);
    rules->add(120, 1800, 9240, 1800);
    for (int y = 2160; y <= 7200; y += 360)
        rules->add(120, y, 9240, y);
    rules->add(120, 1440, 1080, 1800);
    rules->add(4680, 1440, 5640, 1800);
    rules->add(6190, 7200, 6190, 7560);

    Label1 = new Label(b, u"Label1"_s, u"1月记工情况"_s);
    Label1->setFont(platform::windowsFont(u"宋体"_s, 42, true));
    Label1->setCentred(true);
    setTwipsGeometry(Label1, 120, 360, 9135, 975);

    const QFont small = platform::windowsFont(u"宋体"_s, 8.25);
    int n = 2;
    for (auto [dateX, headX, headY] : {std::tuple{150, 720, 1480}, std::tuple{4710, 5280, 1485}}) {
        textLabel(b, u"Label"_s + QString::number(n++), u"日期"_s, dateX, 1605, &small);
        textLabel(b, u"Label"_s + QString::number(n++), u"情况"_s, headX, headY, &small);
    }

    const QFont head = platform::windowsFont(u"宋体"_s, 12, true);
    const struct {
        QString text;
        QColor color;
        int x[2];
    } heads[] = {{u"全天"_s, QColor(0, 192, 0), {1200, 5760}},
                 {u"半天"_s, QColor(0, 0, 255), {2400, 6960}},
                 {u"休假"_s, QColor(255, 0, 0), {3600, 8160}}};
    for (const auto& h : heads) {
        for (int half = 0; half < 2; ++half) {
            auto* l = new Label(b, h.text + QString::number(half), h.text);
            l->setFont(head);
            l->setForeColor(h.color);
            l->setCentred(true);
            setTwipsGeometry(l, h.x[half], 1500, 975, 255);
        }
    }

    // Date labels "  月07日" with the two-digit month laid over their two leading blanks.
    const QFontMetrics fm(b->font());
    for (int d = 1; d <= 31; ++d) {
        const int number = d == 1 ? 7 : d + 12;
        const int x = halfOf(d) == 0 ? 240 : 4800;
        const int y = 1920 + 360 * rowOf(d);
        dates_[d - 1] = textLabel(b, u"Label"_s + QString::number(number),
                                  u"  月"_s + grid::MonthRule::twoDigitMonth(d) + u"日"_s, x, y);
        auto* month = Label8.add(d - 1, new Label(b, {}, u"01"_s));
        month->setAutoSize(true);
        month->adjustSize();
        platform::moveTwips(month, x, y);
        // Digits are wider than blanks in the stand-in faces: the date moves right so that "月"
        // follows the month digits.
        const int shift = fm.horizontalAdvance(u"01"_s) - fm.horizontalAdvance(u"  "_s);
        dates_[d - 1]->move(dates_[d - 1]->x() + std::max(0, shift), dates_[d - 1]->y());
    }

    const QFont markFont = platform::windowsFont(u"宋体"_s, 12, true);
    for (int d = 1; d <= 31; ++d) {
        const int y = 1860 + 360 * rowOf(d);
        for (int c = 0; c < 3; ++c) {
            const int x = heads[c].x[halfOf(d)];
            auto* m = new Label(b, u"Label"_s + QString::number(41 + 3 * d + c), u"●"_s);
            m->setFont(markFont);
            m->setCentred(true);
            setTwipsGeometry(m, x, y, 975, 255);
            m->setVisible(false);
            marks_[3 * (d - 1) + c] = m;
        }
    }

    textLabel(b, u"Label137"_s, u"本月总上班天数:"_s, 4845, 7305);
    Label138 = new Label(b, u"Label138"_s);
    Label138->setCentred(true);
    setTwipsGeometry(Label138, 6240, 7305, 540, 255);
    // The pay on a row of its own below the days, across the sheet, its value just after its
    // caption's text: the right half's last row leaves a pay of fourteen digits no room.
    const auto* payCaption = textLabel(b, u"Label139"_s, u"本月工资："_s, 4845, 7665);
    Label140 = textLabel(b, u"Label140"_s, QString(), 4845, 7665);
    Label140->move(payCaption->geometry().right() + 1, Label140->y());

    Timer1 = new platform::Timer(this, u"Timer1"_s, 500, true);
    connect(Timer1, &platform::Timer::TimerEvent, this, &Form7::Timer1_Timer);
}

Label* Form7::dateLabel(int day) const {
    return dates_.at(day - 1);
}

Label* Form7::markLabel(int day, int column) const {
    return marks_.at(3 * (day - 1) + column);
}

void Form7::fill(const QString& twoDigitMonth, const PrintSheet& sheet) {
    for (int i = 0; i <= 30; ++i)
        Label8[i]->setCaption(twoDigitMonth);
    for (int m = 1; m <= 12; ++m) {
        if (twoDigitMonth != grid::MonthRule::twoDigitMonth(m))
            continue;
        Label1->setCaption(QString::number(m) + u"月记工情况"_s);
        for (int d = 29; d <= 31; ++d) {
            const bool has = grid::MonthRule::hasDay(m, d);
            dates_[d - 1]->setVisible(has);
            Label8[d - 1]->setVisible(has);
        }
    }
    for (int d = 1; d <= 31; ++d) {
        const bool* shown = &sheet.cellShown[3 * (d - 1)];
        if (shown[0] && shown[1] && shown[2])
            continue;
        for (int c = 0; c < 3; ++c) {
            if (shown[c]) {
                markLabel(d, c)->setVisible(true);
                break;
            }
        }
    }
    Label138->setCaption(sheet.daysWorkedText);
    Label140->setCaption(sheet.payText);
}

void Form7::beginWait() {
    wait_.emplace();
}

void Form7::Timer1_Timer() {
    Timer1->setEnabled(false);
    if (!isLoaded())
        return;
    // The page renders itself: the stand-in for the window capture through the clipboard, which
    // leaves the user's clipboard alone and needs no temporary file.
    const QPixmap page = body()->grab();
    setPicture(page);
    // The print system may keep the printout waiting for about 10 s: meanwhile the windows repaint
    // and the window system is answered.
    const QImage image = page.toImage();
    const QString title = Label1->caption();
    PagePrinter::Outcome outcome = PagePrinter::Outcome::Failed;
    printing_ = true;
    platform::awaitWork([&] { outcome = PagePrinter::print(image, title); });
    printing_ = false;
    wait_.reset(); // its box has the normal cursor
    switch (outcome) {
    case PagePrinter::Outcome::Printed:
        break;
    case PagePrinter::Outcome::NoPrinter:
        platform::msgBox(PagePrinter::kNoPrinter, platform::MsgButtons::Ok, u"提示"_s);
        break;
    case PagePrinter::Outcome::Failed:
        platform::msgBox(PagePrinter::kPrintFailed, platform::MsgButtons::Ok, u"提示"_s);
        break;
    }
    UnloadMe();
}

void Form7::closeEvent(QCloseEvent* e) {
    if (!printing_) {
        Form::closeEvent(e);
        return;
    }
    // The page goes once the printout has ended, within the print system's bound.
    e->ignore();
    qCInfo(lcPagePrinter) << "a close request for the print page waits until the printout has ended";
}

void Form7::Unload() {
    wait_.reset();
}

} // namespace sheet
