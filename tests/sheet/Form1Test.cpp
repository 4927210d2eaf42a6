/*
 * Checks the main window through its load, its first activation and the clicks and month switches
 * after that. A test writes a record file and sets the service hooks it needs first, because
 * loading the form already reads the one and calls the other. platform::form loads the window
 * without activating it, while start() also brings the first activation, which selects the worker
 * and the month. A loaded form is kept and handed out again, so tests that go through several
 * record files discard it before each new load.
 */
#include "SheetTest.h"
#include "support/NoRegularFiles.h"

#include "grid/DayGrid.h"
#include "online/Globals.h"
#include "platform/forms/Image.h"
#include "platform/forms/MenuArray.h"
#include "platform/forms/TextBox.h"
#include "platform/forms/Twips.h"
#include "records/Globals.h"
#include "records/RecordFile.h"
#include "sheet/Form1Layout.h"

#include <QFile>
#include <QMenu>
#include <QMenuBar>

#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

TEST_F(SheetTest, LoadOfflineShowsNoticeNoSignalAndWritesTheDefaultPosition) {
    // The file has no stored position, so the "0" read back further down can only have been
    // written by the load.
    folder->writeRecordFile({u"[多人记工]"_s, u"当前总子菜单项=0"_s});
    sheet::Form1& f = platform::form<sheet::Form1>();
    EXPECT_EQ(online::NetworkAvailable, 0);
    EXPECT_EQ(f.TextBox1->text(), u"[您当前网络未连接，无法获取]"_s);
    EXPECT_EQ(f.延时->caption(), u"无信号"_s);
    EXPECT_FALSE(f.信号->picture().isNull());
    EXPECT_EQ(records::GetFromINI(u"数据"_s, u"当前员工数组编号"_s), u"0"_s);
    EXPECT_EQ(f.Label49->caption(), u"未开启"_s);
    EXPECT_FALSE(f.picture().isNull());
    EXPECT_TRUE(platform::script::shown().isEmpty());
}

TEST_F(SheetTest, OnlineLoadHandsOverInsteadOfTheNotice) {
    int handedOver = 0;
    // The hooks must be in place before the form is asked for, since the load calls them. With a
    // true onlineTest the text of TextBox1 is left to onlineStart, which must run exactly once.
    sheet::Form1::services().onlineTest = [] { return true; };
    sheet::Form1::services().onlineStart = [&](sheet::Form1& f) {
        ++handedOver;
        f.TextBox1->setText(u"公告"_s);
    };
    sheet::Form1& f = platform::form<sheet::Form1>();
    EXPECT_EQ(online::NetworkAvailable, 1);
    EXPECT_EQ(handedOver, 1);
    EXPECT_EQ(f.TextBox1->text(), u"公告"_s);
}

TEST_F(SheetTest, AMissingBackgroundIsT2AndAPlainWindow) {
    // The path points into the test's own folder at a file that was never made. The load must
    // carry on after the one message, with no picture set.
    folder->writeRecordFile({u"[数据]"_s, u"皮肤背景="_s + folder->path() + u"/gone.jpg"_s});
    sheet::Form1& f = platform::form<sheet::Form1>();
    ASSERT_EQ(platform::script::shown().size(), 1);
    EXPECT_EQ(platform::script::shown()[0].text,
              u"程序发生错误！错误代码T2！\r\n【该错误为非致命错误，程序将自动处理】"_s);
    EXPECT_EQ(platform::script::shown()[0].title, u"提示"_s);
    EXPECT_TRUE(f.picture().isNull());
}

