/*
 * Runs the start-up update check against a local HTTP host and checks the boxes shown, the
 * addresses opened and the announcement handed back. Each fixture test changes what the host
 * serves or the settings name, scripts the answer to the offer and then calls start(), which
 * reports whether the program ended. Boxes and answers live in platform::script, outside the
 * fixture, while launched and announced belong to it. Loops that start several times therefore
 * clear these between rounds, or one round's results would count in the next. The last test needs
 * no host and calls the time cutting directly.
 */
#include "UpdateHostFixture.h"

#include "sheet/StartupUpdateCheck.h"

using namespace Qt::StringLiterals;
using sheet::StartupUpdateCheck;

namespace {

class StartupUpdateCheckTest : public commandstest::UpdateHostTest {
  protected:
    // Both steps as the main window's Load runs them; true when the program ended.
    bool start() {
        // The end of the program is caught here and turned into a result, so a test can go on and
        // look at what was shown before it.
        return support::endsProgram([this] {
            StartupUpdateCheck::run(kVersion, [this](const QString& t) {
                announcement = t;
                ++announced;
            });
        });
    }
    // The start with the offer answered No: the offer's text ("" when no single offer came, or the
    // program did not end).
    QString declinedOffer() {
        // Boxes from earlier starts are dropped first, so that a size of 1 below means this start
        // showed exactly one.
        platform::script::clearShown();
        platform::script::answer(platform::MsgResult::No);
        if (!start() || platform::script::shown().size() != 1)
            return {};
        return platform::script::shown()[0].text;
    }
    // SetUp() resets neither of these two. A test that calls it again, or starts more than once,
    // sets announced back itself where it expects exactly 1.
    QString announcement;
    int announced = 0;
};

TEST_F(StartupUpdateCheckTest, SameVersionGoesOnAndShowsTheAnnouncementWithTheServerTime) {
    EXPECT_FALSE(start());
    EXPECT_TRUE(platform::script::shown().isEmpty());
    EXPECT_TRUE(launched.isEmpty());
    // The time is put together from the default stime.asp page: hrs = 09, min = 05 and sec = 07
    // give 09:05:07.
    EXPECT_EQ(announcement, u"\r\n欢迎使用岚舟记工表\r\n\r\n[当前服务器时间：09:05:07]"_s);
}

TEST_F(StartupUpdateCheckTest, NewerVersionAcceptedOpensTheDownloadAddressAndStartUpGoesOn) {
    serve(u"记工表更新检测.txt"_s, u"版本:Ver 1.2.00 CN"_s);
    platform::script::answer(platform::MsgResult::Yes);
    EXPECT_FALSE(start());
    ASSERT_EQ(platform::script::shown().size(), 1);
    const auto& offer = platform::script::shown()[0];
    EXPECT_EQ(offer.title, u"更新提示"_s);
    EXPECT_EQ(offer.buttons, platform::MsgButtons::YesNo);
    // Both version lines carry the 版本: prefix from the version texts themselves: 当前 stands before
    // the program's own and 最新 before the served one. The date and the change notes are the host's
    // other two files.
    EXPECT_EQ(offer.text, u"发现新版本！\r\n\r\n当前版本:Ver 1.1.00 CN\r\n最新版本:Ver 1.2.00 CN\r\n\r\n"
                          "更新时间:2026-12-01\r\n\r\n更新内容：\r\n修正了打印的问题\r\n\r\n是否更新？"_s);
    ASSERT_EQ(launched.size(), 1);
    EXPECT_EQ(launched[0].kind, platform::Launch::WebAddress);
    // The served address file ends with a line end, and the address opened must not.
    EXPECT_EQ(launched[0].target, u"http://downloads.example.org/jgb-1.2.exe"_s);
    EXPECT_TRUE(launched[0].arguments.isEmpty());
    EXPECT_EQ(announced, 1) << "the announcement step follows";
}

TEST_F(StartupUpdateCheckTest, NewerVersionDeclinedEndsTheProgram) {
    serve(u"记工表更新检测.txt"_s, u"版本:Ver 1.2.00 CN"_s);
    platform::script::answer(platform::MsgResult::No);
    EXPECT_TRUE(start());
    ASSERT_EQ(platform::script::shown().size(), 1);
    EXPECT_EQ(platform::script::shown()[0].title, u"更新提示"_s);
    EXPECT_TRUE(launched.isEmpty());
    // Declining ends the program in the update step, so the announcement step after it is not
    // reached.
    EXPECT_EQ(announced, 0);
}

// A version file written by an editor ends with a line end: the same version all the same.
TEST_F(StartupUpdateCheckTest, TheLineEndOfTheVersionLineIsNoPartOfTheVersion) {
    for (const QString& end : {u"\r\n"_s, u"\n"_s, u" \r\n"_s, u"\t\n"_s, u"\r\n\r\n"_s, u"　\n"_s}) {
        // Puts the host's default files and settings back before this round's version file is
        // written over them.
        SetUp();
        serve(u"记工表更新检测.txt"_s, kVersion + end);
        platform::script::clearShown();
        announced = 0;
        EXPECT_FALSE(start()) << end.toStdString();
        EXPECT_TRUE(boxTexts().isEmpty()) << end.toStdString() << boxTexts().join(u'|').toStdString();
        EXPECT_EQ(announced, 1) << end.toStdString();
        support::resetEnd();
    }
    // A newer one is offered as the version alone.
    serve(u"记工表更新检测.txt"_s, u"版本:Ver 1.2.00 CN\r\n"_s);
    const QString offer = declinedOffer();
    // The line ends on both sides pin the version exactly: a line end kept from the file would
    // make three before 更新时间 instead of two.
    EXPECT_TRUE(offer.contains(u"\r\n最新版本:Ver 1.2.00 CN\r\n\r\n更新时间:"_s)) << offer.toStdString();
}

TEST_F(StartupUpdateCheckTest, ServerErrorsShowTheMessageAndEnd) {
    // In the rows for the change notes and the release time the version is still the program's
    // own, so no offer is due. The start must end all the same: all three texts have to be
    // readable, even when there is nothing to offer.
    struct Case {
        const char* what;
        std::function<void()> arrange;
    } cases[] = {
        {"version reply missing", [] { unserve(u"记工表更新检测.txt"_s); }},
        {"an error page", [] { serve(u"记工表更新检测.txt"_s, u"<html><body>500</body></html>"_s); }},
        {"change notes missing", [] { unserve(u"记工表更新内容.txt"_s); }},
        {"release time missing", [] { unserve(u"记工表更新时间.txt"_s); }},
        {"server gone",
         [this] {
             settings(u"http://127.0.0.1:"_s + QString::number(testsupport::closedPort()), QString());
         }},
    };
    for (const auto& c : cases) {
        // Must come before arrange(), as it rewrites the files and settings that arrange() takes
        // away or replaces.
        SetUp();
        c.arrange();
        platform::script::clearShown();
        EXPECT_TRUE(start()) << c.what;
        EXPECT_EQ(boxTexts(), QStringList{u"连接服务器错误，请稍后再试！"_s}) << c.what;
        // Stops the test here if there is no box, since the next line reads the first one.
        ASSERT_FALSE(platform::script::shown().isEmpty());
        EXPECT_EQ(platform::script::shown()[0].title, u"提示"_s);
        EXPECT_EQ(announced, 0) << c.what;
        support::resetEnd();
    }
}

TEST_F(StartupUpdateCheckTest, AcceptedOfferWithoutADownloadAddressIsAServerError) {
    serve(u"记工表更新检测.txt"_s, u"版本:Ver 1.2.00 CN"_s);
    unserve(u"记工表新版下载地址.txt"_s);
    platform::script::answer(platform::MsgResult::Yes);
    // A missing address ends the program, unlike the next test's address that is read but refused,
    // after which start-up goes on.
    EXPECT_TRUE(start());
    EXPECT_EQ(boxTexts().last(), StartupUpdateCheck::kServerError);
    EXPECT_TRUE(launched.isEmpty());
}

TEST_F(StartupUpdateCheckTest, ADownloadAddressThatIsNoWebAddressIsRefusedAndStartUpGoesOn) {
    serve(u"记工表更新检测.txt"_s, u"版本:Ver 1.2.00 CN"_s);
    // One entry has no scheme, one is http but holds blanks and shell characters, and the others
    // have schemes that are not web ones.
    for (const QString& address :
         {u"calc.exe"_s, u"http://example.org/a & rm -rf ~"_s, u"file:///etc/passwd"_s,
          u"javascript:alert(1)"_s, u"ftp://example.org/jgb.exe"_s}) {
        serve(u"记工表新版下载地址.txt"_s, address);
        platform::script::clearShown();
        platform::script::answer(platform::MsgResult::Yes);
        announced = 0;
        EXPECT_FALSE(start()) << address.toStdString();
        // The offer and then the refusal.
        EXPECT_EQ(boxTexts().size(), 2);
        EXPECT_EQ(boxTexts().last(), u"新版下载地址无效，无法打开！"_s) << address.toStdString();
        EXPECT_TRUE(launched.isEmpty()) << address.toStdString();
        EXPECT_EQ(announced, 1);
    }
}

TEST_F(StartupUpdateCheckTest, AValidDownloadAddressThatNoBrowserOpensSaysSoAndStartUpGoesOn) {
    serve(u"记工表更新检测.txt"_s, u"版本:Ver 1.2.00 CN"_s);
    browserOpens = false;
    platform::script::answer(platform::MsgResult::Yes);
    EXPECT_FALSE(start());
    EXPECT_EQ(boxTexts().last(), u"无法打开浏览器，请检查默认浏览器设置！"_s);
    // The launch hook records the request before it answers browserOpens, so the failed attempt is
    // counted too.
    EXPECT_EQ(launched.size(), 1);
    EXPECT_EQ(announced, 1);
}

TEST_F(StartupUpdateCheckTest, MissingTimeOrAnnouncementSkipsOnlyThatPart) {
    // With the sec marker gone the whole time is left empty, rather than showing 09:05 alone.
    serve(u"stime.asp"_s, u"var hrs = 09; var min = 05;"_s);
    EXPECT_FALSE(start());
    EXPECT_EQ(announcement, u"\r\n欢迎使用岚舟记工表\r\n\r\n[当前服务器时间：]"_s);

    announced = 0;
    // The full time page is back, so the missing announcement is the only difference in the second
    // half.
    serve(u"stime.asp"_s, u"var hrs = 09; var min = 05; var sec = 07;"_s);
    unserve(u"记工表公告.txt"_s);
    EXPECT_FALSE(start());
    EXPECT_EQ(announced, 0) << "the announcement box keeps its text";
    EXPECT_TRUE(platform::script::shown().isEmpty());
}

TEST_F(StartupUpdateCheckTest, AnUnsetServerTurnsItsStepOff) {
    settings(QString(), QString());
    EXPECT_FALSE(start());
    EXPECT_TRUE(platform::script::shown().isEmpty());
    // The announcement is a file of the update host, so without that host it is not given either.
    EXPECT_EQ(announced, 0);

    // No time page: the announcement still comes, with an empty time.
    settings(server->baseUrl(), QString());
    EXPECT_FALSE(start());
    EXPECT_EQ(announcement, u"\r\n欢迎使用岚舟记工表\r\n\r\n[当前服务器时间：]"_s);
}

// The version file as an administrator may put it up by mistake: the start ends with the box, and the
// log has one line naming the address, the status, the length and first bytes, and why.
TEST_F(StartupUpdateCheckTest, AVersionFileThatIsNoVersionTextIsLoggedWithWhatCameBack) {
    const QByteArray gbk = *platform::encodeGbk(kVersion);
    const QByteArray itWorks = "<html><body><h1>It works!</h1></body></html>\n";
    const struct {
        const char* what;
        QByteArray bytes;
        QString contentType;
        QString why;
    } cases[] = {
        {"saved as UTF-8", kVersion.toUtf8(), {}, u"saved as UTF-8 without its byte order mark"_s},
        {"the web server's own page", itWorks, u"text/html"_s, u"it is a web page (text/html)"_s},
        {"GBK served as UTF-8", gbk, u"text/plain; charset=utf-8"_s,
         u"the server names charset=utf-8, but the bytes are no UTF-8: they are GBK"_s},
        {"an empty file", {}, {}, u"the file is empty"_s},
        {"a leading blank", " " + gbk, {}, u"a blank or line end comes before 版本"_s},
        {"a leading line end", "\r\n" + gbk, {}, u"a blank or line end comes before 版本"_s},
        {"another text", "Ver 1.1.00 CN", {}, u"it does not begin with 版本"_s},
    };
    // Has to live through the whole loop: its constructor installs the message handler that
    // collects the lines, and its destructor puts the previous one back.
    const commandstest::UpdateCheckLog log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        serveBytes(u"记工表更新检测.txt"_s, c.bytes, c.contentType);
        platform::script::clearShown();
        // Empties the collected lines, so the single line expected below comes from this start.
        commandstest::UpdateCheckLog::take();
        EXPECT_TRUE(start());
        EXPECT_EQ(boxTexts(), QStringList{StartupUpdateCheck::kServerError});
        const QStringList lines = commandstest::UpdateCheckLog::take();
        ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
        const QString line = lines[0];
        // At most 16 bytes, in hex with blanks between. "Ver 1.1.00 CN" has 13, so all are
        // expected: 56 65 72 20 31 2e 31 2e 30 30 20 43 4e.
        const QString firstBytes =
            QString::fromLatin1(c.bytes.first(std::min<qsizetype>(c.bytes.size(), 16)).toHex(' '));
        // The configured address ends in a slash, yet the logged one must have a single slash
        // before the file name.
        for (const QString& part : {server->baseUrl() + u"/记工表更新检测.txt"_s, u"HTTP 200"_s,
                                    u"%1 bytes"_s.arg(c.bytes.size()), firstBytes, c.why})
            EXPECT_TRUE(line.contains(part)) << part.toStdString() << " not in: " << line.toStdString();
        EXPECT_FALSE(line.contains(u'\n') || line.contains(u'\r')) << "a line of its own";
        support::resetEnd();
    }
}

