/*
 * Drives the daily-wage window from the main window's menu and checks what its buttons leave
 * behind: the messages shown, the 工资 keys of the record file, and the pay label and menu tick of
 * the main window. Every test begins with a record file holding one half day in January, so a wage
 * of 100 shows as 50元. The window is modal, so the steps to take inside it are handed to
 * withWageWindow, which queues them before it clicks the menu entry.
 */
#include "SheetTest.h"

#include "platform/forms/TextBox.h"
#include "records/Globals.h"
#include "records/RecordFile.h"
#include "sheet/Form12.h"

#include <QLineEdit>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

class Form12Test : public SheetTest {
  protected:
    // Opens the daily-wage window from the menu; body runs while it is shown modally.
    void withWageWindow(const std::function<void(sheet::Form12&)>& body) {
        // Queued before the click below, because that click does not come back while the modal
        // window is open; the timer fires inside the window's own event loop.
        QTimer::singleShot(0, [&] {
            auto* w = platform::loadedForm<sheet::Form12>();
            ASSERT_NE(w, nullptr);
            body(*w);
            // The body may have closed the window already, so the loaded form is asked for before
            // w is touched. A window still open is cancelled here, even after a failed ASSERT in
            // the body, or the click would never return.
            if (platform::loadedForm<sheet::Form12>() && w->isLoaded())
                w->Command2_Click();
        });
        support::click(main->MeiRiGongZi);
    }
    QStringList shownTexts() {
        QStringList out;
        for (const auto& b : platform::script::shown())
            out << b.text;
        return out;
    }
    void SetUp() override {
        SheetTest::SetUp();
        folder->writeRecordFile({u"[【默认员工】-记工]"_s, u"当前月份=1"_s, u"1月1日情况=半天"_s});
        main = &start();
        // Messages from the start are dropped, so the tests count their own only.
        platform::script::clearShown();
    }
    sheet::Form1* main = nullptr;
};

TEST_F(Form12Test, OkStoresTheWageAndShowsThePay) {
    withWageWindow([&](sheet::Form12& w) {
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(w.Text1->text(), QString());
        w.Text1->setText(u"100"_s);
        w.Command1_Click();
    });
    EXPECT_EQ(platform::loadedForm<sheet::Form12>(), nullptr);
    EXPECT_EQ(shownTexts(), QStringList({u"设置成功，如需修改再次输入即可"_s}));
    EXPECT_EQ(records::GetFromINI(u"工资"_s, u"每日工资"_s), u"100"_s);
    EXPECT_EQ(records::GetFromINI(u"工资"_s, u"是否开启每日工资"_s), u"Yes"_s);
    EXPECT_EQ(main->Label49->caption(), u"50元"_s);
    EXPECT_TRUE(main->MeiRiGongZi->ticked());

    // This click makes 2 January a full day: 0.5 + 1 = 1.5 days, times 100 is 150元.
    support::click(find(u"Image4"_s));
    EXPECT_EQ(main->Label49->caption(), u"150元"_s);

    // The next opening starts empty; switching off keeps the wage.
    withWageWindow([&](sheet::Form12& w) {
        EXPECT_EQ(w.Text1->text(), QString());
        w.Command3_Click();
    });
    EXPECT_EQ(main->Label49->caption(), u"未开启"_s);
    EXPECT_FALSE(main->MeiRiGongZi->ticked());
    EXPECT_EQ(shownTexts().back(), u"已关闭工资计算，如需开启再次输入即可"_s);
    EXPECT_EQ(records::GetFromINI(u"工资"_s, u"是否开启每日工资"_s), u"No"_s);
    EXPECT_EQ(records::GetFromINI(u"工资"_s, u"每日工资"_s), u"100"_s);
}

TEST_F(Form12Test, OkRefusesAnEmptyBoxAndTooManyDigits) {
    // Nothing typed and thirteen digits are both refused, and the window stays open for another
    // try.
    for (const QString& typed : {u""_s, u"1234567890123"_s}) {
        platform::script::clearShown();
        withWageWindow([&](sheet::Form12& w) {
            w.Text1->setText(typed);
            w.Command1_Click();
            EXPECT_TRUE(w.isLoaded());
            EXPECT_TRUE(w.isVisible());
        });
        EXPECT_EQ(shownTexts(), QStringList({u"请输入正整数"_s})) << qPrintable(typed);
        // Empty rather than "No": a refused entry does not write the switch at all.
        EXPECT_EQ(records::GetFromINI(u"工资"_s, u"是否开启每日工资"_s), QString());
        EXPECT_EQ(main->Label49->caption(), u"未开启"_s);
    }
    withWageWindow([&](sheet::Form12& w) {
        // Twelve digits are the longest entry accepted here. Half a day of it is 499999999999.5,
        // which must appear in full, neither rounded nor in exponent form.
        w.Text1->setText(u"999999999999"_s);
        w.Command1_Click();
    });
    EXPECT_EQ(main->Label49->caption(), u"499999999999.5元"_s);
}

TEST_F(Form12Test, NonDigitsEmptyTheBoxWithOneMessage) {
    // Full-width digits, a minus sign and a decimal point count as non-digits too.
    for (const QString& typed : {u"1a2b"_s, u"-5"_s, u"１２"_s, u"3.5"_s, u"十"_s}) {
        platform::script::clearShown();
        withWageWindow([&](sheet::Form12& w) {
            w.Text1->setText(u"12"_s);
            EXPECT_TRUE(platform::script::shown().isEmpty());
            auto* edit = qobject_cast<QLineEdit*>(w.Text1->editor());
            ASSERT_NE(edit, nullptr);
            // The text goes in through the inner line edit, as typing does. Emptying the box
            // changes its text once more, and that second change must not bring a second message.
            edit->setText(typed);
            EXPECT_EQ(w.Text1->text(), QString()) << qPrintable(typed);
        });
        EXPECT_EQ(shownTexts(), QStringList({u"请输入正整数"_s})) << qPrintable(typed);
    }
    EXPECT_FALSE(main->MeiRiGongZi->ticked());
}

TEST_F(Form12Test, CancelChangesNothing) {
    // Comparing the raw bytes also catches a rewrite that leaves the values the same.
    const QByteArray before = folder->recordBytes();
    withWageWindow([&](sheet::Form12& w) {
        w.Text1->setText(u"88"_s);
        w.Command2_Click();
    });
    EXPECT_EQ(folder->recordBytes(), before);
    EXPECT_EQ(main->Label49->caption(), u"未开启"_s);
    EXPECT_TRUE(platform::script::shown().isEmpty());
}

} // namespace
