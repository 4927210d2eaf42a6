#include "CloudBackup.h"

#include "online/AccountServer.h"
#include "online/Globals.h"
#include "online/TransferSignal.h"
#include "platform/forms/Dialogs.h"
#include "platform/ini/AtomicFile.h"
#include "platform/ini/IniDocument.h"
#include "platform/ini/IniFile.h"
#include "platform/system/BoundedFile.h"
#include "platform/system/Paths.h"
#include "records/RecordFile.h"

#include <QFile>
#include <QLoggingCategory>

#include <optional>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcCloudBackup, "jgb.online.backup")

namespace online {
namespace {

void notice(const QString& text, const QString& title = u"提示"_s) {
    platform::msgBox(text, platform::MsgButtons::Ok, title);
}

bool ask(const QString& text) {
    return platform::msgBox(text, platform::MsgButtons::YesNo, u"提示"_s) == platform::MsgResult::Yes;
}

// The whole file, or nothing when it cannot be read, is no regular file (a FIFO waits for no one
// here) or is larger than any record file may be.
std::optional<QByteArray> readWhole(const QString& path) {
    return platform::BoundedFile::read(path, platform::IniFile::kMaxFileBytes);
}

// The record-writing commands stay locked while the guard lives.
class RecordsLock {
  public:
    explicit RecordsLock(const CloudBackup::Host& host) : host_(host) { set(true); }
    ~RecordsLock() { set(false); }
    RecordsLock(const RecordsLock&) = delete;
    RecordsLock& operator=(const RecordsLock&) = delete;

