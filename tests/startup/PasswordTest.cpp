// The start-up password: Form3 sets, changes and clears it, the prompt checks it; the stored value is
// an Argon2id hash, and no password shows up in a file, a box or the log.
#include "platform/forms/CommandButton.h"
#include "platform/forms/Label.h"
#include "platform/forms/TextBox.h"
#include "platform/ini/AtomicFile.h"
#include "platform/ini/Codepage.h"
#include "records/Globals.h"
#include "startup/Form3.h"
#include "startup/Form4.h"
#include "startup/StartupPassword.h"
#include "support/ProgramFolderFixture.h"
#include "support/ScopedEnvironment.h"

#include <QApplication>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMouseEvent>

#include <sodium.h>
#include <utime.h>

using namespace Qt::StringLiterals;

namespace {

// A message handler is a plain function pointer and cannot carry state, so the captured lines live
// in a static list that the fixture and capture both reach.
QStringList& logged() {
    static QStringList l;
    return l;
}

void capture(QtMsgType, const QMessageLogContext&, const QString& msg) {
    logged().append(msg);
}

// Captures the log during each test, so that expectNotShown can search it along with the boxes and
// the password file.
class Password : public support::ProgramFolderFixture {
  protected:
    void SetUp() override {
        support::ProgramFolderFixture::SetUp();
        // The list outlives each test, so lines from the previous one are dropped before capturing
        // begins.
        logged().clear();
        previous_ = qInstallMessageHandler(capture);
        // Turns on all levels of the jgb categories, debug included, so that a password written at
        // a level that is normally silent would be noticed too.
        QLoggingCategory::setFilterRules(u"jgb.*=true"_s);
    }
    void TearDown() override {
        // Handler and filter rules belong to the whole process, so both are put back before the
        // base fixture tears down.
        qInstallMessageHandler(previous_);
        QLoggingCategory::setFilterRules(QString());
        support::ProgramFolderFixture::TearDown();
    }

    // Form3 as the menu opens it (through the prompt in change mode, no password file yet).
    startup::Form3& openForm3() {
        startup::Form4::showChangeMode();
        // A non-fatal check, because the fatal kind cannot be used in a function that returns a
        // value. If Form3 did not appear, the next line would still supply one and the test would
        // go on as failed.
        EXPECT_TRUE(support::runUntil([] { return platform::loadedForm<startup::Form3>() != nullptr; }));
        return platform::form<startup::Form3>();
    }
    static void type(startup::Form3& f, const QString& first, const QString& second) {
        f.Text1->setText(first);
        f.Text2->setText(second);
    }
    // Nothing secret anywhere a person or a log could see it.
    void expectNotShown(const QString& secret) {
        // A password must not turn up in a message box, a captured log line, the password file or
        // the shared IniWriteValue.
        for (const QString& t : shownTexts())
            EXPECT_FALSE(t.contains(secret)) << t.toStdString();
        for (const QString& l : logged())
            EXPECT_FALSE(l.contains(secret)) << l.toStdString();
        EXPECT_FALSE(readFile(passwordFile()).contains(secret.toUtf8()));
        EXPECT_FALSE(records::IniWriteValue.contains(secret));
    }

