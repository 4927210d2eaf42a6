#pragma once
// The entries of the main window's menu "帮助" that reach the maker on the web: "检查新版本" repeats
// the start-up update check on demand; "访问官网" and "进入官方论坛" open the settings WebSiteAddress
// and ForumAddress in the browser.
//
// The check reads the version, change and date texts of the update host (UpdateServerAddress) and
// compares the version text whole and exactly with the version label (the line ends and blanks at the
// end of the reply are no part of it); when they differ it offers the
// update ("更新提示", Yes/No), and Yes reads the download address and opens it. A read that fails
// (no connection, the time-out, an HTTP status of 400 or above), or a version file that is no version
// text (judged and logged as at start-up, StartupUpdateCheck::versionIn), says
// "连接服务器错误，请稍后再试！" and offers or opens nothing; the program goes on in every case. While a read
// runs the window repaints, takes no input and shows the wait cursor.
#include <QString>

#include <chrono>

namespace sheet {

class UpdateMenu {
  public:
    // versionText: the caption of the version label, "版本:Ver 1.1.00 CN".
    static void JianChaXinBanBen_Click(const QString& versionText);
    static void GuanWang_Click();
    static void OpenLunTan_Click();

    // The time-out of each read (60 s unless a test sets a shorter one).
    static void setReadTimeout(std::chrono::milliseconds timeout);

    static inline const QString kOffline = QStringLiteral("您当前网络未连接，无法检测！");
    static inline const QString kLatest = QStringLiteral("当前为最新版本！");
    static inline const QString kNotConfigured = QStringLiteral("未配置该服务！");
    static inline const QString kBadLink = QStringLiteral("网址无效，无法打开！");
};

} // namespace sheet