// Saved as UTF-8 with its byte order mark (as Windows' Notepad saves it): read as UTF-8, the mark no
// part of the text.
TEST_F(StartupUpdateCheckTest, AVersionFileWithTheUtf8ByteOrderMarkIsReadAsUtf8) {
    const QByteArray bom = "\xEF\xBB\xBF";
    // The second type names gbk, and the byte order mark must win over it.
    for (const QString& contentType : {QString(), u"text/plain; charset=gbk"_s}) {
        SCOPED_TRACE(contentType.toStdString());
        serveBytes(u"记工表更新检测.txt"_s, bom + kVersion.toUtf8() + "\r\n", contentType);
        platform::script::clearShown();
        announced = 0;
        EXPECT_FALSE(start());
        EXPECT_TRUE(boxTexts().isEmpty()) << boxTexts().join(u'|').toStdString();
        EXPECT_EQ(announced, 1);
    }
    // Passing no content type also removes the gbk one left by the loop's last round.
    serveBytes(u"记工表更新检测.txt"_s, bom + u"版本:Ver 1.2.00 CN"_s.toUtf8());
    const QString offer = declinedOffer();
    // A mark kept in the text would stand between 最新 and 版本 and break this match.
    EXPECT_TRUE(offer.contains(u"\r\n最新版本:Ver 1.2.00 CN\r\n\r\n更新时间:"_s)) << offer.toStdString();
}

TEST(StartupUpdateCheckTime, TheTimeIsCutAfterEachMarker) {
    // Up to two characters are taken after each marker, whatever they are, and put in the order
    // hours, minutes, seconds. So "sec = 3; var min = 4; var hrs = 5" gives 5, "4;" and "3;",
    // joined as "5:4;:3;". A page without all three markers gives an empty time. Where the hrs
    // marker is repeated at once, nothing lies between the two, so the hours are empty and
    // ":30:45" is left.
    const struct {
        QString page, time;
    } cases[] = {
        {u"var hrs = 23;var min = 59;var sec = 01;"_s, u"23:59:01"_s},
        {u"var sec = 3; var min = 4; var hrs = 5"_s, u"5:4;:3;"_s},
        {u"var hrs = 1"_s, QString()},
        {u"var hrs = var hrs = 12 var min = 30 var sec = 45"_s, u":30:45"_s},
        {QString(), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StartupUpdateCheck::cutServerTime(c.page), c.time) << c.page.toStdString();
}

} // namespace
