/*
 * Checks which addresses, files and programs are handed on for launching, without starting any of
 * them, and then the form of log lines and the names given to systems. The fixture's hook records
 * each launch and reports success, so a test sees both the caller's result and what would have
 * been started. The log and system name tests need no hook and do without the fixture.
 */
#include "platform/system/Launch.h"
#include "platform/system/LogFormat.h"
#include "platform/system/SysInfo.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace platform;

namespace {

class Launching : public ::testing::Test {
  protected:
    // The hook holds a pointer to this fixture, so TearDown must remove it before the object is
    // destroyed.
    void SetUp() override {
        setLaunchHook([this](const Launch& l) {
            launched.append(l);
            return true;
        });
    }
    void TearDown() override { setLaunchHook(nullptr); }
    QList<Launch> launched;
};

TEST_F(Launching, OnlyAbsoluteHttpAndHttpsAddressesAreOpened) {
    // The scheme may be in capitals and a line end after the address is dropped. Other schemes, a
    // missing scheme or host, a space or control character inside, and text before the scheme are
    // refused.
    struct Case {
        QString url;
        bool opened;
    } cases[] = {
        {u"http://example.com/down/jgb.zip"_s, true},
        {u"HTTPS://example.com/"_s, true},
        {u"https://example.com/a?b=c\r\n"_s, true}, // a line end read from a file
        {u"file:///etc/passwd"_s, false},
        {u"javascript:alert(1)"_s, false},
        {u"ftp://example.com/"_s, false},
        {u"example.com/page"_s, false},
        {u"/usr/bin/xterm"_s, false},
        {u"http://"_s, false},
        {u"http://exa mple.com/"_s, false},
        {u"http://example.com/\x01"_s, false},
        {u"--help http://example.com/"_s, false},
        {u""_s, false},
    };
    for (const auto& c : cases) {
        launched.clear();
        EXPECT_EQ(openWebAddress(c.url), c.opened) << c.url.toStdString();
        // A refused address must not reach the hook at all; a false result alone would not show
        // that.
        EXPECT_EQ(launched.size(), c.opened ? 1 : 0) << c.url.toStdString();
    }
    // The last case above launched nothing, so the list is empty here. The recorded target must
    // have lost the space and line end around it.
    openWebAddress(u" https://example.com/x \n"_s);
    ASSERT_EQ(launched.size(), 1);
    EXPECT_EQ(launched[0].kind, Launch::WebAddress);
    EXPECT_EQ(launched[0].target, u"https://example.com/x"_s);
}

TEST_F(Launching, FilesOpenOnlyWhenTheyExistAndProcessesTakeArgumentLists) {
    QTemporaryDir dir;
    const QString log = dir.filePath(u"更新记录.txt"_s);
    QFile f(log);
    // Opening for writing creates an empty file; its existence is all that openFile needs here.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_TRUE(openFile(log));
    EXPECT_FALSE(openFile(dir.filePath(u"missing.txt"_s)));
    EXPECT_FALSE(openFile(dir.path())) << "a folder is not a file";
    EXPECT_TRUE(startProcess(u"xdg-open"_s, {u"a; rm -rf ~"_s}));
    // Only the existing file and the process were recorded; the missing file and the folder never
    // reached the hook.
    ASSERT_EQ(launched.size(), 2);
    EXPECT_EQ(launched[0].kind, Launch::File);
    EXPECT_EQ(launched[0].target, log);
    EXPECT_EQ(launched[1].kind, Launch::Process);
    EXPECT_EQ(launched[1].arguments, QStringList{u"a; rm -rf ~"_s}) << "one argument, never a shell line";
    // An empty program name is refused.
    EXPECT_FALSE(startProcess({}, {}));
}

TEST(LogFormat, EveryLineBeginsWithTheDateAndTime) {
    if (qEnvironmentVariableIsSet("QT_MESSAGE_PATTERN"))
        GTEST_SKIP() << "QT_MESSAGE_PATTERN is set: it decides the form of the log lines";
    useLogFormat();
    const QMessageLogContext context("Transfer.cpp", 1, "OpenURL", "jgb.platform.transfer");
    // The bounds are widened by a millisecond on each side, so that cutting the stamp to whole
    // milliseconds cannot push it outside them.
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
    const QString warning = qFormatLogMessage(QtWarningMsg, context, u"HTTP read of http://h/a failed: x"_s);
    const QString info = qFormatLogMessage(QtInfoMsg, context, u"a note"_s);
    const QDateTime after = QDateTime::currentDateTime().addMSecs(1);
    // Group 1 is the stamp down to milliseconds; group 2 is the rest of the line.
    static const QRegularExpression form(u"^(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}) (.*)$"_s);
    const auto w = form.match(warning);
    ASSERT_TRUE(w.hasMatch()) << warning.toStdString();
    EXPECT_EQ(w.captured(2), u"warning jgb.platform.transfer: HTTP read of http://h/a failed: x"_s);
    const QDateTime stamped = QDateTime::fromString(w.captured(1), u"yyyy-MM-dd hh:mm:ss.zzz"_s);
    EXPECT_TRUE(stamped >= before && stamped <= after) << w.captured(1).toStdString();
    const auto i = form.match(info);
    ASSERT_TRUE(i.hasMatch()) << info.toStdString();
    // Unlike a warning, an info line does not name its type before the category.
    EXPECT_EQ(i.captured(2), u"jgb.platform.transfer: a note"_s);
}

TEST(SysInfo, NamesTheSystem) {
    // The name depends on the machine, so only an empty one is wrong.
    EXPECT_FALSE(operatingSystemName().isEmpty());
}

TEST(SysInfo, TheWindowsVersionTable) {
    // Platforms 0, 1 and 2 are known; 3 and -1 give the text for a failed detection. A known
    // platform with an unlisted version, such as 1 with 4.3 or 2 with 10.0, gives an empty name.
    // On platform 2, version 3.10 gets the same name as 3.51.
    const struct {
        int platformId, major, minor;
        QString name;
    } cases[] = {
        {0, 3, 11, u"Windows 32s"_s},
        {1, 4, 0, u"Windows 95"_s},
        {1, 4, 10, u"Windows 98"_s},
        {1, 4, 90, u"Windows Me"_s},
        {1, 4, 3, QString()},
        {2, 3, 51, u"Windows NT 3.51"_s},
        {2, 3, 10, u"Windows NT 3.51"_s},
        {2, 4, 0, u"Windows NT 4.0"_s},
        {2, 5, 0, u"Windows 2000"_s},
        {2, 5, 1, u"Windows XP"_s},
        {2, 5, 2, u"Windows 2003"_s},
        {2, 6, 0, u"Windows Vista(NT 6.0)"_s},
        {2, 6, 1, u"Windows 7"_s},
        {2, 6, 2, u"Windows 8"_s},
        {2, 6, 3, QString()},
        {2, 10, 0, QString()},
        {3, 6, 1, u"检测操作系统版本失败"_s},
        {-1, 0, 0, u"检测操作系统版本失败"_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(windowsVersionName(c.platformId, c.major, c.minor), c.name)
            << c.platformId << ' ' << c.major << '.' << c.minor;
}

} // namespace
