// The registration window through its boxes and buttons, against a real FTP server on 127.0.0.1.
#include "OnlineWindowsFixture.h"

#include "online/EDcode.h"
#include "online/RegFrm.h"

#include <QAction>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using online::RegFrm;

namespace {

class RegistrationTest : public OnlineWindowsFixture {
  protected:
    RegFrm* openRegistration() {
        support::click(support::find<QAction>(platform::loadedForm<sheet::Form1>(), u"Reg"_s));
        support::processEvents();
        return platform::loadedForm<RegFrm>();
    }
    void fill(RegFrm* w, const QString& account, const QString& password, const QString& confirmation) {
        type(w->Text1, account);
        type(w->Text2, password);
        type(w->Text3, confirmation);
    }
    void press(RegFrm* w) { support::click(support::find<platform::CommandButton>(w, u"Command1"_s)); }
    QStringList serverAccounts() const {
        return QDir(root_.path() + u"/Tolvik/Data/Corvane/ID"_s).entryList(QDir::Files);
    }
};

TEST_F(RegistrationTest, EnterRegistersFromTheBoxes) {
    startServer();
    startMain();
    RegFrm* w = openRegistration();
    ASSERT_NE(w, nullptr);
    for (platform::TextBox* box : {w->Text1, w->Text2, w->Text3}) {
        SCOPED_TRACE(box->objectName().toStdString());
        platform::script::clearShown();
        box->setFocusToText();
        QTest::keyClick(box->editor(), Qt::Key_Return);
        EXPECT_EQ(waitForBoxes(), QStringList{u"注册账号不能为空！"_s});
        support::processEvents();
        EXPECT_EQ(shownTexts().size(), 1);
    }
    // Enter on 取消 closes the window.
    QTest::keyClick(support::find<platform::CommandButton>(w, u"Command2"_s), Qt::Key_Return);
    support::processEvents();
    EXPECT_EQ(platform::loadedForm<RegFrm>(), nullptr);
}

TEST_F(RegistrationTest, RefusedInputInTheOrderOfTheChecks) {
    startServer();
    startMain();
    RegFrm* w = openRegistration();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->caption(), u"注册 - 岚舟记工表"_s);
    EXPECT_FALSE(w->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(qobject_cast<QLineEdit*>(w->Text1->editor())->maxLength(), 12);
    for (platform::TextBox* box : {w->Text2, w->Text3}) {
        EXPECT_EQ(qobject_cast<QLineEdit*>(box->editor())->maxLength(), 16);
        EXPECT_EQ(qobject_cast<QLineEdit*>(box->editor())->echoMode(), QLineEdit::Password);
    }

    const QString accountShort =
        u"注册账号不得小于6个字符或3个汉字！请重新输入！\r\n\r\n[小提示：可以使用中文账号]"_s;
    const QString passwordShort = u"注册密码不得小于6个字符或3个汉字！请重新输入！"_s;
    const QString illegal = u"用户名或密码中含有非法字符，请重新输入！"_s;
    const QString differ = u"两次输入的密码不一样，请重新输入！"_s;
    const QString same = u"注册账号不能与注册密码相同！请重新输入！"_s;
    struct Case {
        QString account, password, confirmation, message;
        bool accountKept, passwordsKept;
    };
    const Case cases[] = {
        {u""_s, u"123456"_s, u"123456"_s, u"注册账号不能为空！"_s, true, true},
        {u"abcde"_s, u"123456"_s, u"123456"_s, accountShort, true, true},
        {u"岚舟"_s, u"123456"_s, u"123456"_s, accountShort, true, true}, // two characters: 4 bytes
        {u"封号"_s, u"123456"_s, u"123456"_s, accountShort, true, true},
        {u"abcdef"_s, u""_s, u"123456"_s, u"注册密码不能为空！"_s, true, true},
        {u"abcdef"_s, u"123456"_s, u""_s, u"注册密码不能为空！"_s, true, true},
        {u"abcdef"_s, u"12345"_s, u"123456"_s, passwordShort, true, true},
        {u"abcdef"_s, u"123456"_s, u"12345"_s, passwordShort, true, true},
        {u"abcdef"_s, u"封号"_s, u"封号"_s, passwordShort, true, true},
        {u"abc def"_s, u"123456"_s, u"123456"_s, illegal, false, false},
        {u"abc/def"_s, u"123456"_s, u"123456"_s, illegal, false, false},
        {u"abc..def"_s, u"123456"_s, u"123456"_s, illegal, false, false},
        {u"한국어한국어"_s, u"123456"_s, u"123456"_s, illegal, false, false}, // CP936 cannot hold it
        {u"abcdef"_s, u"한국어한국어"_s, u"한국어한국어"_s, illegal, false, false},
        {u"abcdef"_s, u"Secret1"_s, u"secret1"_s, differ, true, false},
        {u"abcdef1"_s, u"abcdef1"_s, u"abcdef1"_s, same, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.account + u" / "_s + c.password + u" / "_s + c.confirmation).toStdString());
        platform::script::clearShown();
        fill(w, c.account, c.password, c.confirmation);
        press(w);
        ASSERT_EQ(waitForBoxes(), QStringList{c.message});
        EXPECT_EQ(platform::script::shown().front().title, u"提示"_s);
        EXPECT_EQ(w->Text1->text(), c.accountKept ? c.account : QString());
        EXPECT_EQ(w->Text2->text(), c.passwordsKept ? c.password : QString());
        EXPECT_EQ(w->Text3->text(), c.passwordsKept ? c.confirmation : QString());
        EXPECT_TRUE(w->isVisible());
    }
    EXPECT_TRUE(serverAccounts().isEmpty());
}

