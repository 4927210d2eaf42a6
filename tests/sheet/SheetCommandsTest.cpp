/*
 * Clicks the main window's menus and buttons as a user would and checks what comes of it: exported
 * files, cleared records, a printed PDF, help windows, a launched file and an announcement fetched
 * over HTTP. The fixture writes the records and settings before the window opens, and replaces the
 * network test and the launching of files with functions that use its own members. Answers to
 * dialogs, and checks on modal windows, must be queued before the click that opens them, because
 * that click does not return until the window has closed.
 */
#include "CommandsFixture.h"

#include "grid/DayGrid.h"
#include "platform/forms/ComboBox.h"
#include "platform/forms/CommandButton.h"
#include "platform/forms/Label.h"
#include "platform/forms/TextBox.h"
#include "sheet/Form1.h"
#include "sheet/Form10.h"
#include "sheet/Form13.h"
#include "sheet/Form6.h"
#include "sheet/Form7.h"
#include "sheet/Form8.h"
#include "sheet/Form9.h"
#include "sheet/MonthExport.h"
#include "sheet/PagePrinter.h"
#include "support/LocalServers.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;
using sheet::Form1;

namespace {

class SheetCommandsTest : public commandstest::CommandsTest {
  protected:
    // The records give 1 + 0.5 + 0 = 1.5 days, and at 100 a day 150元, the figures the tests below
    // expect. The services are shared by the whole program, so they are emptied before the network
    // test is put in.
    void SetUp() override {
        commandstest::CommandsTest::SetUp();
        writeGbk(
            records::recordFilePath(),
            u"[数据]\n当前员工数组编号=1\n[【默认员工】-记工]\n当前月份=3\n3月1日情况=全天\n3月2日情况=半天\n"
            "3月3日情况=休假\n[工资]\n是否开启每日工资=Yes\n每日工资=100\n"_s);
        writeGbk(path(u"Settings.ini"_s), u"[Settings]\nMakerContactNumber=123456789\n"_s);
        Form1::services() = {};
        Form1::services().onlineTest = [this] { return online; };
        platform::setLaunchHook([this](const platform::Launch& l) {
            launched.append(l);
            return true;
        });
    }
    // The test output and the services outlive the fixture, and the network test holds a pointer
    // to it, so both are reset before the next test.
    void TearDown() override {
        sheet::PagePrinter::setTestOutput(std::nullopt);
        Form1::services() = {};
        commandstest::CommandsTest::TearDown();
    }
    // The main window, loaded and shown with its stored worker and month.
    Form1& openMain() {
        Form1& main = platform::form<Form1>();
        main.Show();
        support::processEvents();
        platform::script::clearShown(); // the background picture's T2 box: no picture in the test folder
        return main;
    }
    QAction* menu(Form1& main, const QString& name) { return support::find<QAction>(&main, name); }
    // Runs check on the modal window once it is up, then closes it.
    template <class W> void whileOpen(std::function<void(W&)> check) {
        // The timer fires in the modal window's own event loop, while the click that opened it is
        // still waiting. The check is copied into it because whileOpen has returned by then.
        QTimer::singleShot(0, qApp, [check] {
            W* w = platform::loadedForm<W>();
            ASSERT_NE(w, nullptr);
            EXPECT_TRUE(w->isVisible());
            check(*w);
            // The check may have closed the window itself, for example by pressing its button, and
            // then w no longer points to a live form. So the form is looked up again before it is
            // unloaded.
            if (platform::loadedForm<W>())
                w->UnloadMe();
        });
    }