  private:
    void set(bool on) {
        if (host_.lockRecords)
            host_.lockRecords(on);
    }
    const CloudBackup::Host& host_;
};

// Replaces the record file by checked bytes and has the sheet read them; false when nothing was
// replaced (the message is shown).
bool putRecordsInPlace(const CloudBackup::Host& host, const QByteArray& bytes) {
    if (!CloudBackup::isRecordFile(bytes)) {
        qCWarning(lcCloudBackup) << "what would replace the record file is no record file";
        notice(CloudBackup::kNotRecordFile);
        return false;
    }
    // The bytes in hand become the parsed record file: the reload does not read it again.
    if (!platform::IniFile::replaceWhole(records::recordFilePath(), bytes)) {
        qCWarning(lcCloudBackup) << "the record file could not be replaced";
        notice(CloudBackup::kWriteFailed);
        return false;
    }
    if (host.reloadSheet)
        host.reloadSheet();
    return true;
}

} // namespace

QString CloudBackup::safetyCopyPath() {
    return platform::programFolder() + u"/BeiFenData.qbx"_s;
}

QString CloudBackup::earlierReplacementRecordPath() {
    return platform::programFolder() + u"/YunBeiFen.state"_s;
}

QString CloudBackup::downloadPath() {
    return platform::programFolder() + u"/XData.qbx"_s;
}

void CloudBackup::removeLeftovers() {
    platform::Transfer::removeLeftovers(downloadPath());
    // The server alone says where the copies are now.
    if (QFile::exists(earlierReplacementRecordPath()) && QFile::remove(earlierReplacementRecordPath()))
        qCInfo(lcCloudBackup) << "removed the replacement record of an earlier version";
}

bool CloudBackup::isRecordFile(QByteArrayView bytes) {
    return bytes.size() <= platform::IniFile::kMaxFileBytes && platform::IniDocument::readsAsIniFile(bytes);
}

void CloudBackup::TongBuUP_Click(const Host& host) {
    if (IsLoggedIn == 0) {
        notice(u"您还未登录，无法数据备份！"_s);
        return;
    }
    const QString account = LoggedInAccount;
    bool sent = false;
    {
        const RecordsLock lock(host);
        // The snapshot is what goes up: a click during the upload cannot mix with it. What 本地同步
        // would refuse as no record file never goes: it would outdo every whole backup there.
        const auto snapshot = readWhole(records::recordFilePath());
        if (snapshot && !isRecordFile(*snapshot)) {
            qCWarning(lcCloudBackup) << "the record file is no record file: nothing goes to the server";
        } else if (snapshot) {
            const platform::FtpOutcome r =
                TimedTransfer(*host.同步, *host.TimerTicks, [&](platform::Transfer& t) {
                    t.setComputerId(ComputerId());
                    return t.PutDataReplacing(AccountServer(), *snapshot, BackupFile(account));
                });
            if (r.failure == platform::TransferFailure::Cancelled)
                return; // the main window went away: nothing to tell
            sent = r.result == platform::TransferResult::Ok;
        } else {
            qCWarning(lcCloudBackup) << "the record file could not be read for the backup";
        }
    }
    if (sent)
        notice(u"数据备份成功！"_s, u"数据备份 - 云端备份"_s);
    else
        notice(kBackupFailed);
}

void CloudBackup::TongBuDOWN_Click(const Host& host) {
    if (IsLoggedIn == 0) {
        notice(u"您还未登录，无法同步数据！"_s);
        return;
    }
    const bool safetyCopy = ask(u"您是否要备份当前的数据文件？\r\n\r\n（强烈建议您备份数据文件）"_s);
    const QString account = LoggedInAccount;
    {
        const RecordsLock lock(host);
        if (safetyCopy) {
            const auto current = readWhole(records::recordFilePath());
            if (!current || !platform::AtomicFile::replace(safetyCopyPath(), *current)) {
                qCWarning(lcCloudBackup) << "the safety copy could not be written";
                notice(kWriteFailed);
                return;
            }
        }
        const QString download = downloadPath();
        struct Remover {
            QString path;
            ~Remover() { QFile::remove(path); }
        } remover{download};
        const platform::FtpOutcome r =
            TimedTransfer(*host.同步, *host.TimerTicks, [&](platform::Transfer& t) {
                // The newest whole copy on the server; no record file is larger than the limit.
                t.setComputerId(ComputerId());
                return t.GetReplaced(AccountServer(), BackupFile(account), download,
                                     platform::IniFile::kMaxFileBytes);
            });
        if (r.result == platform::TransferResult::NotFound) {
            notice(
                u"服务器中没有你备份过的数据文件！\r\n\r\n请点击[云端备份]备份您的第一个数据文件至服务器！"_s);
            return;
        }
        if (r.failure == platform::TransferFailure::Cancelled)
            return;
        if (r.failure == platform::TransferFailure::TooLarge ||
            r.failure == platform::TransferFailure::NotWhole) {
            qCWarning(lcCloudBackup) << "the backup on the server is no whole record file";
            notice(kNotRecordFile);
            return;
        }
        if (r.result != platform::TransferResult::Ok) {
            notice(r.failure == platform::TransferFailure::LocalFile ? kWriteFailed : kConnectionFailed);
            return;
        }
        const auto restored = readWhole(download);
        if (!restored) {
            notice(kWriteFailed);
            return;
        }
        if (!putRecordsInPlace(host, *restored))
            return;
    }
    notice(u"数据同步成功！"_s, u"数据备份 - 本地同步"_s);
}

void CloudBackup::TongBuHY_Click(const Host& host) {
    if (!QFile::exists(safetyCopyPath())) {
        notice(
            u"您还没有备份的数据文件，无法还原！\r\n\r\n提示：[备份数据文件]为您上次[本地同步]时备份的文件！"_s);
        return;
    }
    if (!ask(u"确定要还原？\r\n\r\n[此选择不可逆，将会覆盖现数据文件，请谨慎选择！]"_s))
        return;
    {
        const RecordsLock lock(host);
        const auto copy = readWhole(safetyCopyPath());
        if (!copy) {
            notice(kNotRecordFile);
            return;
        }
        if (!putRecordsInPlace(host, *copy))
            return;
    }
    notice(u"数据文件已还原为您上次[本地同步]时备份的文件！"_s);
}

} // namespace online
