// The main window's totals under a real X server (xvfb-run), bare and with openbox: the days worked
// and the pay, from the shortest to the longest the sheet can show, each fit their text inside the
// window, apart from each other and from every other control; screenshots for a look by eye.
#include "XvfbProgram.h"
#include "platform/forms/Label.h"
#include "platform/forms/Line.h"
#include "platform/ini/Codepage.h"
#include "records/Globals.h"
#include "records/RecordFile.h"
#include "support/QtTestSupport.h"
#include "support/WindowSystem.h"

#include <QFile>
#include <QFontMetrics>
#include <QScreen>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The record file: a wage of `wage` a day, and in `month` `full` full days and one half day when `half`.
QByteArray records(const QString& wage, int month, int full, bool half) {
    QString text =
        u"[数据]\r\n[工资]\r\n是否开启每日工资=Yes\r\n每日工资=%1\r\n[【默认员工】-记工]\r\n当前月份=%2\r\n"_s
            .arg(wage)
            .arg(month);
    for (int day = 1; day <= full; ++day)
        text += u"%1月%2日情况=全天\r\n"_s.arg(month).arg(day);
    if (half)
        text += u"%1月%2日情况=半天\r\n"_s.arg(month).arg(full + 1);
    return *platform::encodeGbk(text);
}

// The part of the label its text takes.
QRect textRect(const platform::Label* label) {
    const QRect r = label->geometry();
    const int width = QFontMetrics(label->font()).horizontalAdvance(label->text());
    return {r.topLeft(), QSize(width, r.height())};
}

TEST(TotalsXvfbCheck, TheDaysAndThePayFitTheirTexts) {
    ASSERT_NE(QGuiApplication::platformName(), u"offscreen"_s);
    const struct {
        QString wage;
        int month, full;
        bool half;
        QString days, pay, shot;
    } cases[] = {
        {u"350"_s, 1, 30, true, u"30.5天"_s, u"10675元"_s, u"totals-usual"_s},
        {u"99999"_s, 3, 30, true, u"30.5天"_s, u"3049969.5元"_s, u"totals-seven-digits"_s},
        {u"999999999999"_s, 5, 30, true, u"30.5天"_s, u"30499999999969.5元"_s, u"totals-longest"_s},
        {u"999999999999"_s, 7, 31, false, u"31天"_s, u"30999999999969元"_s, u"totals-whole-month"_s},
        {u"5"_s, 8, 0, true, u"0.5天"_s, u"2.5元"_s, u"totals-short"_s},
    };
    XvfbProgram p;
    sheet::Form1* main = p.start([&](const QString& recordFile) {
        QFile f(recordFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(records(cases[0].wage, cases[0].month, cases[0].full, cases[0].half));
    });
    ASSERT_NE(main, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shot.toStdString());
        {
            QFile f(records::IniFilePath);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(records(c.wage, c.month, c.full, c.half));
        }
        platform::IniFile::forgetAll();
        ASSERT_TRUE(main->Combo1->setText(u"%1月"_s.arg(c.month))); // the month switch counts anew
        support::processEvents();
        auto* daysCaption = support::find<platform::Label>(main, u"Label54"_s);
        auto* payCaption = support::find<platform::Label>(main, u"Label15"_s);
        ASSERT_EQ(main->Label55->text(), c.days);
        ASSERT_EQ(main->Label49->text(), c.pay);
        EXPECT_EQ(daysCaption->text(), u"本月总上班天数："_s);
        EXPECT_EQ(payCaption->text(), u"总工资："_s);
        const QImage screen = support::screenshot(c.shot);
        ASSERT_FALSE(screen.isNull());

        const QWidget* body = main->Label55->parentWidget();
        const QList<const platform::Label*> totals{daysCaption, main->Label55, payCaption, main->Label49};
        for (const platform::Label* l : totals) {
            SCOPED_TRACE(l->objectName().toStdString());
            EXPECT_TRUE(l->isVisible());
            EXPECT_GE(l->width(), textRect(l).width()) << "the label is narrower than its text";
            EXPECT_TRUE(body->rect().contains(l->geometry())) << "the label leaves the window";
            // Nothing else is drawn where the text is; the frame lines end above it.
            for (const QWidget* other : body->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (!other->isVisible() || totals.contains(other))
                    continue;
                if (qobject_cast<const platform::Line*>(other)) {
                    EXPECT_FALSE(other->geometry().intersects(textRect(l)))
                        << other->objectName().toStdString();
                    continue;
                }
                EXPECT_FALSE(other->geometry().intersects(l->geometry()))
                    << "overlaps " << other->objectName().toStdString();
            }
        }
        // Each caption is followed by its value; the day count ends before the pay's caption, with room
        // between them.
        EXPECT_LE(textRect(daysCaption).right(), main->Label55->x());
        EXPECT_LE(textRect(payCaption).right(), main->Label49->x());
        const bool sameLine = payCaption->y() == main->Label55->y();
        if (sameLine)
            EXPECT_GE(payCaption->x() - textRect(main->Label55).right(),
                      QFontMetrics(payCaption->font()).height() / 2);
        else
            EXPECT_GE(payCaption->y(), main->Label55->geometry().bottom());
    }
    main->UnloadMe();
}

} // namespace
