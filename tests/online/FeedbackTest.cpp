// The feedback window against a real FTP server on 127.0.0.1, with scripted boxes.
#include "support/ProgramFolderFixture.h"

#include "online/Form11.h"
#include "online/Globals.h"
#include "platform/forms/CheckBox.h"
#include "platform/forms/ComboBox.h"
#include "platform/forms/CommandButton.h"
#include "platform/forms/Label.h"
#include "platform/forms/TextBox.h"
#include "platform/ini/Codepage.h"
#include "platform/system/SysInfo.h"
#include "support/LocalServers.h"

#include <QAction>
#include <QDir>
#include <QTimer>

using namespace Qt::StringLiterals;
using online::Form11;
using testsupport::LocalServer;

namespace {

const QString kUser = u"fankui"_s;
// In a URL, "#" starts the fragment and ":" parts the user from the password, so a login with this
// password works only if both characters reach the server unchanged.
const QString kPassword = u"f#k:pw"_s;
// These are UTF-8 bytes as written in the source. SetUp converts them to GBK before they become
// the record file, so the file on disk differs from this constant.
const QByteArray kRecord = "[数据]\r\n自动登录=0\r\n[【默认员工】-记工]\r\n3月1日情况=全天\r\n";

// Gives each test a program folder from the base fixture plus its own FTP server over a temporary
// root. Uploads by kUser land in root_/fankui/Data/Fankui, where arrived() and arrivedBytes() read
// them straight from disk, so a check never depends on the client that sent them.
class FeedbackTest : public support::ProgramFolderFixture {
  protected:
    void SetUp() override {
        support::ProgramFolderFixture::SetUp();
        ASSERT_TRUE(root_.isValid());
        ASSERT_TRUE(QDir(root_.path()).mkpath(kUser + u"/Data/Fankui"_s));
        LocalServer::FtpOptions options;
        // The second account is the one whose uploads the server turns down in
        // AFailedUploadSaysSoAndKeepsTheFeedbackFile. It shares the password, so switching to it
        // takes nothing but another user name in the settings.
        options.users = {{kUser, kPassword, false}, {u"reader"_s, kPassword, true}};
        QString why;
        server_ = LocalServer::startFtp(root_.path(), options, &why);
        // A fatal failure in SetUp skips the test body, so the tests may use server_ without
        // checking it.
        ASSERT_TRUE(server_) << why.toStdString();
        // Must follow the start of the server, because the port is not known before.
        settings(kUser, server_->port());
        writeFile(recordFile(), *platform::encodeGbk(QString::fromUtf8(kRecord)));
        online::NetworkAvailable = 1;
    }
    void TearDown() override {
        // The flag is a global that outlives the fixture; left at 1 it would carry over into the
        // next test in this process.
        online::NetworkAvailable = 0;
        support::ProgramFolderFixture::TearDown();
    }
    // Replaces the whole settings file. An empty address leaves the key in place with no value,
    // which the window treats as a service that is not configured, even with user, port and
    // password present.
    void settings(const QString& user, quint16 port, const QString& address = u"127.0.0.1"_s) {
        writeFile(program() + u"/Settings.ini"_s,
                  *platform::encodeGbk(u"[Settings]\r\nFeedbackServerAddress="_s + address +
                                       u"\r\nFeedbackServerPort="_s + QString::number(port) +
                                       u"\r\nFeedbackServerUser="_s + user +
                                       u"\r\nFeedbackServerPassword="_s + kPassword +
                                       u"\r\nDiscussionGroupNumber=123456\r\n"_s));
    }
    // The window, filled in.
    Form11& fill(const QString& feedback, const QString& kind, const QString& contact, bool withRecord) {
        Form11& f = platform::form<Form11>();
        f.Text1->setText(feedback);
        f.Combo1->setText(kind);
        f.Text2->setText(contact);
        f.Check1->setValue(withRecord ? 1 : 0);
        // Comes last because filling in can itself show a box: choosing 其它 brings up a hint. The
        // tests compare the full list of shown texts, so that hint would count as an answer to the
        // sending.
        platform::script::clearShown();
        return f;
    }
    // The files that arrived in the feedback folder, by name.
    QStringList arrived() const {
        return QDir(root_.path() + u'/' + kUser + u"/Data/Fankui"_s).entryList(QDir::Files, QDir::Name);
    }
    QByteArray arrivedBytes(const QString& name) const {
        return readFile(root_.path() + u'/' + kUser + u"/Data/Fankui/"_s + name);
    }
    // The contact goes in as typed, not in its plain form. The feedback must already have CRLF
    // line ends, since nothing is converted here, and all text must fit GBK because the encoded
    // result is dereferenced unchecked.
    QByteArray expectedText(const QString& kind, const QString& contact, const QString& feedback) const {
        return *platform::encodeGbk(u"[多功能记工表反馈意见]\r\n\r\n【联系方式】："_s + kind + u"："_s +
                                    contact + u"\r\n\r\n【操作系统】："_s + platform::operatingSystemName() +
                                    u"\r\n\r\n【反馈内容】：\r\n"_s + feedback + u"\r\n"_s);
    }
    // The local copy written before the upload. It is gone after a successful sending and kept
    // after a failed or cancelled one, so its presence tells the tests how far a sending got.
    QString feedbackFile() const { return program() + u"/FanKui.txt"_s; }

