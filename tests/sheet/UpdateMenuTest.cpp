#include "UpdateHostFixture.h"
#include "support/SlowLookup.h"

#include "online/Globals.h"
#include "platform/net/Transfer.h"
#include "sheet/Form1.h"
#include "sheet/StartupUpdateCheck.h"
#include "sheet/UpdateMenu.h"
#include "sheet/WebPage.h"

#include "platform/forms/Label.h"
#include "platform/system/ProgramEnd.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>

#include <chrono>

#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using sheet::UpdateMenu;

namespace {

const QString kOffer =
    u"发现新版本！\r\n\r\n当前版本:Ver 1.1.00 CN\r\n最新%1\r\n\r\n更新时间:2026-12-01\r\n\r\n"
    "更新内容：\r\n修正了打印的问题\r\n\r\n是否更新？"_s;

class UpdateMenuTest : public commandstest::UpdateHostTest {
  protected:
    void SetUp() override {
        commandstest::UpdateHostTest::SetUp();
        online::NetworkAvailable = 1;
        UpdateMenu::setReadTimeout(2s);
    }
    void TearDown() override {
        online::NetworkAvailable = 0;
        UpdateMenu::setReadTimeout(platform::Transfer::kDefaultRequestTimeout);
        commandstest::UpdateHostTest::TearDown();
    }
    // The menu's check; true when it ended the program (it never may).
    bool check() {
        platform::script::clearShown();
        return support::endsProgram([] { UpdateMenu::JianChaXinBanBen_Click(kVersion); });
    }
};

TEST_F(UpdateMenuTest, TheVersionTextIsComparedWholeAndExactly) {
    const struct {
        QString reply;
        bool offered;
    } cases[] = {
        {kVersion, false},
        {u"版本:Ver 1.2.00 CN"_s, true},
        {u"版本:Ver 1.1.00"_s, true},
        // The line end and blanks an editor leaves at the end are no part of the version.
        {kVersion + u"\r\n"_s, false},
        {kVersion + u"\n"_s, false},
        {kVersion + u" \r\n"_s, false},
    };
    for (const auto& c : cases) {
        serve(u"记工表更新检测.txt"_s, c.reply);
        platform::script::answer(platform::MsgResult::No);
        EXPECT_FALSE(check()) << c.reply.toStdString();
        ASSERT_EQ(platform::script::shown().size(), 1) << c.reply.toStdString();
        const auto& box = platform::script::shown()[0];
        if (c.offered) {
            EXPECT_EQ(box.title, u"更新提示"_s);
            EXPECT_EQ(box.buttons, platform::MsgButtons::YesNo);
            EXPECT_EQ(box.text, kOffer.arg(c.reply)) << c.reply.toStdString();
        } else {
            EXPECT_EQ(box.text, u"当前为最新版本！"_s);
            EXPECT_EQ(box.title, u"提示"_s);
            EXPECT_EQ(box.buttons, platform::MsgButtons::Ok);
        }
        EXPECT_TRUE(launched.isEmpty()) << "No opens nothing";
    }
}

// A version file that the start-up refuses is refused by the menu as well: its box, the program goes
// on, nothing is offered or opened, and the log has the start-up's very line. The good file beside
// them is still offered.
TEST_F(UpdateMenuTest, AVersionFileThatIsNoVersionTextIsRefusedAsAtStartUp) {
    const QByteArray gbk = *platform::encodeGbk(kVersion);
    const QByteArray newer = *platform::encodeGbk(u"版本:Ver 1.2.00 CN"_s);
    const struct {
        const char* what;
        QByteArray bytes;
        QString contentType;
    } cases[] = {
        {"saved as UTF-8", kVersion.toUtf8(), {}},
        {"a newer version saved as UTF-8", u"版本:Ver 1.2.00 CN\r\n"_s.toUtf8(), {}},
        {"the web server's own page", "<html><body><h1>It works!</h1></body></html>\n", u"text/html"_s},
        {"a web page served as text", "<html><head><title>jgb</title></head></html>", {}},
        {"GBK served as UTF-8", newer, u"text/plain; charset=utf-8"_s},
        {"an empty file", {}, {}},
        {"only a line end", "\r\n", {}},
        {"a leading blank", " " + newer, {}},
        {"a leading line end", "\r\n" + gbk, {}},
        {"another form", "Ver 1.2.00 CN", {}},
    };
    const commandstest::UpdateCheckLog log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        serveBytes(u"记工表更新检测.txt"_s, c.bytes, c.contentType);
        platform::script::clearShown();
        EXPECT_TRUE(support::endsProgram([] { sheet::StartupUpdateCheck::checkForUpdate(kVersion); }));
        support::resetEnd();
        EXPECT_EQ(boxTexts(), QStringList{sheet::StartupUpdateCheck::kServerError});
        const QStringList atStart = commandstest::UpdateCheckLog::take();
        ASSERT_EQ(atStart.size(), 1) << atStart.join(u'\n').toStdString();
        EXPECT_TRUE(atStart[0].startsWith(u"no version text at "_s)) << atStart[0].toStdString();

        EXPECT_FALSE(check()) << "the program goes on";
        ASSERT_EQ(platform::script::shown().size(), 1) << boxTexts().join(u'|').toStdString();
        const auto& box = platform::script::shown()[0];
        EXPECT_EQ(box.text, u"连接服务器错误，请稍后再试！"_s);
        EXPECT_EQ(box.title, u"提示"_s);
        EXPECT_EQ(box.buttons, platform::MsgButtons::Ok);
        EXPECT_TRUE(launched.isEmpty());
        EXPECT_EQ(commandstest::UpdateCheckLog::take(), atStart) << "the start-up's line";
    }

