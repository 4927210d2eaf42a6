// The login window, the logout and the automatic login, through the windows, against a real FTP
// server on 127.0.0.1.
#include "OnlineWindowsFixture.h"

#include "online/AccountMenu.h"
#include "online/OnLineFrm.h"
#include "online/RegFrm.h"
#include "platform/forms/Image.h"
#include "platform/forms/Label.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLineEdit>
#include <QPointer>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>

#include <optional>

using namespace Qt::StringLiterals;
using online::OnLineFrm;

namespace {

const QString kStartCaption = u"岚舟记工表 V1.1 正式版 —— [感谢您的支持]"_s;

class LoginTest : public OnlineWindowsFixture {
  protected:
    // The login window opened by the menu 登录.
    OnLineFrm* openLogin() {
        support::click(support::find<QAction>(platform::loadedForm<sheet::Form1>(), u"OnLine"_s));
        support::processEvents();
        return platform::loadedForm<OnLineFrm>();
    }
    void login(OnLineFrm* w, const QString& account, const QString& password) {
        type(w->Text1, account);
        type(w->Text2, password);
        support::click(support::find<platform::CommandButton>(w, u"Command1"_s));
    }
    // Both boxes unticked, then ticked by the user's clicks as asked: 记住密码 first, then 自动登录.
    static void tick(OnLineFrm* w, bool remember, bool automatic) {
        w->Check2->setValue(0);
        w->Check2_Click();
        if (remember)
            w->Check1->click();
        if (automatic)
            w->Check2->click();
    }
    bool menuShown(const QString& name) {
        auto* a = support::find<QAction>(platform::loadedForm<sheet::Form1>(), name);
        return a->isVisible() && a->isEnabled();
    }
};

TEST_F(LoginTest, OutcomesOfALogin) {
    startServer();
    putAccountPassword(u"岚舟用户"_s, u"secret1"_s);
    putAccount(u"banned"_s, online::EDcode::Encode(u"封号"_s).toLatin1() + "\r\n");
    putAccount(u"emptyfile"_s, {});
    putAccount(u"blanklines"_s, "\r\n\r\n");
    putAccount(u"garbled"_s, "this is not encoded\r\n");
    // As the README has the administrator write them by hand: a ban, and a password, in an editor
    // that saves no final line end.
    putAccount(u"handban"_s, "Vqlpvpfp");
    putAccount(u"handmade"_s, "YT6TbTtT6TLTEv");
    // Every line is read; the last non-empty one counts.
    putAccount(u"twolines"_s, online::EDcode::Encode(u"old"_s).toLatin1() + "\r\n" +
                                  online::EDcode::Encode(u"newpass"_s).toLatin1() + "\r\n\r\n");
    startMain();

    struct Case {
        QString account;
        QString password;
        QString message;
        bool boxesKept;
    };
    const QString banned = u"您的帐号已被封停，无法登录！\r\n\r\n请与客服人员联系或与作者联系！"_s;
    const Case cases[] = {
        {u"岚舟用户"_s, u"wrong"_s, u"密码错误！"_s, true},
        {u"岚舟用户"_s, u"SECRET1"_s, u"密码错误！"_s, true}, // case counts
        {u"岚舟用户"_s, u""_s, u"密码错误！"_s, true},
        {u"nobody"_s, u"secret1"_s, u"用户名不存在！请注册！"_s, false},
        {u"with space"_s, u"secret1"_s, u"用户名不存在！请注册！"_s, false}, // not plain: no transfer
        {u"../ID/岚舟用户"_s, u"secret1"_s, u"用户名不存在！请注册！"_s, false},
        {u"banned"_s, u"封号"_s, banned, true},
        {u"emptyfile"_s, u""_s, u"密码错误！"_s, true}, // an empty stored password never logs in
        {u"blanklines"_s, u""_s, u"密码错误！"_s, true},
        {u"garbled"_s, u""_s, u"密码错误！"_s, true},
        {u"handban"_s, u"封号"_s, banned, true},
        {u"twolines"_s, u"old"_s, u"密码错误！"_s, true},
    };
    OnLineFrm* w = openLogin();
    ASSERT_NE(w, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.account.toStdString());
        platform::script::clearShown();
        login(w, c.account, c.password);
        ASSERT_EQ(waitForBoxes(), QStringList{c.message});
        EXPECT_EQ(platform::script::shown().front().title, u"提示"_s);
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(w->Text1->text(), c.boxesKept ? c.account : QString());
        EXPECT_EQ(w->Text2->text(), c.boxesKept ? c.password : QString());
        EXPECT_EQ(online::IsLoggedIn, 0);
    }
    EXPECT_EQ(platform::loadedForm<sheet::Form1>()->caption(), kStartCaption);
    EXPECT_TRUE(strayFiles().isEmpty()) << strayFiles().join(u' ').toStdString();

