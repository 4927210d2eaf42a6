// The registration window through its boxes and buttons, against a real FTP server on 127.0.0.1.
#include "OnlineWindowsFixture.h"

#include "online/AccountServer.h"
#include "online/EDcode.h"
#include "online/RegFrm.h"
#include "platform/system/Paths.h"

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
    // A case of its own: no window, no account file of worker1, the server as the options say.
    void restart(const testsupport::LocalServer::FtpOptions& options) {
        platform::forms::discardAll();
        support::processEvents();
        QFile::remove(accountFile(u"worker1"_s));
        server_.reset();
        startServer(options);
        startMain();
    }
    // Registers through the window (opened by the menu where none is open) and waits for its box.
    QStringList registerAs(const QString& account, const QString& password) {
        RegFrm* w = platform::loadedForm<RegFrm>();
        if (!w)
            w = openRegistration();
        if (!w)
            return QStringList{u"no registration window"_s};
        fill(w, account, password, password);
        platform::script::clearShown();
        press(w);
        const QStringList boxes = waitForBoxes();
        support::processEvents();
        return boxes;
    }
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

// Any file under the name is an account, as the login reads it: a ban, an account written by hand
// (without its line end, with LF alone), an empty or garbled file, a cut another computer left. The
// name is taken and the file stays as it is, on a server where the account may rename and on one
// where it may not, also with a record of this computer's own that the file is no cut of.
TEST_F(RegistrationTest, AnyFileUnderTheNameIsAnAccountLeftAlone) {
    const QByteArray password = online::EDcode::Encode(u"theirs1"_s).toLatin1();
    const QByteArray ban = online::EDcode::Encode(u"封号"_s).toLatin1();
    const struct {
        const char* what;
        QByteArray content;
    } files[] = {
        {"an account", password + "\r\n"},
        {"written by hand, no line end", password},
        {"written by hand, LF", password + "\n"},
        {"a ban", ban + "\r\n"},
        {"a ban without its line end", ban},
        {"empty", {}},
        {"garbled", "not encoded"},
        {"another computer's cut", "2c3d4e5f"},
    };
    for (const QString& perm : {QString(), u"elradmwMT"_s}) {
        SCOPED_TRACE(perm.isEmpty() ? "may rename" : "may not rename");
        server_.reset();
        testsupport::LocalServer::FtpOptions options;
        options.users.append({u"tolvik"_s, u"ftp-secret"_s, false, perm});
        startServer(options);
        for (const auto& f : files) {
            // An empty file is a strict prefix of whatever this computer sent: its own cut then.
            for (const bool record : f.content.isEmpty() ? QList<bool>{false} : QList<bool>{false, true}) {
                SCOPED_TRACE(testing::Message() << f.what << (record ? ", a record of this computer's" : ""));
                platform::forms::discardAll();
                support::processEvents();
                putAccount(u"worker1"_s, f.content);
                if (record) // what this computer sent once, of which the file is no strict prefix
                    writeFile(online::RegistrationRecord(u"worker1"_s), "3d\r\n");
                startMain();
                ASSERT_EQ(registerAs(u"worker1"_s, u"mine123"_s), QStringList{u"用户名已存在，请重新注册！"_s});
                RegFrm* w = platform::loadedForm<RegFrm>();
                ASSERT_NE(w, nullptr);
                EXPECT_TRUE(w->Text1->text().isEmpty());
                EXPECT_EQ(w->Text2->text(), u"mine123"_s);
                EXPECT_EQ(w->Text3->text(), u"mine123"_s);
                EXPECT_EQ(readFile(accountFile(u"worker1"_s)), f.content);
                EXPECT_EQ(serverAccounts(), QStringList{u"worker1.txt"_s});
                EXPECT_TRUE(strayFiles().isEmpty()) << strayFiles().join(u' ').toStdString();
            }
        }
    }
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

// Where the account may rename, the account file goes up beside the name and is renamed onto it:
// whatever breaks on the way, the name never holds a cut, nothing is left beside it, and the same
// name registers next time. One stored whole whose reply never came is the success it was.
TEST_F(RegistrationTest, ACutRegistrationNeverHoldsTheName) {
    using Fault = testsupport::LocalServer::FtpFault;
    using Kind = testsupport::LocalServer::FtpFaultKind;
    const QString failed = u"注册失败，请稍后再试！"_s, registered = u"注册成功！可以登录了！"_s;
    const struct {
        const char* what;
        QList<Fault> faults;
        bool shortPart; // the server keeps half of the temporary file and says all is well
        QString firstBox;
    } cases[] = {
        {"kept short and answered 226", {}, true, failed},
        {"the store made, its reply lost", {{u"STOR"_s, u"*.part"_s, 1, Kind::Dropped}}, false, failed},
        {"the store refused", {{u"STOR"_s, u"*.part"_s, 1, Kind::Refused450}}, false, failed},
        {"the rename refused for now", {{u"RNTO"_s, u"*"_s, 1, Kind::Refused450}}, false, failed},
        {"the rename made, its reply lost", {{u"RNTO"_s, u"*"_s, 1, Kind::Dropped}}, false, registered},
        {"every SIZE answered 550", {{u"SIZE"_s, u"*"_s, 0, Kind::Size550}}, false, registered},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::LocalServer::FtpOptions options;
        options.users.append({u"tolvik"_s, u"ftp-secret"_s});
        options.faults.shortStorePart = c.shortPart ? 1 : 0;
        options.faultFile = root_.path() + u"/faults"_s;
        options.commandLog = root_.path() + u"/commands"_s;
        QFile::remove(options.commandLog);
        ASSERT_TRUE(testsupport::LocalServer::setFtpFaults(options.faultFile, c.faults));
        restart(options);
        EXPECT_EQ(registerAs(u"worker1"_s, u"mine123"_s), QStringList{c.firstBox});
        if (c.firstBox == failed) {
            EXPECT_TRUE(serverAccounts().isEmpty()) << serverAccounts().join(u' ').toStdString();
            EXPECT_EQ(registerAs(u"worker1"_s, u"mine123"_s), QStringList{registered});
        }
        EXPECT_EQ(serverAccounts(), QStringList{u"worker1.txt"_s});
        const QByteArray file = readFile(accountFile(u"worker1"_s));
        EXPECT_TRUE(file.endsWith("\r\n"));
        EXPECT_EQ(online::EDcode::Decode(QString::fromLatin1(file.trimmed())), u"mine123"_s);
        for (const auto& command : testsupport::LocalServer::readCommandLog(options.commandLog))
            EXPECT_FALSE(command.command == u"STOR"_s && command.argument.endsWith(u"worker1.txt"_s))
                << "stored onto the name itself";
        EXPECT_TRUE(strayFiles().isEmpty()) << strayFiles().join(u' ').toStdString();
    }
}

// A name another registration takes while this one runs (after its look at the name, while its
// upload logs in) is taken: the other's file stays, nothing is left beside it.
TEST_F(RegistrationTest, ANameTakenMeanwhileIsTaken) {
    // Another computer's account file lands while the upload is on its way: on an account with every
    // right as the upload logs in; on one that may not rename, once the upload beside the name has
    // been refused its rename and deleted, just before it would go onto the name itself.
    const struct {
        const char* what;
        QString perm;
        QString command;
        int occurrence;
    } cases[] = {
        {"every right", u"elradfmwMT"_s, u"PASS"_s, 2},
        {"no rename", u"elradmwMT"_s, u"DELE"_s, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::LocalServer::FtpOptions options;
        options.users.append({u"tolvik"_s, u"ftp-secret"_s, false, c.perm});
        // Each login, the upload's among them, takes half a second, and so does the answer after a
        // delete: time for the other computer's file to land before the next step.
        options.faults.loginDelayMs = 500;
        options.slowAfterChangeMs = 500;
        options.commandLog = root_.path() + u"/commands-"_s + c.perm;
        restart(options);
        RegFrm* w = openRegistration();
        ASSERT_NE(w, nullptr);
        fill(w, u"worker1"_s, u"mine123"_s, u"mine123"_s);
        const QByteArray theirs = online::EDcode::Encode(u"theirs1"_s).toLatin1() + "\r\n";
        QTimer other;
        QObject::connect(&other, &QTimer::timeout, [&] {
            int seen = 0;
            for (const auto& command : testsupport::LocalServer::readCommandLog(options.commandLog))
                if (command.command == c.command && ++seen == c.occurrence) {
                    other.stop();
                    putAccount(u"worker1"_s, theirs);
                    return;
                }
        });
        other.start(5);
        platform::script::clearShown();
        press(w);
        ASSERT_EQ(waitForBoxes(), QStringList{u"用户名已存在，请重新注册！"_s});
        EXPECT_FALSE(other.isActive()) << "the upload never came so far";
        EXPECT_TRUE(w->Text1->text().isEmpty());
        EXPECT_EQ(readFile(accountFile(u"worker1"_s)), theirs);
        EXPECT_EQ(serverAccounts(), QStringList{u"worker1.txt"_s});
        EXPECT_TRUE(strayFiles().isEmpty()) << strayFiles().join(u' ').toStdString();
    }
}

// What the registration keeps of what it sends, until the name holds it whole, is the user's
// alone: the encoded password is in it.
TEST_F(RegistrationTest, WhatARegistrationKeepsIsTheUsersAlone) {
    testsupport::LocalServer::FtpOptions options;
    // No rename and no delete: the upload onto the name is cut and stays.
    options.users.append({u"tolvik"_s, u"ftp-secret"_s, false, u"elramwMT"_s});
    options.faults.cutStoreOnName = 5;
    restart(options);
    EXPECT_EQ(registerAs(u"worker1"_s, u"mine123"_s), QStringList{u"注册失败，请稍后再试！"_s});
    const QString record = platform::systemDrive() + u"/注册worker1.txt"_s;
    ASSERT_TRUE(QFile::exists(record)) << "nothing kept of what was sent";
    EXPECT_EQ(QFile::permissions(record) & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
              QFileDevice::Permissions{})
        << "open to others";
}

// Where the account may not rename, the account file is stored onto the name itself. A cut it
// leaves is deleted where the account may delete; where it may not, only this computer, which
// keeps what it sent, may store over the cut, while the name holds exactly a strict prefix of it.
TEST_F(RegistrationTest, WithoutRenamesOnlyTheComputerThatLeftACutStoresOverIt) {
    const QString failed = u"注册失败，请稍后再试！"_s, registered = u"注册成功！可以登录了！"_s,
                  taken = u"用户名已存在，请重新注册！"_s;
    const auto fault = [](auto set) {
        testsupport::LocalServer::FtpFaults f;
        set(f);
        return f;
    };
    const auto cutAfter5 = fault([](auto& f) {
        f.cutStoreOnName = 5;
        f.cutStoreOnNameTimes = 1;
    });
    const struct {
        const char* what;
        QString perm;
        testsupport::LocalServer::FtpFaults faults;
        QString firstBox;
        bool cutStays; // the first registration leaves a cut under the name
    } cases[] = {
        {"whole", u"elradmwMT"_s, {}, registered, false},
        {"cut after 5 bytes (426), may delete", u"elradmwMT"_s, cutAfter5, failed, false},
        {"kept short and answered 226, may delete", u"elradmwMT"_s,
         fault([](auto& f) { f.shortStoreOnName = 1; }), failed, false},
        {"stored whole, the reply never came", u"elradmwMT"_s,
         fault([](auto& f) { f.dropAfterStoreOnName = 1; }), registered, false},
        {"cut after 5 bytes (426), may not delete", u"elramwMT"_s, cutAfter5, failed, true},
        {"kept short and answered 226, may not delete", u"elramwMT"_s,
         fault([](auto& f) { f.shortStoreOnName = 1; }), failed, true},
    };
    const QString record = online::RegistrationRecord(u"worker1"_s);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::LocalServer::FtpOptions options;
        options.users.append({u"tolvik"_s, u"ftp-secret"_s, false, c.perm});
        options.faults = c.faults;
        restart(options);
        ASSERT_EQ(registerAs(u"worker1"_s, u"mine123"_s), QStringList{c.firstBox});
        if (c.firstBox == failed) {
            const QByteArray cut = readFile(accountFile(u"worker1"_s));
            EXPECT_EQ(serverAccounts().isEmpty(), !c.cutStays) << serverAccounts().join(u' ').toStdString();
            EXPECT_EQ(QFile::exists(record), c.cutStays);
            if (c.cutStays) {
                EXPECT_TRUE(readFile(record).startsWith(cut));
                EXPECT_LT(cut.size(), readFile(record).size());
                // Another computer, which sent nothing, sees the name taken and leaves the cut.
                const QByteArray sent = readFile(record);
                QFile::remove(record);
                EXPECT_EQ(registerAs(u"worker1"_s, u"theirs1"_s), QStringList{taken});
                EXPECT_EQ(readFile(accountFile(u"worker1"_s)), cut);
                writeFile(record, sent);
            }
            // This computer, with another password even: the cut is its own.
            EXPECT_EQ(registerAs(u"worker1"_s, u"other12"_s), QStringList{registered});
        }
        const QByteArray file = readFile(accountFile(u"worker1"_s));
        EXPECT_TRUE(file.endsWith("\r\n"));
        EXPECT_EQ(online::EDcode::Decode(QString::fromLatin1(file.trimmed())),
                  c.firstBox == failed ? u"other12"_s : u"mine123"_s);
        // Beside the name only what an account that may not delete could not remove.
        const QStringList kept = c.perm.contains(u'd') ? QStringList{u"worker1.txt"_s}
                                                        : QStringList{u"worker1.txt"_s, u"worker1.txt."_s +
                                                                      QString::fromLatin1(online::ComputerId()) +
                                                                      u".part"_s};
        EXPECT_EQ(serverAccounts(), kept);
        EXPECT_TRUE(strayFiles().isEmpty()) << strayFiles().join(u' ').toStdString();
        // A whole account is no cut, to this computer neither.
        EXPECT_EQ(registerAs(u"worker1"_s, u"mine123"_s), QStringList{taken});
        EXPECT_EQ(readFile(accountFile(u"worker1"_s)), file);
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
