/*
 * Runs the online part of the start-up: it reads small text files from the update host, compares
 * the published version with the program's own and offers the download, then fetches the server
 * time and the announcement. Control goes straight down, and the update check may end the program,
 * in which case nothing after it runs. The functions that judge and format (versionIn,
 * whyNoVersionText, publishedVersion, offerText) keep no state, so the menu's update check uses
 * the same rules and wording.
 */
#include "StartupUpdateCheck.h"

#include "WebPage.h"
#include "platform/forms/Dialogs.h"
#include "platform/net/ReplyText.h"
#include "platform/net/Transfer.h"
#include "platform/system/InstallSettings.h"
#include "platform/system/ProgramEnd.h"

#include <QLoggingCategory>

#include <optional>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcUpdateCheck, "jgb.sheet.updatecheck")

namespace sheet {

// The file paths appended to this begin with a slash, so the final ones are removed here: "host//"
// becomes "host". A setting of blanks or slashes alone comes out empty, which callers take as
// unset.
QString StartupUpdateCheck::updateHost() {
    QString base = platform::InstallSettings::value(platform::setting::UpdateServerAddress).trimmed();
    while (base.endsWith(u'/'))
        base.chop(1);
    return base;
}

// Trims the end only; a blank at the front stays and is caught by whyNoVersionText.
QString StartupUpdateCheck::publishedVersion(const QString& reply) {
    qsizetype end = reply.size();
    while (end > 0 && reply.at(end - 1).isSpace())
        --end;
    return reply.left(end);
}

namespace {

// One file of the update host; its result is Ok when it was read.
platform::UrlReply readUpdateFile(const QString& host, const QString& path) {
    return platform::Transfer().OpenURL(host + path);
}

// An empty file that was read gives an empty string, not nullopt; only a failed read counts as
// missing.
std::optional<QString> textOf(const platform::UrlReply& reply) {
    if (reply.result != platform::TransferResult::Ok)
        return std::nullopt;
    return reply.text;
}

// Being noreturn matters to checkForUpdate: it dereferences its optionals after calling this for
// the empty ones.
[[noreturn]] void serverError() {
    platform::msgBox(StartupUpdateCheck::kServerError, platform::MsgButtons::Ok, u"提示"_s);
    platform::endProgram();
}

} // namespace

// The order of the tests decides the reason given: the encoding mistakes come before the general
// ones, since wrongly decoded text would otherwise pass for a file that merely lacks the mark. An
// empty result means the text is accepted.
QString StartupUpdateCheck::whyNoVersionText(const platform::UrlReply& reply) {
    const QString mark = u"版本"_s;
    if (reply.text.startsWith(mark))
        return {};
    if (reply.body.isEmpty())
        return u"the file is empty"_s;
    const auto beginsWithMark = [&mark](const QString& text) { return text.trimmed().startsWith(mark); };
    const QByteArray charset = platform::charsetOf(reply.contentType.toLatin1());
    const bool readAsUtf8 = charset == "utf-8" || charset == "utf8" || reply.body.startsWith("\xEF\xBB\xBF");
    // The bytes are decoded a second time as GBK, and the reason is given only if the mark then
    // appears; otherwise the later tests look for another cause.
    if (readAsUtf8 && !platform::isUtf8(reply.body) &&
        beginsWithMark(platform::decodeReplyBody(reply.body, "gbk")))
        return u"the server names charset=%1, but the bytes are no UTF-8: they are GBK; serve the file "
               "without a charset, or with charset=gbk"_s.arg(QString::fromLatin1(charset));
    // The opposite case: bytes that are valid UTF-8 but were not read as such, confirmed by
    // finding the mark in them.
    if (!readAsUtf8 && platform::isUtf8(reply.body) && beginsWithMark(QString::fromUtf8(reply.body)))
        return u"the file is saved as UTF-8 without its byte order mark, where GBK is read; save it as GBK "
               "(or as UTF-8 with the byte order mark)"_s;
    // Reached only when the text does not start with the mark, so finding it after trimming means
    // that blanks stand before it.
    if (beginsWithMark(reply.text))
        return u"a blank or line end comes before 版本; the file must begin with 版本"_s;
    if (reply.contentType.startsWith(u"text/html"_s, Qt::CaseInsensitive) ||
        reply.text.trimmed().startsWith(u'<'))
        return u"it is a web page (%1), not the version file: does UpdateServerAddress name the folder "
               "that holds the update files?"_s.arg(reply.contentType.isEmpty() ? u"HTML"_s
                                                                                : reply.contentType);
    return u"it does not begin with 版本"_s;
}

std::optional<QString> StartupUpdateCheck::versionIn(const platform::UrlReply& reply) {
    if (reply.result != platform::TransferResult::Ok)
        return std::nullopt;
    // An empty reason is the success case here; anything else is logged and makes the file count
    // as unread.
    if (const QString why = whyNoVersionText(reply); !why.isEmpty()) {
        qCWarning(lcUpdateCheck).noquote()
            << "no version text at" << reply.address
            << u"(HTTP %1%2, %3):"_s.arg(reply.status)
                   .arg(reply.contentType.isEmpty() ? QString() : u", "_s + reply.contentType,
                        platform::bytesForLog(reply.body, reply.text))
            << why;
        return std::nullopt;
    }
    return publishedVersion(reply.text);
}

// Empty entries become blank lines. The version texts begin with 版本 themselves, so "当前" before
// "版本:Ver 1.1.00 CN" reads "当前版本:Ver 1.1.00 CN".
QString StartupUpdateCheck::offerText(const QString& versionText, const QString& reply,
                                      const QString& releaseTime, const QString& notes) {
    const QStringList lines{u"发现新版本！"_s, QString(),       u"当前"_s + versionText,
                            u"最新"_s + reply, QString(),       u"更新时间:"_s + releaseTime,
                            QString(),         u"更新内容："_s, notes,
                            QString(),         u"是否更新？"_s};
    return lines.join(u"\r\n"_s);
}

void StartupUpdateCheck::checkForUpdate(const QString& versionText) {
    const QString host = updateHost();
    if (host.isEmpty()) {
        qCInfo(lcUpdateCheck) << "no update server set: the start-up update check is off";
        return;
    }
    const auto published = versionIn(readUpdateFile(host, u"/记工表更新检测.txt"_s));
    if (!published)
        serverError();
    const auto notes = textOf(readUpdateFile(host, u"/记工表更新内容.txt"_s));
    // The release time is fetched only if the notes came, so a value here implies notes as well
    // and the single test below covers both.
    const auto releaseTime = notes ? textOf(readUpdateFile(host, u"/记工表更新时间.txt"_s)) : std::nullopt;
    if (!releaseTime)
        serverError();
    // Compared for equality, not for order: any differing version is offered, even a lower one.
    if (*published == versionText)
        return;
    if (platform::msgBox(offerText(versionText, *published, *releaseTime, *notes),
                         platform::MsgButtons::YesNo, u"更新提示"_s) != platform::MsgResult::Yes)
        platform::endProgram();
    // Read only after Yes, so a failure here still ends the program although the user accepted the
    // update.
    const auto address = textOf(readUpdateFile(host, u"/记工表新版下载地址.txt"_s));
    if (!address)
        serverError();
    // Downloaded text never reaches a command line: only a web address goes to the browser.
    WebPage::open(*address, kBadDownloadAddress);
}

// For a page holding "var hrs = 14", "var min = 05" and "var sec = 09" the pieces are "14", "05"
// and "09", giving "14:05:09". The characters are not checked to be digits.
QString StartupUpdateCheck::cutServerTime(const QString& page) {
    QStringList pieces;
    for (const QString& marker : {u"var hrs = "_s, u"var min = "_s, u"var sec = "_s}) {
        const qsizetype at = page.indexOf(marker);
        if (at < 0)
            return {};
        QString rest = page.mid(at + marker.size());
        // Text from a repeated marker on is dropped, so a marker followed at once by itself gives
        // an empty piece rather than "va".
        const qsizetype next = rest.indexOf(marker);
        if (next >= 0)
            rest.truncate(next);
        pieces.append(rest.left(2));
    }
    return pieces.join(u':');
}

// The two reads are independent: without a time page, or when it fails, the announcement is still
// shown, with nothing after the time's colon. Without an update host the time is still returned.
QString StartupUpdateCheck::showServerTimeAndAnnouncement(
    const std::function<void(const QString&)>& setAnnouncement) {
    QString serverTime;
    const QString timePage = platform::InstallSettings::value(platform::setting::TimePageAddress).trimmed();
    if (!timePage.isEmpty()) {
        const platform::UrlReply page = platform::Transfer().OpenURL(timePage);
        if (page.result == platform::TransferResult::Ok)
            serverTime = cutServerTime(page.text);
    }
    const QString host = updateHost();
    if (host.isEmpty())
        return serverTime;
    if (const auto announcement = textOf(readUpdateFile(host, u"/记工表公告.txt"_s)))
        setAnnouncement(u"\r\n"_s + *announcement + u"\r\n\r\n[当前服务器时间："_s + serverTime + u"]"_s);
    return serverTime;
}

// The order matters: checkForUpdate returns only when the start-up may go on, so no announcement
// is fetched for a program about to end.
void StartupUpdateCheck::run(const QString& versionText,
                             const std::function<void(const QString&)>& setAnnouncement) {
    checkForUpdate(versionText);
    showServerTimeAndAnnouncement(setAnnouncement);
}

} // namespace sheet