    platform::script::clearShown();
    login(w, u"twolines"_s, u"newpass"_s);
    EXPECT_EQ(waitForBoxes(), QStringList{u"twolines — 登录成功！"_s});
    support::click(support::find<QAction>(platform::loadedForm<sheet::Form1>(), u"Cancel"_s));
    platform::script::clearShown();
    w = openLogin();
    ASSERT_NE(w, nullptr);
    login(w, u"handmade"_s, u"secret1"_s);
    EXPECT_EQ(waitForBoxes(), QStringList{u"handmade — 登录成功！"_s});
}

TEST_F(LoginTest, ASuccessfulLoginShowsTheAccountAndRemembersIt) {
    startServer();
    putAccountPassword(u"岚舟用户"_s, u"secret1"_s);
    sheet::Form1& main = startMain();
    OnLineFrm* w = openLogin();
    w->Check1->click(); // 记住密码
    login(w, u"岚舟用户"_s, u"secret1"_s);
    ASSERT_EQ(waitForBoxes(), QStringList{u"岚舟用户 — 登录成功！"_s});
    EXPECT_EQ(main.caption(), u"岚舟记工表 V1.0 正式版 —— [岚舟用户]"_s);
    EXPECT_EQ(online::IsLoggedIn, 1);
    EXPECT_EQ(online::LoggedInAccount, u"岚舟用户"_s);
    EXPECT_FALSE(menuShown(u"OnLine"_s));
    EXPECT_FALSE(menuShown(u"Reg"_s));
    EXPECT_TRUE(support::find<QAction>(&main, u"Cancel"_s)->isVisible());
    support::processEvents();
    EXPECT_EQ(platform::loadedForm<OnLineFrm>(), nullptr);
    EXPECT_EQ(online::EDcode::Decode(credentials(u"1"_s)), u"岚舟用户"_s);
    EXPECT_EQ(online::EDcode::Decode(credentials(u"2"_s)), u"secret1"_s);
    EXPECT_EQ(records::GetFromINI(u"数据"_s, u"自动登录"_s), u"0"_s);
    EXPECT_EQ(QFile::permissions(records::rememberedLoginFilePath()),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                  QFileDevice::WriteUser);
    EXPECT_TRUE(strayFiles().isEmpty()) << strayFiles().join(u' ').toStdString();
    // The indicator shows the transfer's time, and the picture the time stands for (how long the
    // login took depends on the machine's load).
    const QString latency = main.延时->caption();
    ASSERT_TRUE(latency.endsWith(u"ms"_s)) << latency.toStdString();
    const int ticks = latency.chopped(2).toInt();
    const int picture = ticks < 150 ? 4 : ticks < 300 ? 3 : ticks < 1000 ? 2 : 1;
    EXPECT_TRUE(main.信号->picturePath().endsWith(u"/Ico/Signal/%1.ico"_s.arg(picture)))
        << latency.toStdString() << ' ' << main.信号->picturePath().toStdString();

    // The logout: no message, the caption and menus back, the remembered login kept.
    platform::script::clearShown();
    const QString remembered = credentials(u"2"_s);
    support::click(support::find<QAction>(&main, u"Cancel"_s));
    EXPECT_EQ(main.caption(), u"岚舟记工表 V1.0 正式版 —— [感谢您的支持]"_s);
    EXPECT_EQ(online::IsLoggedIn, 0);
    EXPECT_TRUE(online::LoggedInAccount.isEmpty());
    EXPECT_TRUE(menuShown(u"OnLine"_s));
    EXPECT_TRUE(menuShown(u"Reg"_s));
    EXPECT_FALSE(support::find<QAction>(&main, u"Cancel"_s)->isVisible());
    EXPECT_TRUE(platform::script::shown().isEmpty());
    EXPECT_EQ(credentials(u"2"_s), remembered);
    EXPECT_TRUE(main.延时->caption().endsWith(u"ms"_s));
}

TEST_F(LoginTest, ARememberedLoginThatCannotBeWrittenIsErrorD1) {
    startServer();
    putAccountPassword(u"worker1"_s, u"secret1"_s);
    startMain();
    OnLineFrm* w = openLogin();
    const QString credentials = records::rememberedLoginFilePath();
    platform::AtomicFile::setFailureHook([credentials](const QString& p) { return p == credentials; });
    login(w, u"worker1"_s, u"secret1"_s);
    EXPECT_TRUE(support::runUntil([] { return support::programEnded(); }));
    platform::AtomicFile::setFailureHook({});
    EXPECT_EQ(shownTexts(),
              QStringList{u"程序发生错误！错误代码D1！\r\n【该错误为致命错误，程序将自动关闭】"_s});
    EXPECT_FALSE(QFile::exists(credentials));
}