TEST_F(RegistrationTest, ANewAccountIsUploadedFromMemory) {
    startServer();
    sheet::Form1& main = startMain();
    RegFrm* w = openRegistration();
    fill(w, u"岚舟通"_s, u"secret1"_s, u"secret1"_s); // three Chinese characters pass
    press(w);
    ASSERT_EQ(waitForBoxes(), QStringList{u"注册成功！可以登录了！"_s});
    support::processEvents();
    EXPECT_EQ(platform::loadedForm<RegFrm>(), nullptr);
    const QByteArray stored = readFile(accountFile(u"岚舟通"_s));
    ASSERT_TRUE(stored.endsWith("\r\n"));
    EXPECT_EQ(stored.count('\n'), 1);
    EXPECT_EQ(online::EDcode::Decode(QString::fromLatin1(stored.chopped(2))), u"secret1"_s);
    EXPECT_TRUE(strayFiles().isEmpty()) << strayFiles().join(u' ').toStdString();
    EXPECT_TRUE(main.延时->caption().endsWith(u"ms"_s)); // the existence test is timed
}

TEST_F(RegistrationTest, ATakenAccountIsLeftAlone) {
    startServer();
    putAccountPassword(u"worker1"_s, u"theirs1"_s);
    const QByteArray before = readFile(accountFile(u"worker1"_s));
    startMain();
    RegFrm* w = openRegistration();
    fill(w, u"worker1"_s, u"mine123"_s, u"mine123"_s);
    press(w);
    ASSERT_EQ(waitForBoxes(), QStringList{u"用户名已存在，请重新注册！"_s});
    EXPECT_TRUE(w->Text1->text().isEmpty());
    EXPECT_EQ(w->Text2->text(), u"mine123"_s);
    EXPECT_EQ(w->Text3->text(), u"mine123"_s);
    EXPECT_EQ(readFile(accountFile(u"worker1"_s)), before);
}

TEST_F(RegistrationTest, NothingIsUploadedUnlessTheServerSaidNoSuchAccount) {
    pointAt(testsupport::closedPort());
    startMain();
    RegFrm* w = openRegistration();
    fill(w, u"worker1"_s, u"mine123"_s, u"mine123"_s);
    press(w);
    ASSERT_EQ(waitForBoxes(), QStringList{u"连接服务器失败，请稍后再试！"_s});
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->Text1->text(), u"worker1"_s);
    EXPECT_TRUE(serverAccounts().isEmpty());
}