// The background picture's path comes from the record file: what is no regular picture file of a
// sane size gives T2 at once, never a hang with no window.
TEST_F(SheetTest, ABackgroundThatIsNoRegularFileIsT2WithoutWaiting) {
    const QString big = folder->path() + u"/big.jpg"_s;
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(33 * 1024 * 1024)); // sparse: over the cap without filling the disk
    }
    // Loads the window anew with the given background path and expects one T2 message and no
    // picture. Without the discard, the form loaded for the previous path would come back and no
    // new load would take place.
    const auto isT2 = [&](const QString& path) {
        platform::forms::discardAll();
        support::processEvents();
        platform::script::clearShown();
        folder->writeRecordFile({u"[数据]"_s, u"皮肤背景="_s + path});
        sheet::Form1& f = platform::form<sheet::Form1>();
        ASSERT_EQ(platform::script::shown().size(), 1);
        EXPECT_EQ(platform::script::shown()[0].text,
                  u"程序发生错误！错误代码T2！\r\n【该错误为非致命错误，程序将自动处理】"_s);
        EXPECT_TRUE(f.picture().isNull());
    };
    support::forEachNoRegularFile(folder->path(), isT2);
    SCOPED_TRACE("over the size cap");
    // This one is a regular file, so its size alone must bring the refusal: 33 * 1024 * 1024 is
    // 34603008 bytes.
    isT2(big);
}

TEST_F(SheetTest, WorkerMenuComesFromTheFileWithoutAnUpperBound) {
    // How a stored count is read: leading digits count and the rest is dropped ("2abc" is 2, "x3"
    // is 0), halves go to the even neighbour (2.5 is 2, 3.5 is 4), a negative count is 0, and
    // 40000 stops at 32767.
    struct Case {
        QString count;
        int workers;
    } cases[] = {{u"3"_s, 3},   {u"0"_s, 0},    {u""_s, 0},    {u"x3"_s, 0},
                 {u"2.5"_s, 2}, {u"3.5"_s, 4},  {u"22"_s, 22}, {u"25"_s, 25},
                 {u"27"_s, 27}, {u"2abc"_s, 2}, {u"-4"_s, 0},  {u"40000"_s, 32767}};
    for (const auto& tc : cases) {
        platform::forms::discardAll();
        support::processEvents();
        QStringList lines{u"[多人记工]"_s, u"当前总子菜单项="_s + tc.count};
        for (int k = 1; k <= 25; ++k)
            lines << u"%1=工人%1"_s.arg(k);
        folder->writeRecordFile(lines);
        sheet::Form1& f = platform::form<sheet::Form1>();
        EXPECT_EQ(f.WorkerCount, tc.workers) << qPrintable(tc.count);
        // Worker k sits at index k + 1, because index 1 is the default worker; the menu has two
        // items more than there are workers. A count of 3 thus gives five items, with the workers
        // at 2 to 4.
        EXPECT_EQ(f.MenuFenye2->indexes().size(), tc.workers + 2) << qPrintable(tc.count);
        // A count beyond the stored names gives items without a name, as the keys read empty; a
        // count beyond the 16-bit range stops at its end.
        for (int i = 2; i <= tc.workers + 1; ++i)
            ASSERT_EQ(f.MenuFenye2->item(i)->caption(), i - 1 <= 25 ? u"工人%1"_s.arg(i - 1) : QString());
        EXPECT_EQ(f.MenuFenye2->item(1)->caption(), u"【默认员工】"_s);
        EXPECT_TRUE(f.MenuFenye2->item(1)->ticked());
    }
}