TEST_F(LoginTest, WhatALoginRemembersFollowsTheBoxes) {
    startServer();
    putAccountPassword(u"worker1"_s, u"secret1"_s);
    struct Case {
        const char* what;
        bool remember;
        bool automatic;
        bool passwordKept;
        QString autoLogin;
    };
    const Case cases[] = {
        {"unticked", false, false, false, u"0"_s},
        {"记住密码", true, false, true, u"0"_s},
        {"自动登录 (记住密码 greyed)", false, true, true, u"1"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::forms::discardAll();
        support::processEvents();
        platform::script::clearShown();
        startMain();
        OnLineFrm* w = openLogin();
        ASSERT_NE(w, nullptr);
        w->Check1->setCheckState(Qt::Unchecked);
        tick(w, c.remember, c.automatic);
        login(w, u"worker1"_s, u"secret1"_s);
        ASSERT_EQ(waitForBoxes(), QStringList{u"worker1 — 登录成功！"_s});
        EXPECT_EQ(online::EDcode::Decode(credentials(u"2"_s)), c.passwordKept ? u"secret1"_s : QString());
        EXPECT_EQ(credentials(u"2"_s).isEmpty(), !c.passwordKept);
        EXPECT_EQ(records::GetFromINI(u"数据"_s, u"自动登录"_s), c.autoLogin);
    }
}

TEST_F(LoginTest, LoadingFillsTheBoxesAndTheTickRules) {
    startServer();
    sheet::Form1& main = startMain();
    (void)main;
    records::WriteToINI(u"Data"_s, u"1"_s, online::EDcode::Encode(u"worker1"_s),
                        records::rememberedLoginFilePath());
    records::WriteToINI(u"Data"_s, u"2"_s, u"!!not encoded"_s, records::rememberedLoginFilePath());
    OnLineFrm* w = openLogin();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Text1->text(), u"worker1"_s);
    EXPECT_TRUE(w->Text2->text().isEmpty()); // does not decode
    EXPECT_EQ(w->Check1->checkState(), Qt::Checked);
    EXPECT_EQ(w->Check2->value(), 0);
    EXPECT_EQ(w->focusWidget(), w->Text2->editor()); // an account is filled in
    EXPECT_EQ(qobject_cast<QLineEdit*>(w->Text1->editor())->maxLength(), 12);
    EXPECT_EQ(qobject_cast<QLineEdit*>(w->Text2->editor())->echoMode(), QLineEdit::Password);
    EXPECT_EQ(qobject_cast<QLineEdit*>(w->Text2->editor())->maxLength(), 16);
    EXPECT_EQ(w->caption(), u"登录 - 岚舟记工表"_s);
    EXPECT_FALSE(w->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(w->windowFlags() & Qt::WindowCloseButtonHint);
    auto* note = support::find<platform::Label>(w, u"Label3"_s);
    EXPECT_EQ(note->caption(), u"岚舟通行证适用于大部分岚舟工作室软件"_s);
    EXPECT_TRUE(note->font().bold());
    EXPECT_FALSE(support::find<platform::Label>(w, u"Label4"_s)->isVisible());

    // 自动登录 greys 记住密码, which the user cannot change then; unticking it unticks 记住密码.
    w->Check2->click();
    EXPECT_EQ(w->Check1->checkState(), Qt::PartiallyChecked);
    {
        // Greyed is drawn as a ticked box that is greyed: the box as the style draws a ticked
        // check box that is disabled, the text as an enabled one.
        const auto drawn = [w](Qt::CheckState state, bool enabled) {
            QCheckBox box(w->Check1->text());
            box.setPalette(w->Check1->palette());
            box.setFont(w->Check1->font());
            box.resize(w->Check1->size());
            box.setCheckState(state);
            box.setEnabled(enabled);
            return box.grab().toImage().convertToFormat(QImage::Format_RGB32);
        };
        QStyleOptionButton option;
        option.initFrom(w->Check1);
        const QRect indicator = w->Check1->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, w->Check1);
        const QRect text = w->Check1->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, w->Check1);
        ASSERT_FALSE(indicator.isEmpty());
        const QImage greyed = w->Check1->grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(greyed.copy(indicator), drawn(Qt::Checked, false).copy(indicator)) << "a ticked box, greyed";
        EXPECT_NE(greyed.copy(indicator), drawn(Qt::Unchecked, false).copy(indicator)) << "no tick";
        EXPECT_NE(greyed.copy(indicator), drawn(Qt::Checked, true).copy(indicator)) << "not greyed";
        EXPECT_EQ(greyed.copy(text), drawn(Qt::Checked, true).copy(text)) << "the text as it is";
    }
    w->Check1->click();
    EXPECT_EQ(w->Check1->checkState(), Qt::PartiallyChecked);
    w->Check2->click();
    EXPECT_EQ(w->Check1->checkState(), Qt::Unchecked);

    // 自动登录 "1" in the record file ticks it at loading.
    w->UnloadMe();
    support::processEvents();
    records::WriteToINI(u"数据"_s, u"自动登录"_s, u"1"_s);
    w = openLogin();
    EXPECT_EQ(w->Check2->value(), 1);
    EXPECT_EQ(w->Check1->checkState(), Qt::PartiallyChecked);
}