    serveBytes(u"记工表更新检测.txt"_s, newer + "\r\n");
    platform::script::answer(platform::MsgResult::Yes);
    EXPECT_FALSE(check());
    EXPECT_EQ(boxTexts(), QStringList{kOffer.arg(u"版本:Ver 1.2.00 CN"_s)});
    ASSERT_EQ(launched.size(), 1);
    EXPECT_EQ(launched[0].target, u"http://downloads.example.org/jgb-1.2.exe"_s);
    EXPECT_TRUE(commandstest::UpdateCheckLog::take().isEmpty());
}

// Saved as UTF-8 with its byte order mark: read as UTF-8, the mark no part of the text.
TEST_F(UpdateMenuTest, AVersionTextWithTheUtf8ByteOrderMarkIsReadAsUtf8) {
    const QByteArray bom = "\xEF\xBB\xBF";
    serveBytes(u"记工表更新检测.txt"_s, bom + kVersion.toUtf8() + "\r\n");
    EXPECT_FALSE(check());
    EXPECT_EQ(boxTexts(), QStringList{UpdateMenu::kLatest});

    serveBytes(u"记工表更新检测.txt"_s, bom + u"版本:Ver 1.2.00 CN"_s.toUtf8());
    platform::script::answer(platform::MsgResult::No);
    EXPECT_FALSE(check());
    EXPECT_EQ(boxTexts(), QStringList{kOffer.arg(u"版本:Ver 1.2.00 CN"_s)});
}

TEST_F(UpdateMenuTest, AnAcceptedOfferOpensTheDownloadAddressInTheBrowser) {
    serve(u"记工表更新检测.txt"_s, u"版本:Ver 1.2.00 CN"_s);
    platform::script::answer(platform::MsgResult::Yes);
    EXPECT_FALSE(check());
    EXPECT_EQ(platform::script::shown().size(), 1);
    ASSERT_EQ(launched.size(), 1);
    EXPECT_EQ(launched[0].kind, platform::Launch::WebAddress);
    EXPECT_EQ(launched[0].target, u"http://downloads.example.org/jgb-1.2.exe"_s);

    // A valid address that no browser opens says so.
    browserOpens = false;
    platform::script::answer(platform::MsgResult::Yes);
    EXPECT_FALSE(check());
    EXPECT_EQ(boxTexts().last(), sheet::WebPage::kNoBrowser);
    EXPECT_EQ(boxTexts().last(), u"无法打开浏览器，请检查默认浏览器设置！"_s);
}