TEST_F(SheetTest, MenuBarHasEveryEntryInOrder) {
    sheet::Form1& f = platform::form<sheet::Form1>();
    // Turns a menu into one string, with entries joined by "|" and marks for hidden, ticked and
    // checkable ones, so that a single comparison covers order, wording and state.
    auto entries = [&](const QString& menu) {
        QStringList out;
        for (QAction* a : support::find<QMenu>(&f, menu)->actions()) {
            // A separator is a plain line: no text of its own for the style to draw.
            EXPECT_TRUE(!a->isSeparator() || a->text().isEmpty()) << qPrintable(menu);
            QString t = a->isSeparator() ? u"-"_s : a->text();
            if (!a->isVisible())
                t += u"(hidden)"_s;
            // Only a ticked entry is checkable: Qt's styles draw an empty box beside an unticked one.
            if (a->isCheckable())
                t += a->isChecked() ? u"(ticked)"_s : u"(box)"_s;
            out << t;
        }
        return out.join(u'|');
    };
    QStringList top;
    for (QAction* a : f.menuBar()->actions())
        top << a->text();
    EXPECT_EQ(top, QStringList({u"文件"_s, u"编辑"_s, u"帮助"_s}));
    EXPECT_EQ(
        entries(u"WenJian"_s),
        u"登录|注销(hidden)|注册帐号|-|保存本月记录|另存为背景图片|-|多人记工|-|打印本月记工情况|-|退出"_s);
    EXPECT_EQ(entries(u"DuoRen"_s), u"新增员工|删除员工|-|【默认员工】(ticked)"_s);
    EXPECT_EQ(
        entries(u"BianJi"_s),
        u"数据备份|-|更换皮肤|更换程序载入图片|-|每日工资计算|-|清除本月记录|清除全部记录|-|密码保护"_s);
    EXPECT_EQ(entries(u"DataLine"_s), u"云端备份|本地同步|-|还原备份"_s);
    EXPECT_EQ(entries(u"BangZhu"_s),
              u"帮助|关于|错误代码详解|-|反馈建议|访问官网|进入官方论坛|-|更新记录|检查新版本"_s);
    // These object names are looked up as they stand, so renaming an action breaks this check even
    // where its text stays the same.
    for (const QString& name : {u"OnLine"_s, u"Cancel"_s, u"Reg"_s, u"BaoCun"_s, u"Exit"_s, u"TongBuUP"_s,
                                u"MiBao"_s, u"JianChaXinBanBen"_s, u"MeiRiGongZi"_s, u"qcqbjl"_s})
        EXPECT_NE(f.findChild<QAction*>(name), nullptr) << qPrintable(name);

    // An entry runs the handler it is routed to.
    int ran = 0;
    // The test's handler takes the place of the entry's own, so the click is counted and the
    // program goes on.
    f.setMenuHandler(u"Exit"_s, [&] { ++ran; });
    support::click(f.findChild<QAction*>(u"Exit"_s));
    EXPECT_EQ(ran, 1);
}

TEST_F(SheetTest, ClientAreaHoldsEveryControl) {
    sheet::Form1& f = platform::form<sheet::Form1>();
    const QRect client = f.body()->rect();
    for (QWidget* w : f.body()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Hidden controls and those whose name starts with Label56 are exempt from the bounds
        // check.
        if (w->isHidden() || w->objectName().startsWith(u"Label56"_s))
            continue;
        EXPECT_TRUE(client.contains(w->geometry())) << qPrintable(w->objectName());
    }
    // Positions are compared in twips, 1440 to the inch, so 240 twips are 16 pixels at 96 dpi.
    EXPECT_EQ(platform::twipsGeometry(find(u"Image20"_s)), QRect(2160, 3300, 240, 240));
    // The month box lies lower than 8865 by the height of the totals line, so the expected value
    // follows the layout's constant.
    EXPECT_EQ(platform::twipsGeometry(find(u"Combo1"_s)),
              QRect(1080, 8865 + sheet::Form1Layout::kTotalsLine, 855, 300));
    EXPECT_GE(platform::twips(client.height()), 9180);
}

TEST_F(SheetTest, FirstActivationShowsTheStoredWorkersMonthOnce) {
    // The stored position is an index in the worker menu, not a worker's number: 2 means worker 1,
    // here 张三. The month is then taken from that worker's own section, where one full day in April
    // gives "1天".
    folder->writeRecordFile({u"[数据]"_s, u"当前员工数组编号=2"_s, u"[多人记工]"_s, u"当前总子菜单项=1"_s,
                             u"1=张三"_s, u"[张三-记工]"_s, u"当前月份=4"_s, u"4月2日情况=全天"_s});
    int logins = 0;
    sheet::Form1::services().autoLogin = [&](sheet::Form1&) { ++logins; };
    sheet::Form1& f = start();
    EXPECT_EQ(f.Combo1->text(), u"4月"_s);
    EXPECT_EQ(records::CurrentWorker, u"张三"_s);
    EXPECT_EQ(caption(u"Label57"_s), u"当前员工：张三"_s);
    EXPECT_EQ(caption(u"Label55"_s), u"1天"_s);
    EXPECT_TRUE(f.MenuFenye2->item(2)->ticked());
    EXPECT_FALSE(f.MenuFenye2->item(1)->ticked());
    EXPECT_TRUE(find(u"Image90"_s)->isHidden() == false);
    EXPECT_TRUE(find(u"Image91"_s)->isHidden());
    EXPECT_EQ(logins, 0);

    // A later activation selects nothing again.
    f.Combo1->setText(u"5月"_s);
    f.Hide();
    f.Show();
    support::processEvents();
    EXPECT_EQ(f.Combo1->text(), u"5月"_s);
}

