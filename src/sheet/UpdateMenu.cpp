#include "UpdateMenu.h"

#include "StartupUpdateCheck.h"
#include "WebPage.h"
#include "online/Globals.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/WaitCursor.h"
#include "platform/net/AwaitedRead.h"
#include "platform/system/InstallSettings.h"

#include <QLoggingCategory>

#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcUpdateMenu, "jgb.sheet.updatemenu")

namespace sheet {
namespace {

std::chrono::milliseconds& readTimeout() {
    static std::chrono::milliseconds t = platform::Transfer::kDefaultRequestTimeout;
    return t;
}

void notice(const QString& text) {
    platform::msgBox(text, platform::MsgButtons::Ok, u"提示"_s);
}

// The texts of the update host, read one after the other. A read that failed gives none, and so
// does every read after it; the program's end breaks the reads off (ended()), with nothing to say.
class HostReads {
  public:
    explicit HostReads(QString host) : host_(std::move(host)) {}

    // The reply, whatever came of the read; none when the end broke it off or a read before failed.
    std::optional<platform::UrlReply> reply(const QString& path) {
        if (failed_)
            return std::nullopt;
        platform::Transfer transfer;
        transfer.setRequestTimeout(readTimeout());
        std::optional<platform::UrlReply> reply = platform::openUrlAwaited(transfer, host_ + path);
        ended_ = !reply;
        failed_ = !reply || reply->result != platform::TransferResult::Ok;
        return reply;
    }
    std::optional<QString> read(const QString& path) {
        const std::optional<platform::UrlReply> r = reply(path);
        if (!r || r->result != platform::TransferResult::Ok)
            return std::nullopt;
        return r->text;
    }
    // The version file, judged as at start-up: a text that is no version text counts as a failed read.
    std::optional<QString> readVersion(const QString& path) {
        const std::optional<platform::UrlReply> r = reply(path);
        std::optional<QString> version = r ? StartupUpdateCheck::versionIn(*r) : std::nullopt;
        failed_ = failed_ || !version;
        return version;
    }
    bool ended() const { return ended_; }

  private:
    QString host_;
    bool failed_ = false;
    bool ended_ = false;
};

void openLink(QStringView setting) {
    const QString address = platform::InstallSettings::value(setting).trimmed();
    if (address.isEmpty()) {
        qCInfo(lcUpdateMenu) << "no address set for" << setting;
        notice(UpdateMenu::kNotConfigured);
        return;
    }
    WebPage::open(address, UpdateMenu::kBadLink);
}

} // namespace

void UpdateMenu::setReadTimeout(std::chrono::milliseconds timeout) {
    readTimeout() = timeout;
}

void UpdateMenu::JianChaXinBanBen_Click(const QString& versionText) {
    if (online::NetworkAvailable != 1) {
        notice(kOffline);
        return;
    }
    const QString host = StartupUpdateCheck::updateHost();
    if (host.isEmpty()) {
        qCInfo(lcUpdateMenu) << "no update server set";
        notice(kNotConfigured);
        return;
    }
    HostReads reads(host);
    std::optional<QString> published, notes, releaseTime;
    {
        const platform::WaitCursor wait; // the boxes after the reads have the normal one
        published = reads.readVersion(u"/记工表更新检测.txt"_s);
        notes = reads.read(u"/记工表更新内容.txt"_s);
        releaseTime = reads.read(u"/记工表更新时间.txt"_s);
    }
    if (reads.ended())
        return;
    if (!releaseTime) {
        notice(StartupUpdateCheck::kServerError);
        return;
    }
    if (*published == versionText) {
        notice(kLatest);
        return;
    }
    if (platform::msgBox(StartupUpdateCheck::offerText(versionText, *published, *releaseTime, *notes),
                         platform::MsgButtons::YesNo, u"更新提示"_s) != platform::MsgResult::Yes)
        return;
    std::optional<QString> address;
    {
        const platform::WaitCursor wait;
        address = reads.read(u"/记工表新版下载地址.txt"_s);
    }
    if (reads.ended())
        return;
    if (!address) {
        notice(StartupUpdateCheck::kServerError);
        return;
    }
    WebPage::open(*address, StartupUpdateCheck::kBadDownloadAddress);
}

void UpdateMenu::GuanWang_Click() {
    openLink(platform::setting::WebSiteAddress);
}

void UpdateMenu::OpenLunTan_Click() {
    openLink(platform::setting::ForumAddress);
}

} // namespace sheet