// What 记住密码 reports to assistive technology matches what it does: greyed, it is ticked and
// unavailable, and neither a click nor the accessible toggle changes it; ticked or not, it is a box
// the user may change. It is drawn as before (LoadingFillsTheBoxesAndTheTickRules).
TEST_F(LoginTest, RememberPasswordReportsWhatTheUserMayDoWithIt) {
    startMain();
    OnLineFrm* w = openLogin();
    ASSERT_NE(w, nullptr);
    QAccessibleInterface* box = QAccessible::queryAccessibleInterface(w->Check1);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->role(), QAccessible::CheckBox);
    EXPECT_EQ(box->text(QAccessible::Name), u"记住密码"_s);
    ASSERT_NE(box->actionInterface(), nullptr);
    const QString toggle = QAccessibleActionInterface::toggleAction();
    const struct {
        const char* what;
        bool remember, automatic;
        Qt::CheckState state;
        bool changeable;
    } cases[] = {
        {"unticked", false, false, Qt::Unchecked, true},
        {"ticked", true, false, Qt::Checked, true},
        {"greyed by 自动登录", false, true, Qt::PartiallyChecked, false},
        {"ticked, then greyed by 自动登录", true, true, Qt::PartiallyChecked, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tick(w, c.remember, c.automatic);
        ASSERT_EQ(w->Check1->checkState(), c.state);
        const QAccessible::State state = box->state();
        EXPECT_EQ(bool(state.disabled), !c.changeable);
        EXPECT_TRUE(state.checkable);
        EXPECT_EQ(bool(state.checked), c.state != Qt::Unchecked) << "greyed is drawn ticked";
        EXPECT_EQ(bool(state.checkStateMixed), c.state == Qt::PartiallyChecked) << "the third state";
        EXPECT_EQ(box->actionInterface()->actionNames().contains(toggle), c.changeable);

        // The user's click and the accessible toggle change it exactly when it says they may.
        w->Check1->click();
        EXPECT_EQ(w->Check1->checkState() != c.state, c.changeable);
        w->Check1->setCheckState(c.state);
        box->actionInterface()->doAction(toggle);
        EXPECT_TRUE(support::runUntil([&] { return !w->Check1->isDown(); })) << "a click under way ends";
        EXPECT_EQ(w->Check1->checkState() != c.state, c.changeable);
    }
    // Unticking 自动登录 makes it a box the user may change again.
    w->Check2->click();
    EXPECT_EQ(w->Check1->checkState(), Qt::Unchecked);
    EXPECT_FALSE(box->state().disabled);
}

TEST_F(LoginTest, TheMenusNeedTheOnlineTest) {
    startServer();
    startMain(false);
    for (const QString& menu : {u"OnLine"_s, u"Reg"_s}) {
        platform::script::clearShown();
        support::click(support::find<QAction>(platform::loadedForm<sheet::Form1>(), menu));
        support::processEvents();
        EXPECT_EQ(shownTexts(), QStringList{u"您当前网络未连接，无法登录！"_s});
        EXPECT_EQ(platform::loadedForm<OnLineFrm>(), nullptr);
        EXPECT_EQ(platform::loadedForm<online::RegFrm>(), nullptr);
    }
}