TEST_F(UpdateMenuTest, AnUnsafeDownloadAddressIsNeverOpened) {
    serve(u"记工表更新检测.txt"_s, u"版本:Ver 1.2.00 CN"_s);
    for (const QString& address :
         {u"calc.exe"_s, u"http://example.org/a & rm -rf ~"_s, u"file:///etc/passwd"_s,
          u"javascript:alert(1)"_s, u"ftp://example.org/jgb.exe"_s, u"-new-window http://example.org"_s,
          QString()}) {
        serve(u"记工表新版下载地址.txt"_s, address);
        platform::script::answer(platform::MsgResult::Yes);
        EXPECT_FALSE(check()) << address.toStdString();
        EXPECT_EQ(boxTexts(),
                  (QStringList{kOffer.arg(u"版本:Ver 1.2.00 CN"_s), u"新版下载地址无效，无法打开！"_s}))
            << address.toStdString();
        EXPECT_TRUE(launched.isEmpty()) << address.toStdString();
    }
}

TEST_F(UpdateMenuTest, AFailedReadSaysSoAndOffersNothing) {
    testsupport::SilentPort silent;
    ASSERT_TRUE(silent.ok());
    const struct {
        const char* what;
        std::function<void()> arrange;
    } cases[] = {
        {"version text missing (404)", [] { unserve(u"记工表更新检测.txt"_s); }},
        {"change text missing", [] { unserve(u"记工表更新内容.txt"_s); }},
        {"date text missing", [] { unserve(u"记工表更新时间.txt"_s); }},
        {"server gone",
         [this] {
             settings(u"http://127.0.0.1:"_s + QString::number(testsupport::closedPort()), QString());
         }},
        {"no answer (time-out)",
         [&] {
             UpdateMenu::setReadTimeout(300ms);
             settings(u"http://127.0.0.1:"_s + QString::number(silent.port()), QString());
         }},
    };
    for (const auto& c : cases) {
        SetUp();
        c.arrange();
        EXPECT_FALSE(check()) << c.what;
        EXPECT_EQ(boxTexts(), QStringList{u"连接服务器错误，请稍后再试！"_s}) << c.what;
        ASSERT_EQ(platform::script::shown().size(), 1);
        EXPECT_EQ(platform::script::shown()[0].title, u"提示"_s);
        EXPECT_TRUE(launched.isEmpty()) << c.what;
    }

    // The download address that cannot be read after Yes: the same message, nothing opened.
    SetUp();
    serve(u"记工表更新检测.txt"_s, u"版本:Ver 1.2.00 CN"_s);
    unserve(u"记工表新版下载地址.txt"_s);
    platform::script::answer(platform::MsgResult::Yes);
    EXPECT_FALSE(check());
    EXPECT_EQ(boxTexts().last(), u"连接服务器错误，请稍后再试！"_s);
    EXPECT_TRUE(launched.isEmpty());
}

TEST_F(UpdateMenuTest, OfflineOrWithoutAnUpdateServerNothingIsRead) {
    unserve(u"记工表更新检测.txt"_s); // a read would give the server error
    online::NetworkAvailable = 0;
    EXPECT_FALSE(check());
    EXPECT_EQ(boxTexts(), QStringList{u"您当前网络未连接，无法检测！"_s});
    EXPECT_EQ(platform::script::shown()[0].title, u"提示"_s);

    online::NetworkAvailable = 1;
    settings(QString(), QString());
    EXPECT_FALSE(check());
    EXPECT_EQ(boxTexts(), QStringList{u"未配置该服务！"_s});
}

TEST_F(UpdateMenuTest, TheWindowRepaintsAndShowsTheWaitCursorWhileAReadRuns) {
    testsupport::SilentPort silent;
    ASSERT_TRUE(silent.ok());
    settings(u"http://127.0.0.1:"_s + QString::number(silent.port()), QString());
    UpdateMenu::setReadTimeout(400ms);
    int ticks = 0, waitCursorTicks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        const QCursor* c = QGuiApplication::overrideCursor();
        waitCursorTicks += c && c->shape() == Qt::WaitCursor;
    });
    timer.start(20);
    EXPECT_FALSE(check());
    timer.stop();
    EXPECT_GT(ticks, 3) << "timers run during the read";
    EXPECT_EQ(waitCursorTicks, ticks);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the cursor is back once the read ended";
    EXPECT_EQ(boxTexts(), QStringList{u"连接服务器错误，请稍后再试！"_s});
}

