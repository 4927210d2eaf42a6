// Opening the update log (帮助 → 更新记录) and a web page under a real X server (xvfb-run), bare and
// with openbox, as the desktop opens them: through xdg-open. Without it, each says so in its box and
// the log says why; with it, xdg-open gets the file or the address.
#include "platform/forms/Dialogs.h"
#include "platform/system/Paths.h"
#include "sheet/HelpMenu.h"
#include "sheet/WebPage.h"
#include "support/QtTestSupport.h"
#include "support/ScopedEnvironment.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A Qt message handler is a plain function pointer and cannot capture anything, so collectLog and
// the test share the collected lines through this static list.
QStringList& logLines() {
    static QStringList lines;
    return lines;
}

// Each entry reads "category: message"; a null category becomes an empty prefix. Nothing is passed
// on to the previous handler, so a failing check prints the collected lines itself.
void collectLog(QtMsgType, const QMessageLogContext& context, const QString& message) {
    logLines().append(QString::fromLatin1(context.category ? context.category : "") + u": "_s + message);
}

// ASSERT_TRUE leaves only this function, and only a void function may use it. The file is closed
// on return, so the script written below is complete before it is run.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QStringList shownTexts() {
    QStringList out;
    for (const auto& b : platform::script::shown())
        out << b.text;
    return out;
}

TEST(DesktopOpenXvfbCheck, WithoutXdgOpenTheLogSaysWhyAndWithItXdgOpenGetsThem) {
    ASSERT_NE(QGuiApplication::platformName(), u"offscreen"_s);
    const support::ScopedEnvironment env{"PATH", "BROWSER", "DEFAULT_BROWSER", "XDG_CURRENT_DESKTOP"};
    // With these three unset the environment names no browser and no desktop, which leaves PATH as
    // the difference between the two halves of the test.
    qunsetenv("BROWSER");
    qunsetenv("DEFAULT_BROWSER");
    qunsetenv("XDG_CURRENT_DESKTOP");
    QTemporaryDir program, noTools, tools;
    ASSERT_TRUE(program.isValid() && noTools.isValid() && tools.isValid());
    platform::setProgramFolder(program.path());
    writeFile(sheet::HelpMenu::updateLogPath(), "1.1.00\r\n");
    const QString address = u"https://www.example.org/记工表/"_s;
    const QtMessageHandler previous = qInstallMessageHandler(collectLog);

    // PATH now holds a single empty folder, so an xdg-open installed on the machine is not found
    // through it.
    qputenv("PATH", QFile::encodeName(noTools.path()));
    platform::script::clearShown();
    sheet::HelpMenu::GengXinJiLu_Click();
    EXPECT_FALSE(sheet::WebPage::open(address, u"网址无效，无法打开！"_s));
    EXPECT_EQ(shownTexts(), (QStringList{sheet::HelpMenu::kNoUpdateLog, sheet::WebPage::kNoBrowser}));
    const QStringList missing = logLines().filter(u"xdg-open is not installed (Debian package xdg-utils)"_s);
    // A fatal check, because missing[0] and missing[1] are read next. Their order is that of the
    // calls: the update log first, then the address.
    ASSERT_EQ(missing.size(), 2) << logLines().join(u'\n').toStdString();
    EXPECT_TRUE(missing[0].contains(sheet::HelpMenu::updateLogPath())) << missing[0].toStdString();
    EXPECT_TRUE(missing[1].contains(address)) << missing[1].toStdString();

    // An xdg-open that notes what it was given.
    const QString given = tools.filePath(u"given.txt"_s);
    const QString xdgOpen = tools.filePath(u"xdg-open"_s);
    // Appending with >> keeps both calls in one file, one line each, and the '%s' format leaves
    // percent signs in an encoded address untouched.
    writeFile(xdgOpen, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + QFile::encodeName(given) + "'\n");
    QFile::setPermissions(xdgOpen, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The test's folder comes first, so its xdg-open is found before one in /usr/bin.
    qputenv("PATH", QFile::encodeName(tools.path()) + ":/usr/bin:/bin");
    platform::script::clearShown();
    logLines().clear();
    sheet::HelpMenu::GengXinJiLu_Click();
    EXPECT_TRUE(sheet::WebPage::open(address, u"网址无效，无法打开！"_s));
    EXPECT_TRUE(shownTexts().isEmpty()) << shownTexts().join(u'|').toStdString();
    // xdg-open runs as a process of its own, so the file may be missing or half written at first;
    // two line ends mean that both calls have arrived.
    EXPECT_TRUE(support::runUntil([&] {
        QFile f(given);
        return f.open(QIODevice::ReadOnly) && f.readAll().count('\n') == 2;
    })) << "xdg-open did not get both";
    QFile f(given);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Splitting "a\nb\n" at the line ends gives "a", "b" and an empty last part, hence the third
    // element. The Chinese part of the address is expected percent-encoded.
    EXPECT_EQ(f.readAll().split('\n'),
              (QList<QByteArray>{QUrl::fromLocalFile(sheet::HelpMenu::updateLogPath()).toEncoded(),
                                 QUrl(address).toEncoded(), QByteArray()}));
    EXPECT_TRUE(logLines().filter(u"cannot open"_s).isEmpty()) << logLines().join(u'\n').toStdString();
    qInstallMessageHandler(previous);
}

} // namespace