    // Read afresh at each network test, so a test can set it after SetUp as long as it does so
    // before openMain. False keeps the other tests off the network.
    bool online = false;
    QList<platform::Launch> launched;
};

TEST_F(SheetCommandsTest, ButtonAndMenuExportTheShownMonth) {
    Form1& main = openMain();
    ASSERT_EQ(main.monthText(), u"3月"_s);
    ASSERT_EQ(records::DaysWorked, 1.5);
    const QString target = path(u"3月记工情况.txt"_s);
    platform::script::answerFile(target);
    support::click(menu(main, u"BaoCun"_s));
    const QByteArray fromMenu = contents(target);
    EXPECT_EQ(fromMenu.size(), 145);
    // Compared as bytes, so the encoding and the line end count as well as the text.
    EXPECT_TRUE(fromMenu.startsWith(QByteArray::fromHex("31C8D5C7E9BFF6A3BAC8ABCCEC0D0A")));
    // Without this the file from the menu would still be there, and the button's export would pass
    // even if it wrote nothing.
    QFile::remove(target);
    platform::script::answerFile(target);
    support::click(support::find<platform::CommandButton>(&main, u"CommandButton1"_s));
    EXPECT_EQ(contents(target), fromMenu);
    // One file dialog for each export and no further box.
    EXPECT_EQ(platform::script::dialogs().size(), 2);
}

TEST_F(SheetCommandsTest, ClearingFromTheMenuResetsTheGridAndLabels) {
    Form1& main = openMain();
    EXPECT_EQ(main.Label49->caption(), u"150元"_s);
    platform::script::answer(platform::MsgResult::Yes);
    support::click(menu(main, u"qcbyjl"_s));
    EXPECT_EQ(main.Label55->caption(), u"0天"_s);
    EXPECT_EQ(main.Label49->caption(), u"0元"_s);
    // A missing key reads as an empty string, so the day's entry is gone from the file and not
    // just from the grid.
    EXPECT_EQ(records::GetFromINI(u"【默认员工】-记工"_s, u"3月1日情况"_s), QString());
    // Three cells a day, so 1 to 9 are the first three days, the ones that had records.
    for (int n = 1; n <= 9; ++n)
        EXPECT_TRUE(main.dayGrid().cellShown(n)) << "day cells unmarked, cell " << n;

    platform::script::answer(platform::MsgResult::No);
    support::click(menu(main, u"qcqbjl"_s));
    EXPECT_EQ(platform::script::shown().last().text.left(9), u"确定清除全部记录？"_s);
    // Comes last because the command ends the program; endsProgram runs it and reports whether it
    // did.
    EXPECT_TRUE(support::endsProgram([&] { support::click(menu(main, u"Exit"_s)); }));
}

TEST_F(SheetCommandsTest, PrintMenuOpensTheDialogWithTheMonthAndPrints) {
    Form1& main = openMain();
    const QString pdf = path(u"print.pdf"_s);
    // Sends the pages to a PDF file, so the test needs no printer.
    sheet::PagePrinter::setTestOutput(pdf);
    QString shownMonth;
    whileOpen<sheet::Form6>([&](sheet::Form6& d) {
        shownMonth = d.Text1->text();
        EXPECT_FALSE(d.Text1->isEnabled());
        support::click(d.Command1);
    });
    support::click(menu(main, u"dayinbenyue"_s));
    // The dialog pads the month to two digits: 3月 becomes 03.
    EXPECT_EQ(shownMonth, u"03"_s);
    EXPECT_TRUE(QFile::exists(pdf));
    EXPECT_EQ(platform::loadedForm<sheet::Form6>(), nullptr);
    EXPECT_EQ(platform::loadedForm<sheet::Form7>(), nullptr);
    EXPECT_TRUE(main.isVisible());
}

TEST_F(SheetCommandsTest, HelpWindowsOpenFromTheirMenusWithTheirTexts) {
    Form1& main = openMain();
    int copies = 0;
    whileOpen<sheet::Form8>([&](sheet::Form8& help) {
        EXPECT_EQ(help.caption(), u"帮助 - 岚舟记工表"_s);
        auto* contact = support::find<platform::Label>(&help, u"Label9"_s);
        EXPECT_EQ(contact->caption(), u"若还有疑问请联系作者！作者QQ：123456789"_s);
        EXPECT_EQ(support::find<platform::Label>(&help, u"Label6"_s)->caption(),
                  u"检查新版本&读取公告区的内容都需要在连接网络的状态下才有效。"_s);
        support::click(contact);
        support::click(contact);
        // openMain cleared the list of shown boxes, so its size is the number of clicks answered
        // with a box.
        copies = int(platform::script::shown().size());
    });
    support::click(menu(main, u"BangZhu2"_s));
    EXPECT_EQ(copies, 2);
    EXPECT_EQ(platform::script::shown().last().text, u"作者QQ号已复制到剪贴板,可直接粘贴！"_s);
    // The number comes from the settings file written in SetUp, without the label's text around
    // it.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"123456789"_s);

    bool creditsSeen = false;
    whileOpen<sheet::Form9>([&](sheet::Form9& about) {
        EXPECT_EQ(about.caption(), u"关于 - 岚舟记工表"_s);
        EXPECT_TRUE(about.Label2->caption().startsWith(u"您的操作系统："_s));
        // The prefix is 7 characters long, so anything longer names a system after it.
        EXPECT_GT(about.Label2->caption().size(), 7);
        // Queued inside the outer check: clicking Label1 opens the credits in a second modal loop,
        // where this timer fires, and the click returns once they are closed.
        whileOpen<sheet::Form10>([&](sheet::Form10& credits) {
            EXPECT_EQ(credits.caption(), u"本软件调用源码作者名单 - 岚舟记工表"_s);
            EXPECT_EQ(support::find<platform::Label>(&credits, u"Label1"_s)->caption(),
                      u"名称：Common Dialog Module(模块)"_s);
            creditsSeen = true;
        });
        support::click(about.Label1);
        EXPECT_TRUE(about.isVisible()) << "the about window stays under the credits";
    });
    support::click(menu(main, u"GuanYu"_s));
    EXPECT_TRUE(creditsSeen);

    support::click(menu(main, u"CuoWuText"_s));
    support::click(menu(main, u"CuoWuText"_s));
    support::processEvents();
    // Counts loaded windows by type, since loadedForm returns one form and would not show that the
    // second click had opened another.
    const auto errorWindows = [] {
        int n = 0;
        for (auto* f : platform::forms::loaded())
            n += qobject_cast<sheet::Form13*>(f) != nullptr;
        return n;
    };
    EXPECT_EQ(errorWindows(), 1);
    auto* codes = platform::loadedForm<sheet::Form13>();
    ASSERT_NE(codes, nullptr);
    EXPECT_TRUE(codes->isVisible() && main.isVisible()) << "modeless beside the main window";
    EXPECT_EQ(support::find<platform::Label>(codes, u"Label5"_s)->caption(), u"[读写ini数据时发生错误]"_s);
    EXPECT_EQ(support::find<platform::Label>(codes, u"Label11"_s)->caption(), u"[读取背景图片错误]"_s);

    // Emptied so that the last box read below can only come from this command.
    platform::script::clearShown();
    support::click(menu(main, u"GengXinJiLu"_s));
    EXPECT_TRUE(launched.isEmpty()) << "no update log in the test folder";
    EXPECT_EQ(platform::script::shown().last().text, u"无法打开更新记录！"_s);
    writeFile(path(u"更新记录.txt"_s), "log");
    support::click(menu(main, u"GengXinJiLu"_s));
    // One launch after two clicks: the first, without the file, launched nothing.
    ASSERT_EQ(launched.size(), 1);
    EXPECT_EQ(launched[0].kind, platform::Launch::File);
    EXPECT_EQ(launched[0].target, path(u"更新记录.txt"_s));
}

TEST_F(SheetCommandsTest, OnlineLoadRunsTheUpdateCheckAndShowsTheAnnouncement) {
    QTemporaryDir site;
    QString why;
    // The server and its files must be ready before the window opens, as loading it runs the
    // check.
    auto server = testsupport::LocalServer::startHttp(site.path(), &why);
    ASSERT_NE(server, nullptr) << why.toStdString();
    writeFile(site.path() + u"/记工表更新检测.txt"_s, *platform::encodeGbk(u"版本:Ver 1.1.00 CN"_s));
    writeFile(site.path() + u"/记工表更新内容.txt"_s, "-");
    writeFile(site.path() + u"/记工表更新时间.txt"_s, "-");
    writeFile(site.path() + u"/记工表公告.txt"_s, *platform::encodeGbk(u"<b>新</b>公告"_s));
    // Replaces the settings from SetUp, so the program asks the local server. The contact number
    // is gone in this test.
    writeGbk(path(u"Settings.ini"_s), u"[Settings]\nUpdateServerAddress="_s + server->baseUrl() + u"\n"_s);
    online = true;
    Form1& main = openMain();
    // Shown as plain text: the tags stay as they are. (The multi-line box keeps line ends as LF.)
    EXPECT_EQ(main.TextBox1->text(), u"\n<b>新</b>公告\n\n[当前服务器时间：]"_s);
}

} // namespace