TEST_F(UpdateMenuTest, TheLinksOpenOnlyWebAddressesAndNeedNoNetwork) {
    online::NetworkAvailable = 0;
    const struct {
        QString value;
        QString message; // "" when the page opens
    } cases[] = {
        {u"https://www.example.org/"_s, QString()},
        {u"  http://bbs.example.org/forum.php\r\n"_s, QString()},
        {QString(), u"未配置该服务！"_s},
        {u"   "_s, u"未配置该服务！"_s},
        {u"www.example.org"_s, u"网址无效，无法打开！"_s},
        {u"file:///etc/passwd"_s, u"网址无效，无法打开！"_s},
        {u"calc.exe & del *"_s, u"网址无效，无法打开！"_s},
    };
    const struct {
        const char* setting;
        void (*click)();
    } links[] = {{"WebSiteAddress", &UpdateMenu::GuanWang_Click},
                 {"ForumAddress", &UpdateMenu::OpenLunTan_Click}};
    for (const auto& link : links) {
        for (const auto& c : cases) {
            const QString what = QString::fromLatin1(link.setting) + u' ' + c.value;
            settings(QString(), QString(), QString::fromLatin1(link.setting) + u'=' + c.value + u'\n');
            launched.clear();
            platform::script::clearShown();
            link.click();
            if (c.message.isEmpty()) {
                EXPECT_TRUE(boxTexts().isEmpty()) << what.toStdString();
                ASSERT_EQ(launched.size(), 1) << what.toStdString();
                EXPECT_EQ(launched[0].kind, platform::Launch::WebAddress);
                EXPECT_EQ(launched[0].target, c.value.trimmed());
            } else {
                EXPECT_EQ(boxTexts(), QStringList{c.message}) << what.toStdString();
                EXPECT_TRUE(launched.isEmpty()) << what.toStdString();
            }
        }
    }
    settings(QString(), QString(), u"ForumAddress=https://bbs.example.org/\n"_s);
    browserOpens = false;
    platform::script::clearShown();
    UpdateMenu::OpenLunTan_Click();
    EXPECT_EQ(boxTexts(), QStringList{u"无法打开浏览器，请检查默认浏览器设置！"_s});
}

// The main window, online without any transfer of its own (the services are reset at the end).
class MainWindowTest : public UpdateMenuTest {
  protected:
    sheet::Form1& mainWindow() {
        sheet::Form1::services() = {};
        sheet::Form1::services().onlineTest = [] { return true; };
        sheet::Form1::services().onlineStart = [](sheet::Form1&) {};
        sheet::Form1& main = platform::form<sheet::Form1>();
        main.Show();
        support::processEvents();
        platform::script::clearShown();
        return main;
    }
    void TearDown() override {
        sheet::Form1::services() = {};
        UpdateMenuTest::TearDown();
    }
};

TEST_F(MainWindowTest, TheMainWindowsMenuEntriesRunTheCheckAndTheLinks) {
    settings(server->baseUrl(), QString(), u"WebSiteAddress=https://www.example.org/\n"_s);
    sheet::Form1& main = mainWindow();
    support::click(support::find<QAction>(&main, u"JianChaXinBanBen"_s));
    support::processEvents(); // the check starts from the event loop
    EXPECT_EQ(boxTexts(), QStringList{u"当前为最新版本！"_s});
    support::click(support::find<QAction>(&main, u"GuanWang"_s));
    ASSERT_EQ(launched.size(), 1);
    EXPECT_EQ(launched[0].target, u"https://www.example.org/"_s);
}

// The main window, with the update host at a port that takes the connection and never answers.
class SlowHostTest : public MainWindowTest {
  protected:
    sheet::Form1& slowHostWindow(std::chrono::milliseconds readTimeout) {
        EXPECT_TRUE(silent.ok());
        UpdateMenu::setReadTimeout(readTimeout);
        settings(u"http://127.0.0.1:%1"_s.arg(silent.port()), QString());
        return mainWindow();
    }
    static void chooseTheCheck(sheet::Form1& main) {
        support::click(support::find<QAction>(&main, u"JianChaXinBanBen"_s));
    }
    testsupport::SilentPort silent;
};