TEST_F(RegistrationTest, AFailedUploadIsSaid) {
    startServer(true); // the server lets this user read, not write
    startMain();
    RegFrm* w = openRegistration();
    fill(w, u"worker1"_s, u"mine123"_s, u"mine123"_s);
    press(w);
    ASSERT_EQ(waitForBoxes(), QStringList{u"注册失败，请稍后再试！"_s});
    support::processEvents();
    ASSERT_EQ(platform::loadedForm<RegFrm>(), w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(serverAccounts().isEmpty());
}

// An upload the server cut off or kept short leaves the name free to register again; one the server
// stored whole, whose reply never came, is the success it was.
TEST_F(RegistrationTest, ACutRegistrationFreesTheNameAndALostReplyIsNoFailure) {
    struct Case {
        const char* what;
        testsupport::LocalServer::FtpFaults faults;
        QString firstBox;  // what the first registration says
        QByteArray before; // what the name held before: a registration cut while the network was down
    };
    const auto fault = [](auto set) {
        testsupport::LocalServer::FtpFaults f;
        set(f);
        return f;
    };
    const QString failed = u"注册失败，请稍后再试！"_s, registered = u"注册成功！可以登录了！"_s;
    const Case cases[] = {
        {"cut after 5 bytes (426)",
         fault([](auto& f) {
             f.cutStoreOnName = 5;
             f.cutStoreOnNameTimes = 1;
         }),
         failed,
         {}},
        {"kept short and answered 226", fault([](auto& f) { f.shortStoreOnName = 1; }), failed, {}},
        {"stored whole, the reply never came",
         fault([](auto& f) { f.dropAfterStoreOnName = 1; }),
         registered,
         {}},
        {"kept short, the reply never came",
         fault([](auto& f) {
             f.shortStoreOnName = 1;
             f.dropAfterStoreOnName = 1;
         }),
         failed,
         {}},
        {"an earlier one cut where nobody could clean up", {}, registered, "2c3d4e5f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::forms::discardAll();
        support::processEvents();
        QFile::remove(accountFile(u"worker1"_s));
        if (!c.before.isEmpty())
            writeFile(accountFile(u"worker1"_s), c.before);
        testsupport::LocalServer::FtpOptions options;
        options.users.append({u"tolvik"_s, u"ftp-secret"_s});
        options.faults = c.faults;
        server_.reset();
        startServer(options);
        startMain();
        RegFrm* w = openRegistration();
        ASSERT_NE(w, nullptr);
        fill(w, u"worker1"_s, u"mine123"_s, u"mine123"_s);
        platform::script::clearShown();
        press(w);
        EXPECT_EQ(waitForBoxes(), QStringList{c.firstBox});
        support::processEvents();
        if (c.firstBox == failed) {
            EXPECT_TRUE(serverAccounts().isEmpty()) << "a cut account file blocks the name";
            // The same name again, now that the server keeps what it gets.
            w = platform::loadedForm<RegFrm>();
            ASSERT_NE(w, nullptr);
            fill(w, u"worker1"_s, u"mine123"_s, u"mine123"_s);
            platform::script::clearShown();
            press(w);
            EXPECT_EQ(waitForBoxes(), QStringList{registered});
        }
        const QByteArray file = readFile(accountFile(u"worker1"_s));
        EXPECT_TRUE(file.endsWith("\r\n"));
        EXPECT_EQ(online::EDcode::Decode(QString::fromLatin1(file.trimmed())), u"mine123"_s);
    }
}

TEST_F(RegistrationTest, ClosingDuringTheTransferCancelsItWithoutAMessage) {
    testsupport::SilentPort silent;
    ASSERT_TRUE(silent.ok());
    pointAt(silent.port());
    startMain();
    RegFrm* w = openRegistration();
    fill(w, u"worker1"_s, u"mine123"_s, u"mine123"_s);
    // Everything below runs while the registration waits for its transfer.
    bool busy = false;
    bool stillBusy = false;
    QTimer::singleShot(300, w, [&] {
        busy = w->busy();
        press(w); // nothing while one runs
        support::processEvents();
        stillBusy = w->busy();
        support::click(support::find<platform::CommandButton>(w, u"Command2"_s)); // 取消
    });
    press(w);
    EXPECT_TRUE(support::runUntil([] { return platform::loadedForm<RegFrm>() == nullptr; }));
    support::processEvents();
    EXPECT_TRUE(busy);
    EXPECT_TRUE(stillBusy);
    EXPECT_TRUE(platform::script::shown().isEmpty());
    EXPECT_TRUE(serverAccounts().isEmpty());
}

} // namespace