    QTemporaryDir root_;
    // Declared after root_ so that it is destroyed first: the server ends before the folder it
    // serves is removed.
    std::unique_ptr<LocalServer> server_;
};

TEST_F(FeedbackTest, TheWindowAsItOpens) {
    Form11& f = platform::form<Form11>();
    EXPECT_EQ(f.caption(), u"反馈意见&建议 - 岚舟记工表"_s);
    EXPECT_EQ(f.Label1->caption(), u"请输入您要反馈的建议或意见："_s);
    EXPECT_EQ(f.Label2->caption(), u"您的联系方式："_s);
    EXPECT_EQ(f.Label4->caption(), u"您的操作系统："_s + platform::operatingSystemName());
    EXPECT_EQ(f.OsName, platform::operatingSystemName());
    EXPECT_EQ(f.Check1->text(), u"附带软件配置文件"_s);
    EXPECT_EQ(f.Check1->value(), 0);
    EXPECT_EQ(f.Label5->caption(),
              u"(附带软件配置文件能更好的解决问题，不过您为了保护隐私也可以选择不附带)"_s);
    // The number is the DiscussionGroupNumber that settings() wrote.
    EXPECT_EQ(f.Label3->caption(), u"我们的官方QQ讨论群：123456"_s);
    EXPECT_EQ(f.Command1->caption(), u"提交"_s);
    QStringList kinds;
    for (int i = 0; i < f.Combo1->count(); ++i)
        kinds << f.Combo1->itemText(i);
    EXPECT_EQ(kinds, (QStringList{u"QQ"_s, u"YY"_s, u"MSN"_s, u"其它"_s}));
    EXPECT_EQ(f.Combo1->text(), u"QQ"_s);
    EXPECT_TRUE(platform::script::shown().isEmpty()) << "no hint for QQ";

    f.Combo1->setText(u"其它"_s);
    EXPECT_EQ(shownTexts(), QStringList{u"请在文本框中注明联系工具和联系方式"_s});
    EXPECT_EQ(platform::script::shown()[0].title, u"提示"_s);
    EXPECT_EQ(f.Combo1->text(), u"其它"_s);
    // The shown texts accumulate, so a count still at 1 means that MSN added no hint of its own.
    f.Combo1->setText(u"MSN"_s);
    EXPECT_EQ(shownTexts().size(), 1);
}

TEST_F(FeedbackTest, ASendingWithTheRecordCopyUploadsBothFilesExactly) {
    // Holds a bare line feed on purpose; the uploaded text is expected with CRLF in its place.
    const QString feedback = u"月份切换很好用。\n第二行：建议增加年份"_s;
    Form11& f = fill(feedback, u"QQ"_s, u"10001"_s, true);
    // Closing may delete the window, which would leave the reference f dangling. The QPointer
    // turns null instead, so it can be tested afterwards.
    const QPointer<Form11> window(&f);
    support::click(f.Command1);
    EXPECT_EQ(shownTexts(), QStringList{u"提交成功！感谢您的意见！"_s});
    // The record copy comes first because "-" sorts before "." in the name order that arrived()
    // asks for.
    EXPECT_EQ(arrived(), (QStringList{u"QQ10001-Data.txt"_s, u"QQ10001.txt"_s}));
    EXPECT_EQ(arrivedBytes(u"QQ10001.txt"_s),
              expectedText(u"QQ"_s, u"10001"_s, u"月份切换很好用。\r\n第二行：建议增加年份"_s));
    EXPECT_EQ(arrivedBytes(u"QQ10001-Data.txt"_s), readFile(recordFile()));
    EXPECT_FALSE(QFile::exists(feedbackFile()));
    support::processEvents();
    EXPECT_TRUE(!window || !window->isLoaded()) << "the window closes";
}

TEST_F(FeedbackTest, TheContactStandsPlainInTheRemoteNamesAndAsTypedInTheFile) {
    // Slashes, backslashes, spaces and : * ? " < > | each become "_", and a pair of dots becomes a
    // single "_". So "..\..\x" gives "____x": pair, backslash, pair, backslash. The characters # %
    // ; @ stay, although some of them have a meaning in URLs.
    const struct {
        QString kind, contact, remote;
    } cases[] = {
        {u"其它"_s, u"a/b c..d"_s, u"其它a_b_c_d.txt"_s},
        {u"MSN"_s, u"me@example.org"_s, u"MSNme@example.org.txt"_s},
        {u"YY"_s, u"..\\..\\x:*?\"<>|"_s, u"YY____x_______.txt"_s},
        {u"QQ"_s, u"1#2%3;4"_s, u"QQ1#2%3;4.txt"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contact.toStdString());
        // Clears the uploads of the row before, so that the exact comparison below sees this row's
        // files alone.
        for (const QString& name : arrived())
            QFile::remove(root_.path() + u'/' + kUser + u"/Data/Fankui/"_s + name);
        Form11& f = fill(u"建议"_s, c.kind, c.contact, false);
        f.Command1_Click();
        EXPECT_EQ(shownTexts(), QStringList{u"提交成功！感谢您的意见！"_s});
        EXPECT_EQ(arrived(), QStringList{c.remote}) << "only the text without the record copy";
        EXPECT_EQ(arrivedBytes(c.remote), expectedText(c.kind, c.contact, u"建议"_s));
        platform::forms::discardAll();
        support::processEvents();
    }
}

TEST(FeedbackNames, PlainContactTable) {
    // Pairs of dots are replaced from left to right and a single dot is kept: "..." becomes "_."
    // and "...." becomes "__".
    const struct {
        QString contact, plain;
    } cases[] = {
        {u"12345"_s, u"12345"_s},
        {u"张三.li"_s, u"张三.li"_s},
        {u"a..b...c....d"_s, u"a_b_.c__d"_s},
        {u"tab\there"_s, u"tab_here"_s},
        {u"한국"_s, u"__"_s},         // no CP936 form
        {u"x😀y"_s, u"x_y"_s},         // one character outside the BMP, one "_"
        {u"\u007f\u0085"_s, u"__"_s}, // DEL and a C1 control
    };
    for (const auto& c : cases)
        EXPECT_EQ(Form11::plainContact(c.contact), c.plain) << c.contact.toStdString();
    // The path is relative to the FTP user's own folder, and the kind stands in front of the
    // cleaned contact. Here "1/2" turns into "1_2", so the slash cannot open a further folder.
    EXPECT_EQ(Form11::feedbackRemoteName(u"QQ"_s, u"1/2"_s), u"Data/Fankui/QQ1_2.txt"_s);
    EXPECT_EQ(Form11::recordCopyRemoteName(u"QQ"_s, u"1/2"_s), u"Data/Fankui/QQ1_2-Data.txt"_s);
}

TEST_F(FeedbackTest, RefusalsBeforeSendingWriteAndSendNothing) {
    const struct {
        const char* what;
        QString feedback, contact;
        std::function<void()> arrange;
        QString message;
    } cases[] = {
        {"no text", QString(), u"1"_s, [] {}, u"请输入要反馈的建议或建议"_s},
        {"no contact", u"建议"_s, QString(), [] {}, u"请输入您的联系方式，便于我们与您取得联系"_s},
        {"offline", u"建议"_s, u"1"_s, [] { online::NetworkAvailable = 0; }, u"未连接网络，无法提交"_s},
        {"no feedback server", u"建议"_s, u"1"_s, [this] { settings(kUser, 21, QString()); },
         u"未配置该服务！"_s},
        {"text CP936 cannot hold", u"좋아요"_s, u"1"_s, [] {}, Form11::kUnencodable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both defaults are restored before arrange() runs; otherwise the offline row would make
        // each later row fail with its message too.
        online::NetworkAvailable = 1;
        settings(kUser, server_->port());
        c.arrange();
        Form11& f = fill(c.feedback, u"QQ"_s, c.contact, true);
        f.Command1_Click();
        EXPECT_EQ(shownTexts(), QStringList{c.message});
        // Stops before the index below: the EXPECT above goes on after a failure, and an empty
        // list has no first element.
        ASSERT_FALSE(platform::script::shown().isEmpty());
        EXPECT_EQ(platform::script::shown()[0].title, u"提示"_s);
        EXPECT_TRUE(f.Command1->isEnabled());
        EXPECT_EQ(f.Command1->caption(), u"提交"_s);
        EXPECT_TRUE(f.isLoaded());
        EXPECT_FALSE(QFile::exists(feedbackFile()));
        EXPECT_TRUE(arrived().isEmpty());
    }
}

TEST_F(FeedbackTest, AFailedUploadSaysSoAndKeepsTheFeedbackFile) {
    const struct {
        const char* what;
        QString user;
        // 0 stands for the running server's port, which is filled in below.
        quint16 port;
    } cases[] = {
        {"refused by the server", u"reader"_s, 0},
        {"server gone", kUser, testsupport::closedPort()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        settings(c.user, c.port ? c.port : server_->port());
        // Removes the file the row before left behind, so that the content check proves this row
        // wrote it.
        QFile::remove(feedbackFile());
        Form11& f = fill(u"建议"_s, u"QQ"_s, u"10001"_s, true);
        f.Command1_Click();
        EXPECT_EQ(shownTexts(), QStringList{u"无法正常提交，可能是服务器出现问题，请稍后提交！"_s});
        EXPECT_EQ(readFile(feedbackFile()), expectedText(u"QQ"_s, u"10001"_s, u"建议"_s));
        EXPECT_FALSE(f.Command1->isEnabled());
        EXPECT_EQ(f.Command1->caption(), u"提交中..."_s);
        EXPECT_TRUE(f.isLoaded()) << "the window stays open";
        EXPECT_TRUE(arrived().isEmpty());
        // The button is still disabled after the failure, so the next row starts with a new
        // window.
        platform::forms::discardAll();
        support::processEvents();
    }
}

TEST_F(FeedbackTest, AFeedbackFileThatCannotBeWrittenSaysSoAndSendsNothing) {
    // Fails writes to this one path, so the settings and the record file remain unaffected.
    platform::AtomicFile::setFailureHook([this](const QString& path) { return path == feedbackFile(); });
    Form11& f = fill(u"建议"_s, u"QQ"_s, u"10001"_s, true);
    f.Command1_Click();
    EXPECT_EQ(shownTexts(), QStringList{u"反馈文件写入失败，无法提交！"_s});
    EXPECT_TRUE(f.Command1->isEnabled());
    EXPECT_EQ(f.Command1->caption(), u"提交"_s);
    EXPECT_TRUE(arrived().isEmpty());
    EXPECT_FALSE(QFile::exists(feedbackFile()));
}

TEST_F(FeedbackTest, ClosingTheWindowDuringAnUploadEndsTheSendingWithoutAMessage) {
    // Ends the fixture's server before another one serves the same root. The new one has its own
    // port, hence the settings are written again below.
    server_.reset();
    LocalServer::FtpOptions slow;
    slow.users = {{kUser, kPassword, false}};
    slow.bytesPerSecond = 16 * 1024; // the record copy below takes about two seconds
    QString why;
    server_ = LocalServer::startFtp(root_.path(), slow, &why);
    ASSERT_TRUE(server_) << why.toStdString();
    settings(kUser, server_->port());
    writeFile(recordFile(), QByteArray("[数据]\r\n") + QByteArray(32 * 1024, 'x'));
    Form11& f = fill(u"建议"_s, u"QQ"_s, u"10001"_s, true);
    f.Show();
    const QPointer<Form11> window(&f);
    // Armed before the click because Command1_Click does not return until the transfer is over;
    // the timer fires in the event loop running inside that call. At 300 ms, the roughly
    // two-second upload of the record copy is still under way.
    QTimer::singleShot(300, [&] { f.close(); });
    f.Command1_Click(); // returns once the closed window's transfer has ended
    EXPECT_TRUE(shownTexts().isEmpty());
    support::processEvents();
    EXPECT_TRUE(!window || !window->isLoaded());
    // A cancelled sending keeps the local text, as a failed one does.
    EXPECT_TRUE(QFile::exists(feedbackFile()));
}

TEST_F(FeedbackTest, TheMainWindowsMenuOpensTheWindowModally) {
    sheet::Form1& main = platform::form<sheet::Form1>();
    main.Show();
    support::processEvents();
    platform::script::clearShown();
    bool open = false;
    // The click below returns only when the modal window has closed, so the look at it and the
    // closing have to happen from a timer set beforehand. Without the close the test would hang.
    // The result is kept in a variable and checked after the click.
    QTimer::singleShot(0, [&] {
        // Looks up the window without creating it, so null means that the menu did not open one.
        Form11* f = platform::loadedForm<Form11>();
        open = f && f->isVisible();
        if (f)
            f->close();
    });
    support::click(support::find<QAction>(&main, u"fankui"_s));
    EXPECT_TRUE(open);
}

} // namespace