// A server that cannot be reached, or that has the account file and will not send it, is no missing
// account: the server answers 550 alike for a file that is not there and for one it may not read.
TEST_F(LoginTest, AnUnreachableServerIsNoMissingAccount) {
    putAccountPassword(u"worker1"_s, u"secret1"_s);
    const QString accounts = u"Tolvik/Data/Corvane/ID"_s;
    const struct {
        const char* what;
        QString folderPerm; // the user's rights in the account folder; empty: no server
    } cases[] = {
        {"server gone", {}},
        {"account folder the server may not read", u"elwadfmMT"_s},
        {"account folder the server may not enter", u"lradfmwMT"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::forms::discardAll();
        support::processEvents();
        server_.reset();
        if (c.folderPerm.isEmpty()) {
            pointAt(testsupport::closedPort());
        } else {
            testsupport::LocalServer::FtpOptions options;
            options.users.append({u"tolvik"_s, u"ftp-secret"_s, false, {}, {{accounts, c.folderPerm}}});
            startServer(options);
            if (!server_)
                continue; // said by startServer; the next row goes on
        }
        sheet::Form1& main = startMain();
        // The indicator as a fast transfer before left it.
        if (!main.信号->loadPicture(program() + u"/Ico/Signal/4.ico"_s)) {
            ADD_FAILURE() << "the signal picture did not load";
            continue;
        }
        main.延时->setCaption(u"12ms"_s);
        platform::script::clearShown();
        OnLineFrm* w = openLogin();
        if (!w) {
            ADD_FAILURE() << "登录 opened no login window";
            continue;
        }
        login(w, u"worker1"_s, u"secret1"_s);
        EXPECT_EQ(waitForBoxes(), QStringList{u"连接服务器失败，请稍后再试！"_s});
        EXPECT_EQ(w->Text1->text(), u"worker1"_s);
        EXPECT_EQ(w->Text2->text(), u"secret1"_s);
        EXPECT_EQ(online::IsLoggedIn, 0);
        // A failed transfer is no signal, however fast.
        EXPECT_EQ(main.延时->caption(), u"无信号"_s);
        EXPECT_EQ(main.信号->picturePath(), program() + u"/Ico/Signal/1.ico"_s);
    }
}

// A server that answers SIZE with 550 for the files it holds (to every account, or to one that may
// not list): the download of the account file decides.
TEST_F(LoginTest, ARefusedSizeIsNoMissingAccount) {
    const struct {
        const char* what;
        QString perm; // the FTP user's rights; empty: all, with every SIZE answered 550
    } cases[] = {{"every SIZE answered 550", {}}, {"an account that may not list", u"eradfmwMT"_s}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::forms::discardAll();
        support::processEvents();
        server_.reset();
        testsupport::LocalServer::FtpOptions options;
        options.users.append({u"tolvik"_s, u"ftp-secret"_s, false, c.perm});
        options.faultFile = root_.path() + u"/faults"_s;
        ASSERT_TRUE(testsupport::LocalServer::setFtpFaults(
            options.faultFile,
            c.perm.isEmpty() ? QList<testsupport::LocalServer::FtpFault>{{u"SIZE"_s, u"*"_s, 0,
                                                                           testsupport::LocalServer::FtpFaultKind::Size550}}
                             : QList<testsupport::LocalServer::FtpFault>{}));
        startServer(options);
        putAccountPassword(u"worker1"_s, u"secret1"_s);
        startMain();
        OnLineFrm* w = openLogin();
        ASSERT_NE(w, nullptr);
        platform::script::clearShown();
        login(w, u"nobody1"_s, u"secret1"_s);
        EXPECT_EQ(waitForBoxes(), QStringList{u"用户名不存在！请注册！"_s});
        platform::script::clearShown();
        login(w, u"worker1"_s, u"secret1"_s);
        EXPECT_EQ(waitForBoxes(), QStringList{u"worker1 — 登录成功！"_s});
        support::click(support::find<QAction>(platform::loadedForm<sheet::Form1>(), u"Cancel"_s));
    }
}

// An installation without an account server has the login off: it says so and transfers nothing.
TEST_F(LoginTest, WithoutAnAccountServerTheLoginSaysTheServiceIsOff) {
    for (const bool automatic : {true, false}) {
        SCOPED_TRACE(automatic ? "automatic login" : "login window");
        platform::forms::discardAll();
        support::processEvents();
        platform::script::clearShown();
        writeFile(program() + u"/Settings.ini"_s, "[Settings]\r\nAccountServerPassword=ftp-secret\r\n");
        records::WriteToINI(u"Data"_s, u"1"_s, online::EDcode::Encode(u"worker1"_s),
                            records::rememberedLoginFilePath());
        records::WriteToINI(u"Data"_s, u"2"_s, online::EDcode::Encode(u"secret1"_s),
                            records::rememberedLoginFilePath());
        records::WriteToINI(u"数据"_s, u"自动登录"_s, automatic ? u"1"_s : u"0"_s);
        sheet::Form1& main = startMain(!automatic);
        if (!automatic)
            support::click(support::find<platform::CommandButton>(openLogin(), u"Command1"_s));
        ASSERT_EQ(waitForBoxes(), QStringList{u"未配置该服务！"_s});
        EXPECT_EQ(platform::script::shown().first().title, u"提示"_s);
        support::processEvents();
        OnLineFrm* w = platform::loadedForm<OnLineFrm>();
        // The automatic login's hidden window closes; a window the user opened stays.
        EXPECT_EQ(w == nullptr, automatic);
        EXPECT_EQ(online::IsLoggedIn, 0);
        EXPECT_EQ(main.延时->caption(), u"无信号"_s) << "no transfer was made";
    }
}

TEST_F(LoginTest, AutomaticLoginAtTheNextStart) {
    startServer();
    putAccountPassword(u"worker1"_s, u"secret1"_s);
    records::WriteToINI(u"Data"_s, u"1"_s, online::EDcode::Encode(u"worker1"_s),
                        records::rememberedLoginFilePath());
    records::WriteToINI(u"Data"_s, u"2"_s, online::EDcode::Encode(u"secret1"_s),
                        records::rememberedLoginFilePath());
    records::WriteToINI(u"数据"_s, u"自动登录"_s, u"1"_s);
    // Not consulted: the automatic login is tried also when the online test failed.
    sheet::Form1& main = startMain(false);
    ASSERT_EQ(waitForBoxes(), QStringList{u"worker1 — 登录成功！"_s});
    EXPECT_EQ(main.caption(), u"岚舟记工表 V1.0 正式版 —— [worker1]"_s);
    support::processEvents();
    EXPECT_EQ(platform::loadedForm<OnLineFrm>(), nullptr);
    EXPECT_EQ(records::GetFromINI(u"数据"_s, u"自动登录"_s), u"1"_s);
}

TEST_F(LoginTest, AFailedAutomaticLoginShowsTheWindowToRetry) {
    struct Case {
        const char* what;
        bool serverUp;
        QString storedPassword;
        QString message;
    };
    const Case cases[] = {
        {"server down", false, u"secret1"_s, u"连接服务器失败，请稍后再试！"_s},
        {"wrong stored password", true, u"changed1"_s, u"密码错误！"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::forms::discardAll();
        support::processEvents();
        platform::script::clearShown();
        if (c.serverUp)
            startServer();
        else
            pointAt(testsupport::closedPort());
        putAccountPassword(u"worker1"_s, u"secret1"_s);
        records::WriteToINI(u"Data"_s, u"1"_s, online::EDcode::Encode(u"worker1"_s),
                            records::rememberedLoginFilePath());
        records::WriteToINI(u"Data"_s, u"2"_s,
                            c.storedPassword.isEmpty() ? QString() : online::EDcode::Encode(c.storedPassword),
                            records::rememberedLoginFilePath());
        records::WriteToINI(u"数据"_s, u"自动登录"_s, u"1"_s);
        startMain(c.serverUp); // also after a failed online test
        ASSERT_EQ(waitForBoxes(), QStringList{c.message});
        support::processEvents();
        OnLineFrm* w = platform::loadedForm<OnLineFrm>();
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(w->Text1->text(), u"worker1"_s);
        EXPECT_EQ(online::IsLoggedIn, 0);
        server_.reset();
    }
}

// 自动登录 travels with the record file (云端备份 on one computer, 本地同步 on another), the
// remembered password does not: without one the automatic login is not tried, and the window is
// there as the menu 登录 opens it, to log in by hand.
TEST_F(LoginTest, AnAutomaticLoginWithoutARememberedPasswordIsNotTried) {
    const struct {
        const char* what;
        std::optional<QString> key2; // key "2" of the remembered login; none: no such key
    } cases[] = {
        {"no key 2", std::nullopt},
        {"an empty key 2 (a login without 记住密码)", QString()},
        {"a key 2 that does not decode", u"!!not encoded"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::forms::discardAll();
        support::processEvents();
        platform::script::clearShown();
        server_.reset();
        testsupport::LocalServer::FtpOptions options;
        options.users.append({u"tolvik"_s, u"ftp-secret"_s});
        options.commandLog = root_.path() + u"/commands"_s;
        QFile::remove(options.commandLog);
        startServer(options);
        putAccountPassword(u"worker1"_s, u"secret1"_s);
        QFile::remove(records::rememberedLoginFilePath());
        records::WriteToINI(u"Data"_s, u"1"_s, online::EDcode::Encode(u"worker1"_s),
                            records::rememberedLoginFilePath());
        if (c.key2)
            records::WriteToINI(u"Data"_s, u"2"_s, *c.key2, records::rememberedLoginFilePath());
        records::WriteToINI(u"数据"_s, u"自动登录"_s, u"1"_s);
        sheet::Form1& main = startMain();
        OnLineFrm* w = platform::loadedForm<OnLineFrm>();
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(support::runUntil([w] { return w->isVisible() && w->focusWidget(); }, 5000));
        support::runUntil([] { return false; }, 300); // a login would have been under way by now
        EXPECT_TRUE(platform::script::shown().isEmpty()) << shownTexts().join(u' ').toStdString();
        EXPECT_FALSE(w->busy());
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(w->Text1->text(), u"worker1"_s);
        EXPECT_TRUE(w->Text2->text().isEmpty());
        EXPECT_EQ(w->focusWidget(), w->Text2->editor());
        EXPECT_EQ(w->Check2->value(), 1);
        EXPECT_EQ(main.延时->caption(), u"无信号"_s) << "no transfer was made";
        for (const auto& command : testsupport::LocalServer::readCommandLog(options.commandLog))
            EXPECT_NE(command.command, u"USER"_s) << "the server was asked";

        // The user logs in by hand there, and the automatic login stays on.
        type(w->Text2, u"secret1"_s);
        support::click(support::find<platform::CommandButton>(w, u"Command1"_s));
        ASSERT_EQ(waitForBoxes(), QStringList{u"worker1 — 登录成功！"_s});
        EXPECT_EQ(online::EDcode::Decode(credentials(u"2"_s)), u"secret1"_s);
        EXPECT_EQ(records::GetFromINI(u"数据"_s, u"自动登录"_s), u"1"_s);
    }
}

// Without an account name there is no account file to ask for. The server here takes the connection
// and never answers: a login that asked it waits, until a guard gives up on it after 3 s by closing
// the window (which cancels the transfer without a message).
TEST_F(LoginTest, ALoginWithoutAnAccountNameAsksNoServer) {
    testsupport::SilentPort silent;
    ASSERT_TRUE(silent.ok());
    const QStringList notFound{u"用户名不存在！请注册！"_s};
    // Runs the press and waits for its box; false when the login waited for the server.
    const auto answeredAtOnce = [](const std::function<void()>& press) {
        platform::script::clearShown();
        bool waited = false;
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&] {
            OnLineFrm* w = platform::loadedForm<OnLineFrm>();
            waited = w && w->busy();
            if (waited)
                w->close();
        });
        guard.start(3000);
        press();
        support::runUntil([&] { return !platform::script::shown().isEmpty() || waited; }, 5000);
        return !waited && !platform::script::shown().isEmpty();
    };
    for (const bool automatic : {false, true}) {
        SCOPED_TRACE(automatic ? "automatic login, no account remembered"
                               : "登录 with the account box empty");
        platform::forms::discardAll();
        support::processEvents();
        pointAt(silent.port());
        QFile::remove(records::rememberedLoginFilePath());
        records::WriteToINI(u"Data"_s, u"2"_s, online::EDcode::Encode(u"secret1"_s),
                            records::rememberedLoginFilePath());
        records::WriteToINI(u"数据"_s, u"自动登录"_s, automatic ? u"1"_s : u"0"_s);
        OnLineFrm* w = nullptr;
        ASSERT_TRUE(answeredAtOnce([&] {
            startMain();
            w = automatic ? platform::loadedForm<OnLineFrm>() : openLogin();
            if (w && !automatic)
                support::click(support::find<platform::CommandButton>(w, u"Command1"_s));
        })) << "the login waited for the server";
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(shownTexts(), notFound);
        support::processEvents();
        EXPECT_TRUE(w->isVisible());
        // Enter in the window, wherever the focus is, presses 登录 again: said at once each time.
        for (QWidget* focus : {static_cast<QWidget*>(w->Check2), w->Text1->editor(), w->Text2->editor()}) {
            SCOPED_TRACE(focus->objectName().toStdString());
            ASSERT_TRUE(answeredAtOnce([focus] {
                focus->setFocus();
                QTest::keyClick(focus, Qt::Key_Return);
            })) << "the login waited for the server";
            EXPECT_EQ(shownTexts(), notFound);
        }
        EXPECT_EQ(online::IsLoggedIn, 0);
        EXPECT_EQ(platform::loadedForm<sheet::Form1>()->延时->caption(), u"无信号"_s)
            << "no transfer was made";
    }
}

// The automatic login runs once per start: activations of the main window and of the login window
// met again while it waits for the server, and after it failed, start nothing. The window system
// here hands the activations over at once, inside the hand-over itself: the main window's first
// activation is still running when the next ones come.
TEST_F(LoginTest, TheAutomaticLoginRunsOncePerStart) {
    testsupport::LocalServer::FtpOptions options;
    options.users.append({u"tolvik"_s, u"ftp-secret"_s});
    options.faults.loginDelayMs = 800; // the wait in which the activations come
    options.commandLog = root_.path() + u"/commands"_s;
    startServer(options);
    int handOvers = 0;
    sheet::Form1::services().autoLogin = [&handOvers](sheet::Form1&) {
        ++handOvers;
        online::AutoLogin();
        support::runUntil([] { return !platform::script::shown().isEmpty(); }, 10000);
    };
    records::WriteToINI(u"Data"_s, u"1"_s, online::EDcode::Encode(u"gone"_s),
                        records::rememberedLoginFilePath());
    records::WriteToINI(u"Data"_s, u"2"_s, online::EDcode::Encode(u"secret1"_s),
                        records::rememberedLoginFilePath());
    records::WriteToINI(u"数据"_s, u"自动登录"_s, u"1"_s);
    int reactivated = 0;
    const auto activateAgain = [&reactivated] {
        auto* main = platform::loadedForm<sheet::Form1>();
        auto* w = platform::loadedForm<OnLineFrm>();
        if (!main || !w)
            return;
        const bool hidden = !w->isVisible();
        w->Show();
        support::processEvents();
        main->Show();
        support::processEvents();
        if (hidden)
            w->Hide();
        ++reactivated;
    };
    QTimer again;
    QObject::connect(&again, &QTimer::timeout, activateAgain);
    again.start(100);
    startMain();
    ASSERT_TRUE(support::runUntil([] { return !platform::script::shown().isEmpty(); }, 10000));
    support::runUntil([] { return false; }, 1000);
    again.stop();
    EXPECT_GE(reactivated, 10);
    EXPECT_EQ(handOvers, 1);
    int asked = 0; // the server asked for the account file
    for (const auto& c : testsupport::LocalServer::readCommandLog(options.commandLog))
        asked += c.command == u"RETR"_s ? 1 : 0;
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(shownTexts(), QStringList{u"用户名不存在！请注册！"_s});
    OnLineFrm* w = platform::loadedForm<OnLineFrm>();
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->busy());
}

