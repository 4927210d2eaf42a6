#pragma once
// The online steps of the main window's Load: the start-up update check, then the server time and
// the announcement. The main window runs them only when the start-up online test succeeded.
//
// The update host is the setting UpdateServerAddress (the file paths are appended to it), the time
// page the setting TimePageAddress; an unset one turns its reads off (nothing is fetched, nothing
// ends the program). Every read is one HTTP GET bounded by the request time-out (60 s).
//
// Update check: the version reply, the change notes and the release time are read; a failed read or
// a reply that does not begin with "版本" shows "连接服务器错误，请稍后再试！" and ends the program.
// Such a reply is logged with its address, its HTTP status, what came back and why it is no version
// text (whyNoVersionText). The files are GBK, or UTF-8 when they begin with its byte order mark or
// the server names charset=utf-8 (platform::decodeReplyBody). A
// reply equal to the version text as a whole (line ends and blanks at its end are no part of it, since
// every editor ends a line) goes on; any other offers the update (Yes/No, "更新提示"):
// No ends the program; Yes reads the download address and opens it in the browser, but only when it
// is an absolute http or https address (otherwise it is refused with a message), and start-up goes on.
#include <QString>

#include <functional>
#include <optional>

namespace platform {
struct UrlReply;
}

namespace sheet {

class StartupUpdateCheck {
  public:
    // Load step 10. versionText: the caption of the version label, "版本:Ver 1.1.00 CN".
    static void checkForUpdate(const QString& versionText);

    // Load step 11: reads the time page and the announcement; when the announcement was read,
    // setAnnouncement gets CR LF, the announcement, CR LF CR LF, "[当前服务器时间：", the time, "]".
    // Returns the server time ("" when not obtained).
    static QString showServerTimeAndAnnouncement(const std::function<void(const QString&)>& setAnnouncement);

    // Both steps, in order.
    static void run(const QString& versionText, const std::function<void(const QString&)>& setAnnouncement);

    // The time cut from the time page: two characters after each of "var hrs = ", "var min = " and
    // "var sec = " joined by ":"; "" when any marker is missing.
    static QString cutServerTime(const QString& page);

    // The version in the update host's version reply: the reply without the line ends and blanks at
    // its end. Both update checks compare this with the version text.
    static QString publishedVersion(const QString& reply);

    // The judge of the version file that both update checks share: the published version
    // (publishedVersion) when the file was read and begins with "版本"; none otherwise. A file that
    // came but is no version text is logged with its address, its HTTP status, what came back and
    // why (whyNoVersionText); a read that failed is in the log already.
    static std::optional<QString> versionIn(const platform::UrlReply& reply);

    // Why the version file's reply is no version text (the easy mistakes named: an empty file, a web
    // page, UTF-8 where GBK is read, GBK that the server calls UTF-8, a blank before "版本");
    // "" when it begins with "版本".
    static QString whyNoVersionText(const platform::UrlReply& reply);

    // The update host: UpdateServerAddress without its final slashes; "" when unset.
    static QString updateHost();

    // The text of the update offer.
    static QString offerText(const QString& versionText, const QString& reply, const QString& releaseTime,
                             const QString& notes);

    static inline const QString kServerError = QStringLiteral("连接服务器错误，请稍后再试！");
    static inline const QString kBadDownloadAddress = QStringLiteral("新版下载地址无效，无法打开！");
};

} // namespace sheet