    // Holds the handler that SetUp replaced until TearDown installs it again.
    QtMessageHandler previous_ = nullptr;
};

TEST_F(Password, Form3ChecksTheBoxesInOrder) {
    struct Case {
        QString first, second, message;
        bool emptied;
    } cases[] = {
        {u""_s, u"123"_s, u"请输入密码"_s, false},
        {u"123456"_s, u""_s, u"请输入密码"_s, false},
        {u"12345"_s, u"123456"_s, u"密码不得小于6位"_s, true},
        {u"密码密码密"_s, u"密码密码密"_s, u"密码不得小于6位"_s, true},
        {u"123456"_s, u"123457"_s, u"两次输入的密码不同，请重新输入！"_s, false},
        {u"abcdef"_s, u"ABCDEF"_s, u"两次输入的密码不同，请重新输入！"_s, false},
        {u"비밀번호1234"_s, u"비밀번호1234"_s, u"密码含有不可用的字符，请重新输入！"_s, false},
    };
    startup::Form3& f = openForm3();
    // The order of the checks shows in the cases: an empty box comes first, then the length, then
    // the comparison, since "12345" against "123456" is reported as too short and not as
    // different. Length is counted in characters: 密码密码密 is 5, although it takes 10 bytes in GBK.
    // GBK has no Hangul, which makes the last entry unusable.
    for (const auto& c : cases) {
        platform::script::clearShown();
        type(f, c.first, c.second);
        f.Command1_Click();
        EXPECT_EQ(shownTexts(), QStringList{c.message}) << c.first.toStdString();
        // Only the too-short case empties the boxes; after the other refusals the first entry
        // stays. A box that was empty from the start is empty afterwards in any case.
        EXPECT_EQ(f.Text1->text().isEmpty(), c.emptied || c.first.isEmpty()) << c.first.toStdString();
        EXPECT_TRUE(f.isLoaded());
        EXPECT_FALSE(QFileInfo::exists(passwordFile())) << c.first.toStdString();
    }
    auto* box = qobject_cast<QLineEdit*>(f.Text1->editor());
    ASSERT_NE(box, nullptr);
    // The upper limit of 16 is enforced by the edit control while typing, so there is no message
    // for a password that is too long.
    EXPECT_EQ(box->maxLength(), 16);
}

TEST_F(Password, SetCheckChangeAndClear) {
    const QString first = u"岚舟abc1"_s;
    startup::Form3& f = openForm3();
    type(f, first, first);
    f.Command1_Click();
    // Success is silent: no box, and the form closes itself.
    EXPECT_TRUE(shownTexts().isEmpty());
    EXPECT_FALSE(f.isLoaded());
    ASSERT_TRUE(QFileInfo::exists(passwordFile()));
    const QString stored = startup::StartupPassword::stored();
    EXPECT_TRUE(stored.startsWith(u"$argon2id$"_s)) << stored.toStdString();
    // The hash is made over the GBK bytes of the password. Hashing another encoding would make
    // stored passwords with Chinese characters stop matching.
    const QByteArray gbkFirst = platform::encodeGbk(first).value();
    // Verified with libsodium directly, independently of matches; 0 means that the password fits
    // the hash.
    EXPECT_EQ(crypto_pwhash_str_verify(stored.toLatin1().constData(), gbkFirst.constData(),
                                       static_cast<unsigned long long>(gbkFirst.size())),
              0);
    EXPECT_TRUE(startup::StartupPassword::matches(first, stored));
    EXPECT_FALSE(startup::StartupPassword::matches(u"岚舟ABC1"_s, stored));
    EXPECT_FALSE(startup::StartupPassword::matches(QString(), stored));
    // Neither the group nor other users may read the file, although it holds only a hash.
    EXPECT_EQ(QFileInfo(passwordFile()).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
    expectNotShown(first);
    // Lets the closing of Form3 finish, since the lookup further down expects none to be loaded.
    support::processEvents();

    // Change: the prompt wants the current password first.
    startup::Form4::showChangeMode();
    support::processEvents();
    auto* prompt = platform::loadedForm<startup::Form4>();
    ASSERT_NE(prompt, nullptr);
    // With a password set, change mode stays at the prompt; Form3 may only appear after the
    // current password has been entered.
    EXPECT_EQ(platform::loadedForm<startup::Form3>(), nullptr);
    prompt->Text1->setText(u"wrong1"_s);
    prompt->Command1_Click();
    EXPECT_EQ(shownTexts(), QStringList{u"密码错误！请重新输入！"_s});
    prompt->Text1->setText(first);
    prompt->Command1_Click();
    ASSERT_TRUE(support::runUntil([] { return platform::loadedForm<startup::Form3>() != nullptr; }));
    startup::Form3& g = platform::form<startup::Form3>();
    type(g, u"second2"_s, u"second2"_s);
    g.Command1_Click();
    // The old password must stop working as soon as the new one is stored.
    EXPECT_FALSE(startup::StartupPassword::matches(first, startup::StartupPassword::stored()));
    EXPECT_TRUE(startup::StartupPassword::matches(u"second2"_s, startup::StartupPassword::stored()));
    expectNotShown(u"second2"_s);
    support::processEvents();

    // Clear.
    platform::script::clearShown();
    // Set directly and without the prompt, because this part is only about the clearing button.
    startup::StartupPassword::set(u"third33"_s);
    platform::form<startup::Form3>().Command3_Click();
    EXPECT_EQ(shownTexts(), QStringList{u"已为您关闭密码保护功能，如需再次开启，请直接设定新密码！"_s});
    EXPECT_FALSE(QFileInfo::exists(passwordFile()));
    EXPECT_EQ(records::IniFilePath, QString()) << "the record path is never pointed elsewhere";
}

TEST_F(Password, ClearingWithoutAPasswordSaysSoAndKeepsTheFile) {
    // A password file with its section but no stored hash: the file counts as protection at the
    // start, while the clearing button finds no password to remove.
    writeFile(passwordFile(), "[MShuju]\r\n");
    startup::Form3& f = platform::form<startup::Form3>();
    f.Command3_Click();
    EXPECT_EQ(shownTexts(), QStringList{u"您未设定密码，无需关闭密码保护！"_s});
    EXPECT_TRUE(f.isLoaded());
    EXPECT_TRUE(QFileInfo::exists(passwordFile()));
    // Such a file asks at start-up, and the empty entry is the password.
    EXPECT_TRUE(startup::StartupPassword::isOn());
    // With nothing stored, the empty entry matches. Against a real hash the empty entry is
    // refused, as the test above checks.
    EXPECT_TRUE(startup::StartupPassword::matches(QString(), startup::StartupPassword::stored()));
}

TEST_F(Password, AFailedWriteSaysSoKeepsTheOldPasswordAndTheWindow) {
    ASSERT_EQ(startup::StartupPassword::set(u"old-one"_s), startup::StartupPassword::SetResult::Ok);
    const QByteArray before = readFile(passwordFile());
    startup::Form3& f = platform::form<startup::Form3>();
    // Makes atomic writes fail for each path, so storing the new password cannot succeed. The hook
    // is removed right after the click, before the checks.
    platform::AtomicFile::setFailureHook([](const QString&) { return true; });
    type(f, u"new-one"_s, u"new-one"_s);
    f.Command1_Click();
    platform::AtomicFile::setFailureHook({});
    EXPECT_EQ(shownTexts(), QStringList{u"密码保存失败，密码保护未更改！"_s});
    // The form stays open so that the user can try again, and the failed write does not end the
    // program.
    EXPECT_TRUE(f.isLoaded());
    EXPECT_FALSE(support::programEnded());
    // The old file must be unchanged to the byte; a failed change must not leave the user without
    // the password that was set before.
    EXPECT_EQ(readFile(passwordFile()), before);
    expectNotShown(u"new-one"_s);
}

TEST_F(Password, TheToggleUnmasksAndMasksTheBoxes) {
    startup::Form3& f = platform::form<startup::Form3>();
    // The masking can only be seen on the Qt widget inside the text box, through its echo mode and
    // displayed text.
    auto* one = qobject_cast<QLineEdit*>(f.Text1->editor());
    auto* two = qobject_cast<QLineEdit*>(f.Text2->editor());
    ASSERT_TRUE(one && two);
    // Masked with "*", as the windows specify, not the style's own character.
    one->setText(u"岚舟ab12"_s);
    // Both entries have six characters, 岚舟ab12 as two plus four, so each must show exactly six
    // stars whatever the script.
    two->setText(u"xyz789"_s);
    EXPECT_EQ(one->echoMode(), QLineEdit::Password);
    EXPECT_EQ(one->displayText(), u"******"_s);
    EXPECT_EQ(two->displayText(), u"******"_s);
    EXPECT_EQ(f.Label4->caption(), u"暗"_s);
    // One click on the label switches both boxes together, and its caption changes from 暗 to 明.
    // The second click must bring the mask back over the same text.
    support::click(f.Label4);
    EXPECT_EQ(f.Label4->caption(), u"明"_s);
    EXPECT_EQ(one->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(two->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(one->displayText(), u"岚舟ab12"_s);
    support::click(f.Label4);
    EXPECT_EQ(f.Label4->caption(), u"暗"_s);
    EXPECT_EQ(two->echoMode(), QLineEdit::Password);
    EXPECT_EQ(one->displayText(), u"******"_s);
    EXPECT_EQ(two->displayText(), u"******"_s);

    startup::Form4& p = platform::form<startup::Form4>();
    // The prompt has a toggle of its own on Label2, which works on its single box.
    auto* entry = qobject_cast<QLineEdit*>(p.Text1->editor());
    entry->setText(u"secret"_s);
    EXPECT_EQ(entry->displayText(), u"******"_s);
    support::click(p.Label2);
    EXPECT_EQ(p.Label2->caption(), u"明"_s);
    EXPECT_EQ(entry->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(entry->displayText(), u"secret"_s);
    support::click(p.Label2);
    EXPECT_EQ(entry->displayText(), u"******"_s);
}

TEST_F(Password, CancelInChangeModeClosesThePromptAndEndsNothing) {
    startup::StartupPassword::set(u"123456"_s);
    startup::Form4::showChangeMode();
    support::processEvents();
    auto* prompt = platform::loadedForm<startup::Form4>();
    ASSERT_NE(prompt, nullptr);
    // The same button ends the program when the prompt belongs to the start. Here the program is
    // already running, so the prompt just closes and Form3 is not opened.
    EXPECT_FALSE(support::endsProgram([&] { prompt->Command2_Click(); }));
    EXPECT_FALSE(prompt->isLoaded());
    EXPECT_EQ(platform::loadedForm<startup::Form3>(), nullptr);
}

// Without SystemDrive the password lives in the private folder. An earlier version's older copy, left in
// a former folder beside a newer one in the private folder, never comes back once the password is
// cleared through 密码保护; nor does an older remembered login.
TEST_F(Password, AClearedPasswordStaysClearedAtTheNextStart) {
    support::ScopedEnvironment env{"HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "SystemDrive"};
    qunsetenv("SystemDrive");
    qunsetenv("XDG_DATA_HOME");
    const QString state = u"/.local/state/jigongbiao"_s, data = u"/.local/share/jigongbiao"_s;
    // Each case says which folder is the private one and which former folders hold older copies.
    // With $XDG_STATE_HOME set, the default private folder itself becomes a former one.
    const struct {
        const char* what;
        bool xdgStateHome;
        QStringList formers; // under HOME, each with the older copies
    } cases[] = {
        {"the data folder", false, {data}},
        {"the default private folder, with $XDG_STATE_HOME set later", true, {state}},
        {"both", true, {state, data}},
    };
    // Argon2id is slow by design, so the two hashes are made once and reused for all the cases.
    const QByteArray older =
        "[MShuju]\r\nWShuJu=" + startup::StartupPassword::hash(u"old-pass1"_s).toLatin1();
    const QByteArray newer =
        "[MShuju]\r\nWShuJu=" + startup::StartupPassword::hash(u"new-pass2"_s).toLatin1();
    // Sets the modification time explicitly, since age decides which copy is the newer one: 100
    // for the older files and 200 for the newer, independent of the order in which they are
    // written.
    const auto put = [](const QString& path, const QByteArray& bytes, time_t mtime) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        writeFile(path, bytes);
        const utimbuf times{mtime, mtime};
        ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir root;
        const QString home = root.path() + u"/home"_s;
        qputenv("HOME", QFile::encodeName(home));
        // The private folder is jigongbiao under $XDG_STATE_HOME when that is set, otherwise
        // .local/state/jigongbiao under HOME.
        const QString folder = c.xdgStateHome ? root.path() + u"/xdg/jigongbiao"_s : home + state;
        if (c.xdgStateHome)
            qputenv("XDG_STATE_HOME", QFile::encodeName(root.path() + u"/xdg"_s));
        else
            qunsetenv("XDG_STATE_HOME");
        for (const QString& former : c.formers) {
            put(home + former + u"/MShuJu.qbm"_s, older, 100);
            put(home + former + u"/String.qb"_s, "[Login]\r\nName=older\r\n", 100);
        }
        put(folder + u"/MShuJu.qbm"_s, newer, 200);
        put(folder + u"/String.qb"_s, "[Login]\r\nName=newer\r\n", 200);

        // The folder found earlier is remembered, so it must be forgotten for this case's
        // environment to take effect.
        platform::forgetSystemDrives();
        ASSERT_EQ(platform::systemDrive(), folder);
        ASSERT_TRUE(startup::StartupPassword::isOn());

        // 密码保护: the current password, then 关闭密码保护.
        platform::script::clearShown();
        startup::Form4::showChangeMode();
        support::processEvents();
        auto* prompt = platform::loadedForm<startup::Form4>();
        ASSERT_NE(prompt, nullptr);
        prompt->Text1->setText(u"new-pass2"_s);
        prompt->Command1_Click();
        ASSERT_TRUE(support::runUntil([] { return platform::loadedForm<startup::Form3>() != nullptr; }));
        platform::form<startup::Form3>().Command3_Click();
        EXPECT_EQ(shownTexts(), QStringList{u"已为您关闭密码保护功能，如需再次开启，请直接设定新密码！"_s});
        support::processEvents();

        // The next start.
        platform::forgetSystemDrives();
        platform::IniFile::forgetAll();
        EXPECT_EQ(platform::systemDrive(), folder);
        EXPECT_FALSE(startup::StartupPassword::isOn()) << "the older password came back";
        // Clearing the password must leave the remembered login alone, and the newer one must not
        // be replaced by the older.
        EXPECT_EQ(readFile(folder + u"/String.qb"_s), "[Login]\r\nName=newer\r\n");
        for (const QString& former : c.formers) {
            // The older copies are gone from the former folders, so no later start can take one up
            // again.
            EXPECT_FALSE(QFileInfo::exists(home + former + u"/MShuJu.qbm"_s)) << former.toStdString();
            EXPECT_FALSE(QFileInfo::exists(home + former + u"/String.qb"_s)) << former.toStdString();
        }
    }
    // The temporary folders of the loop are deleted by now, so the last remembered path must not
    // reach another test.
    platform::forgetSystemDrives();
}

// Sends press, move and release straight to the widget, so no real pointer is needed. The global
// point is worked out at each send: press and move both see the window at its old place and differ
// by exactly the wanted distance.
void drag(QWidget* w, QPoint by) {
    const QPoint at = w->rect().center();
    auto send = [w](QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(local), QPointF(w->mapToGlobal(local)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    };
    send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    // A move event names no button of its own; the held left button appears only in the set of
    // pressed buttons.
    send(QEvent::MouseMove, at + by, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, at + by, Qt::LeftButton, Qt::NoButton);
    support::processEvents();
}

TEST_F(Password, TheTitlelessWindowsMoveByTheirBodyAndLabelsOnly) {
    startup::Form3& f = platform::form<startup::Form3>();
    f.Show();
    support::processEvents();
    EXPECT_TRUE(f.windowFlags().testFlag(Qt::FramelessWindowHint));
    // The body and the three plain labels act as the title bar. Each drag starts from the current
    // position, so the four moves of 12 and 7 add up without upsetting the comparison.
    for (QWidget* area : {f.body(), static_cast<QWidget*>(f.Label1), static_cast<QWidget*>(f.Label2),
                          static_cast<QWidget*>(f.Label3)}) {
        const QPoint before = f.pos();
        drag(area, {12, 7});
        EXPECT_EQ(f.pos(), before + QPoint(12, 7)) << area->objectName().toStdString();
    }
    // Label4 is the mask toggle and Command1 a button; a drag that starts on them must leave the
    // window where it is.
    for (QWidget* still : {static_cast<QWidget*>(f.Label4), static_cast<QWidget*>(f.Command1)}) {
        const QPoint before = f.pos();
        drag(still, {12, 7});
        EXPECT_EQ(f.pos(), before) << still->objectName().toStdString();
    }
    startup::Form4& p = platform::form<startup::Form4>();
    p.Label3->setCaption(u"1"_s);
    startup::StartupPassword::set(u"123456"_s);
    p.Show();
    support::processEvents();
    const QPoint before = p.pos();
    // The prompt moves by its label in the same way; a different distance, 5 and 9, is used here.
    drag(p.Label1, {5, 9});
    EXPECT_EQ(p.pos(), before + QPoint(5, 9));
}

} // namespace
