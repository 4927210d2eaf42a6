#pragma once
// The submenu "数据备份" of the main window's menu "编辑": 云端备份 uploads the record file as the
// logged-in account's backup, 本地同步 replaces the record file by that backup (after an optional
// safety copy "BeiFenData.qbx"), 还原备份 puts the safety copy back.
//
// Nothing a user entered is lost on the way:
// - the backup uploads a snapshot of the record file read before the transfer, sealed: one INI
//   comment line first that holds the length, SHA-256 and generation of the bytes after it
//   (Transfer::PutDataReplacing). On the server nothing whole is deleted, stored over or renamed over
//   until a whole copy of the same or a newer generation has been shown elsewhere, and
//   "数据备份成功！" is said only once the server has shown the name holding the new copy whole;
// - the restore takes the newest whole copy on the server, wherever a backup that broke off left
//   it, judged by its seal once it has arrived (Transfer::GetReplaced): a cut copy is never put in
//   place, whatever the server replied. Nothing about the backup is kept on this computer, so every
//   computer of the account restores the same copy;
// - a restore checks what it would put in place (not empty, CP936 throughout, at least one
//   section) and replaces the record file atomically with the record file's bytes alone, as they
//   were backed up; the safety copy, when asked for, must be written before anything is
//   downloaded; the download stops at the record file's size limit (a larger backup is no record
//   file); "XData.qbx" never outlives the restore;
// - while one runs, the main window's record-writing commands are locked; after a restore the
//   sheet is read again.
// Every failure is said: an upload that did not arrive, a download that failed (NotFound as "no
// backup", anything else as a connection failure), a file that could not be written, and a backup
// that is no record file.
#include "platform/net/Transfer.h"

#include <QByteArrayView>
#include <QString>

#include <functional>

namespace online {

class TransferTimer;

class CloudBackup {
  public:
    // What the main window lends the three commands.
    struct Host {
        platform::Transfer* 同步 = nullptr;
        TransferTimer* TimerTicks = nullptr;
        std::function<void(bool locked)> lockRecords; // the record-writing commands off and on
        std::function<void()> reloadSheet;            // after the record file was replaced
    };

    static void TongBuUP_Click(const Host& host);
    static void TongBuDOWN_Click(const Host& host);
    static void TongBuHY_Click(const Host& host);

    // True when the bytes may replace the record file: not empty, at most the INI layer's file
    // size, no NUL, CP936 throughout, and at least one section header.
    static bool isRecordFile(QByteArrayView bytes);

    // "BeiFenData.qbx" and "XData.qbx" in the program folder.
    static QString safetyCopyPath();
    static QString downloadPath();
    // "YunBeiFen.state" in the program folder: an earlier version's record of where a backup cut
    // off left its copies; the server alone says that now.
    static QString earlierReplacementRecordPath();
    // Removes the partial downloads into "XData.qbx" that a killed program left (older than a
    // minute) and an earlier version's replacement record. Run at start.
    static void removeLeftovers();

    static inline const QString kBackupFailed = QStringLiteral("数据备份失败，请稍后再试！");
    static inline const QString kConnectionFailed = QStringLiteral("连接服务器失败，请稍后再试！");
    static inline const QString kWriteFailed = QStringLiteral("数据文件写入失败，记录文件未更改！");
    static inline const QString kNotRecordFile = QStringLiteral("备份的数据文件无效，记录文件未更改！");
};

} // namespace online