TEST_F(SheetTest, FirstActivationWithoutStoredPositionSelectsTheDefaultWorkerAndJanuary) {
    // An empty, zero, non-numeric or plain 1 position all end at the default worker. Automatic
    // login runs for exactly "1"; the value with a leading blank does not count.
    struct Case {
        QString position;
        QString autoLogin;
        int logins;
    } cases[] = {{u""_s, u"1"_s, 1}, {u"0"_s, u"0"_s, 0}, {u"abc"_s, u" 1"_s, 0}, {u"1"_s, u""_s, 0}};
    for (const auto& tc : cases) {
        platform::forms::discardAll();
        support::processEvents();
        folder->writeRecordFile(
            {u"[数据]"_s, u"当前员工数组编号="_s + tc.position, u"自动登录="_s + tc.autoLogin});
        int logins = 0;
        sheet::Form1::services().autoLogin = [&](sheet::Form1&) { ++logins; };
        sheet::Form1& f = start();
        EXPECT_EQ(f.Combo1->text(), u"1月"_s) << qPrintable(tc.position);
        EXPECT_EQ(records::CurrentWorker, u"【默认员工】"_s);
        // The section had no month before, so selecting January has also stored it.
        EXPECT_EQ(records::GetFromINI(u"【默认员工】-记工"_s, u"当前月份"_s), u"1"_s);
        EXPECT_EQ(caption(u"Label55"_s), u"0天"_s);
        EXPECT_EQ(caption(u"Label14(0)"_s), u"01"_s);
        EXPECT_EQ(logins, tc.logins) << qPrintable(tc.autoLogin);
    }
}

TEST_F(SheetTest, PayFollowsEveryClickAndMonthSwitch) {
    // March starts with one half day, 0.5 * 100 = 50元. April already holds two full days, for the
    // month switch further down.
    folder->writeRecordFile({u"[工资]"_s, u"是否开启每日工资=Yes"_s, u"每日工资=100"_s,
                             u"[【默认员工】-记工]"_s, u"当前月份=3"_s, u"3月1日情况=半天"_s,
                             u"4月1日情况=全天"_s, u"4月2日情况=全天"_s});
    sheet::Form1& f = start();
    EXPECT_EQ(caption(u"Label49"_s), u"50元"_s);
    EXPECT_TRUE(f.MeiRiGongZi->ticked());
    // Marks 2 March as a full day, which brings the sum to 0.5 + 1 = 1.5 days and the pay to 150元.
    support::click(find(u"Image4"_s));
    EXPECT_EQ(caption(u"Label55"_s), u"1.5天"_s);
    EXPECT_EQ(caption(u"Label49"_s), u"150元"_s);
    // Marks 3 March as 休假. A day off adds nothing, so the pay stays as it was.
    support::click(find(u"Image9"_s));
    EXPECT_EQ(caption(u"Label49"_s), u"150元"_s);
    // Setting the text is enough to switch the month: the days are counted again, 2 * 100 = 200元,
    // and the new month is stored.
    f.Combo1->setText(u"4月"_s);
    EXPECT_EQ(caption(u"Label55"_s), u"2天"_s);
    EXPECT_EQ(caption(u"Label49"_s), u"200元"_s);
    // The labels count from 0, so 29 belongs to the 30th day. April has no 31st, which leaves
    // label 30 empty.
    EXPECT_EQ(caption(u"Label14(29)"_s), u"04"_s);
    EXPECT_EQ(caption(u"Label14(30)"_s), QString());
    EXPECT_EQ(records::GetFromINI(u"【默认员工】-记工"_s, u"当前月份"_s), u"4"_s);
    EXPECT_EQ(records::GetFromINI(u"【默认员工】-记工"_s, u"3月2日情况"_s), u"全天"_s);
    EXPECT_EQ(records::GetFromINI(u"【默认员工】-记工"_s, u"3月3日情况"_s), u"休假"_s);
}