// A click on a day cell while the check waits is held, not handled during the read. What follows the
// read is always a box (here the server error, a real one), and it blocks the main window: the
// click handed on then reaches a blocked window and is dropped, as a click on a busy program's
// window is once that program opens a box.
TEST_F(SlowHostTest, InputDuringTheReadsWaitsAndTheBoxAfterThemBlocksIt) {
    sheet::Form1& main = slowHostWindow(1s);
    const auto daysWorked = [&main] { return main.control<platform::Label>(u"Label55"_s)->caption(); };
    ASSERT_EQ(daysWorked(), u"0天"_s);
    QString duringTheWait;
    // The click comes while the read waits: its wait cursor is up.
    QTimer waiting;
    QObject::connect(&waiting, &QTimer::timeout, &main, [&] {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        if (!cursor || cursor->shape() != Qt::WaitCursor)
            return;
        waiting.stop();
        QWidget* cell = support::find<QWidget>(&main, u"Image1"_s);
        ASSERT_NE(cell, nullptr);
        QTest::mouseClick(main.windowHandle(), Qt::LeftButton, {}, cell->mapTo(&main, cell->rect().center()));
        QCoreApplication::processEvents();
        duringTheWait = daysWorked();
    });
    waiting.start(20);
    // The real box, closed as with its close box once it is up and its queued events have run.
    QString boxText, underTheBox;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll.stop();
        QCoreApplication::processEvents();
        boxText = box->text();
        underTheBox = daysWorked();
        box->close();
    });
    poll.start(20);
    platform::script::end();
    chooseTheCheck(main);
    support::processEvents();
    platform::script::begin();
    ASSERT_FALSE(duringTheWait.isEmpty()) << "the read ended before the click";
    EXPECT_EQ(duringTheWait, u"0天"_s) << "the click waits for the read";
    EXPECT_EQ(boxText, sheet::StartupUpdateCheck::kServerError);
    EXPECT_EQ(underTheBox, u"0天"_s) << "the box blocks the main window";
    EXPECT_EQ(daysWorked(), u"0天"_s) << "the click went to a blocked window";
}

// The main window's close box while the check waits ends the program (for real, in a child process)
// within two seconds, with nothing shown: the read is broken off, also while libcurl waits for the
// host's name (a lookup left behind). The close event is posted as Qt brings it; the window manager's
// own close request is checked under a real X server (UpdateCheckXvfbCheck).
TEST_F(SlowHostTest, TheCloseBoxDuringTheCheckEndsTheProgramAtOnce) {
    ASSERT_TRUE(silent.ok());
    const struct {
        const char* what;
        QString host;
    } hosts[] = {
        {"a host that never answers", u"http://127.0.0.1:%1"_s.arg(silent.port())},
        {"a name that never answers",
         u"http://%1:%2"_s.arg(QLatin1StringView(support::kSlowHost)).arg(silent.port())},
    };
    for (const auto& host : hosts) {
        SCOPED_TRACE(host.what);
        UpdateMenu::setReadTimeout(30s);
        settings(host.host, QString());
        sheet::Form1& main = mainWindow();
        testsupport::EndTimer timer;
        ASSERT_TRUE(timer.ok());
        const support::SlowLookups slow(10s);
        QThreadPool::globalInstance()->waitForDone(); // no pool thread at the fork
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            platform::setEndHook({});  // the program's own end: the process exits
            platform::setQuitHook({}); // the normal end leaves the event loop below
            QTimer::singleShot(0, [&] { chooseTheCheck(main); });
            // The close comes once the check waits: its wait cursor is up, and by name libcurl
            // waits for the lookup.
            const bool byName = host.host.contains(QLatin1StringView(support::kSlowHost));
            QTimer waiting;
            QObject::connect(&waiting, &QTimer::timeout, [&] {
                const QCursor* cursor = QGuiApplication::overrideCursor();
                if (!cursor || cursor->shape() != Qt::WaitCursor || (byName && !slow.waitForLookup(0ms)))
                    return;
                waiting.stop();
                timer.tell();
                QCoreApplication::postEvent(main.windowHandle(), new QCloseEvent);
            });
            waiting.start(20);
            const int rc = QApplication::exec();
            ::_exit(rc == 0 && platform::script::shown().isEmpty() ? 0 : 3);
        }
        const auto end = timer.wait(child, 15s, 10s);
        ASSERT_TRUE(end.told) << "the child did not come to close the window";
        EXPECT_EQ(end.status, 0) << "-2: the program did not end; 3: a box was shown";
        EXPECT_LE(end.took, 2s);
    }
}

} // namespace