TEST_F(LoginTest, ClosingDuringTheTransferCancelsItWithoutAMessage) {
    testsupport::SilentPort silent; // connects, never answers: the transfer waits
    ASSERT_TRUE(silent.ok());
    pointAt(silent.port());
    startMain();
    OnLineFrm* w = openLogin();
    // Everything below runs while the login waits for its transfer.
    bool busy = false;
    bool stillBusy = false;
    QTimer::singleShot(300, w, [&] {
        busy = w->busy();
        // A second press of 登录, or 注册, does nothing while the first runs.
        support::click(support::find<platform::CommandButton>(w, u"Command1"_s));
        support::click(support::find<platform::CommandButton>(w, u"Command2"_s));
        support::processEvents();
        stillBusy = w->busy() && platform::loadedForm<online::RegFrm>() == nullptr;
        w->close();
    });
    login(w, u"worker1"_s, u"secret1"_s);
    EXPECT_TRUE(support::runUntil([] { return platform::loadedForm<OnLineFrm>() == nullptr; }));
    support::processEvents();
    EXPECT_TRUE(busy);
    EXPECT_TRUE(stillBusy);
    EXPECT_TRUE(platform::script::shown().isEmpty());
    EXPECT_EQ(online::IsLoggedIn, 0);
}

TEST_F(LoginTest, TheProgramsEndDuringAHiddenAutomaticLoginCancelsIt) {
    testsupport::SilentPort silent;
    ASSERT_TRUE(silent.ok());
    pointAt(silent.port());
    records::WriteToINI(u"Data"_s, u"1"_s, online::EDcode::Encode(u"worker1"_s),
                        records::rememberedLoginFilePath());
    records::WriteToINI(u"Data"_s, u"2"_s, online::EDcode::Encode(u"secret1"_s),
                        records::rememberedLoginFilePath());
    records::WriteToINI(u"数据"_s, u"自动登录"_s, u"1"_s);
    bool hiddenAndBusy = false;
    QTimer::singleShot(500, qApp, [&] {
        OnLineFrm* w = platform::loadedForm<OnLineFrm>();
        hiddenAndBusy = w && w->busy() && !w->isVisible();
        platform::loadedForm<sheet::Form1>()->close(); // the last visible window
    });
    startMain();
    EXPECT_TRUE(support::runUntil([] { return support::programQuit(); }));
    support::processEvents();
    EXPECT_TRUE(hiddenAndBusy);
    EXPECT_EQ(platform::loadedForm<OnLineFrm>(), nullptr);
    EXPECT_TRUE(platform::script::shown().isEmpty());
}