TEST_F(SheetTest, PayRefreshTable) {
    // Pay is shown only when the switch reads exactly "Yes" and the wage is a number: 35 * 10.5 =
    // 367.5, and "007" counts as 7, so two days give 14. A lower-case "yes", a missing or empty
    // wage and "十元" all count as switched off, while zero days still show "0元".
    struct Case {
        QStringList wageSection;
        double days;
        bool ticked;
        QString label;
    } cases[] = {
        {{}, 3, false, u"未开启"_s},
        {{u"是否开启每日工资=Yes"_s, u"每日工资=35"_s}, 10.5, true, u"367.5元"_s},
        {{u"是否开启每日工资=Yes"_s, u"每日工资=007"_s}, 2, true, u"14元"_s},
        {{u"是否开启每日工资=Yes"_s, u"每日工资=100"_s}, 0, true, u"0元"_s},
        {{u"是否开启每日工资=yes"_s, u"每日工资=100"_s}, 2, false, u"未开启"_s},
        {{u"是否开启每日工资=No"_s, u"每日工资=100"_s}, 2, false, u"未开启"_s},
        {{u"是否开启每日工资=Yes"_s, u"每日工资="_s}, 2, false, u"未开启"_s},
        {{u"是否开启每日工资=Yes"_s}, 2, false, u"未开启"_s},
        {{u"是否开启每日工资=Yes"_s, u"每日工资=十元"_s}, 2, false, u"未开启"_s},
    };
    sheet::Form1& f = platform::form<sheet::Form1>();
    for (const auto& tc : cases) {
        folder->writeRecordFile(QStringList{u"[工资]"_s} + tc.wageSection);
        // RefreshPay takes the days from this global and reads the wage section from the file
        // again on each call, so one loaded form serves all the cases.
        records::DaysWorked = tc.days;
        // The tick starts out wrong on purpose; a RefreshPay that left it alone would fail in
        // every case.
        f.MeiRiGongZi->setTicked(!tc.ticked);
        f.RefreshPay();
        EXPECT_EQ(f.MeiRiGongZi->ticked(), tc.ticked) << qPrintable(tc.wageSection.join(u','));
        EXPECT_EQ(f.Label49->caption(), tc.label) << qPrintable(tc.wageSection.join(u','));
    }
}

TEST_F(SheetTest, BrokenWageInAnOldFileNeverStopsTheStart) {
    // Switched on but with an empty wage: the start must treat this as switched off instead of
    // failing on the conversion.
    folder->writeRecordFile({u"[工资]"_s, u"是否开启每日工资=Yes"_s, u"每日工资="_s});
    sheet::Form1& f = start();
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(caption(u"Label49"_s), u"未开启"_s);
    EXPECT_FALSE(f.MeiRiGongZi->ticked());
    EXPECT_FALSE(support::programEnded());
}

TEST_F(SheetTest, SplashIsHiddenByLoadAndUnloadedByTheFirstActivation) {
    // All three hooks write into one list, so the test checks the order of the calls as well as
    // their number.
    std::vector<std::string> calls;
    sheet::Form1::services().hideSplash = [&] { calls.push_back("hide"); };
    sheet::Form1::services().unloadSplash = [&] { calls.push_back("unload"); };
    sheet::Form1::services().onlineTest = [&] {
        calls.push_back("online test");
        return false;
    };
    platform::form<sheet::Form1>();
    EXPECT_EQ(calls, (std::vector<std::string>{"online test", "hide"}));
    // The form is loaded already, so this adds the first activation alone: neither the online test
    // nor the hiding runs again. The second start adds nothing.
    start();
    EXPECT_EQ(calls, (std::vector<std::string>{"online test", "hide", "unload"}));
    start();
    EXPECT_EQ(calls.size(), 3u);
}

} // namespace