TEST_F(LoginTest, EnterLogsInFromEveryControlButTheRegisterButton) {
    startServer();
    putAccountPassword(u"worker1"_s, u"secret1"_s);
    startMain();
    OnLineFrm* w = openLogin();
    ASSERT_NE(w, nullptr);
    auto enter = [](QWidget* focus) {
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_Return);
    };
    // One login per Enter: a wrong password is said once, whichever control has the focus.
    for (QWidget* focus : {w->Text1->editor(), w->Text2->editor(), static_cast<QWidget*>(w->Check1),
                           static_cast<QWidget*>(w->Check2)}) {
        SCOPED_TRACE(focus->objectName().toStdString());
        platform::script::clearShown();
        type(w->Text1, u"worker1"_s);
        type(w->Text2, u"wrong"_s);
        enter(focus);
        EXPECT_EQ(waitForBoxes(), QStringList{u"密码错误！"_s});
        support::processEvents();
        EXPECT_EQ(shownTexts(), QStringList{u"密码错误！"_s});
    }

    // Type, tick 记住密码, press Enter there: logged in and remembered.
    platform::script::clearShown();
    type(w->Text2, u"secret1"_s);
    w->Check1->click();
    enter(w->Check1);
    ASSERT_EQ(waitForBoxes(), QStringList{u"worker1 — 登录成功！"_s});
    EXPECT_EQ(online::IsLoggedIn, 1);
    EXPECT_EQ(online::EDcode::Decode(credentials(u"2"_s)), u"secret1"_s);

    // Enter on 注册 presses 注册: the registration window, no login.
    support::click(support::find<QAction>(platform::loadedForm<sheet::Form1>(), u"Cancel"_s));
    platform::script::clearShown();
    w = openLogin();
    ASSERT_NE(w, nullptr);
    enter(support::find<platform::CommandButton>(w, u"Command2"_s));
    support::processEvents();
    EXPECT_EQ(platform::loadedForm<OnLineFrm>(), nullptr);
    EXPECT_NE(platform::loadedForm<online::RegFrm>(), nullptr);
    EXPECT_TRUE(platform::script::shown().isEmpty());
    EXPECT_EQ(online::IsLoggedIn, 0);
}

TEST_F(LoginTest, RegisterButtonSwitchesWindowsWithoutTheOnlineTest) {
    startMain(false);
    OnLineFrm& w = platform::form<OnLineFrm>();
    w.Show();
    support::processEvents();
    support::click(support::find<platform::CommandButton>(&w, u"Command2"_s));
    support::processEvents();
    EXPECT_EQ(platform::loadedForm<OnLineFrm>(), nullptr);
    ASSERT_NE(platform::loadedForm<online::RegFrm>(), nullptr);
    EXPECT_TRUE(platform::loadedForm<online::RegFrm>()->isVisible());
    EXPECT_TRUE(platform::script::shown().isEmpty());
}

} // namespace
