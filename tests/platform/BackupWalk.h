#pragma once
// The cloud backup's upload and download of one name (Transfer::PutDataReplacing, GetReplaced)
// against the tests' FTP server with faults injected at chosen commands, for the random walk and
// the rows of faults that broke earlier designs.
//
// BackupRig: one server for one kind of account, a fault file, and the server's moments (its look
// at the backup's folder after every command, judged by the seals on their own). A step runs in
// this process, or, where a fault stops the program, in a program of its own (ftp_replace_tool)
// killed right after the command.
//
// runWalk: two computers of one account, seeded: backups of a record file that grows by appending
// or shrinks, and restores, each with a random fault at a random command. After every step:
// - a backup said Ok left its copy whole under the name, newer than every copy before it;
// - a restore said Ok put a backed-up version in place byte for byte, none older than the last
//   backup said Ok;
// - a fault-free restore from either computer gives a version no older than the last one said Ok;
// - at every moment the server looked, the newest whole copy was no older than the one before (so
//   a whole copy lay there from the first whole one on), and one generation named one version;
// - nothing but ".part" and ".old" lies beside the name, and after a backup said Ok on an account
//   that may delete, at most one of them.
#include "platform/net/Transfer.h"

#include "support/LocalServers.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <optional>

namespace backupwalk {

using Fault = testsupport::LocalServer::FtpFault;
using FaultKind = testsupport::LocalServer::FtpFaultKind;

struct Account {
    const char* what;
    QString perm; // pyftpdlib's letters
    bool noRenameOver;
    bool mayDelete;
};
// Every right; no rename over a file; no rename; no delete (nor rename over a file).
extern const Account kAccounts[4];

// A record file of one section and so many lines, each of the tag.
QByteArray records(char tag, int lines);
// The copy of the payload another computer sealed.
QByteArray sealed(const QByteArray& payload, qint64 generation);

// The backup's name, from the login folder, and its file name.
extern const QString kName;
extern const QString kFileName;

class BackupRig {
  public:
    BackupRig(const Account& account, std::chrono::milliseconds timeout);
    ~BackupRig();
    // Empty when the server came up; else why not.
    const QString& error() const { return error_; }

    struct Run {
        enum class Ended { Ok, NotFound, Failed, Stopped } ended = Ended::Failed;
        platform::FtpOutcome outcome; // in this process only
        QByteArray restored;          // a restore's bytes, when Ok
    };
    // One backup or restore with the faults on; the faults are off again afterwards. A run whose
    // fault is Stopped or CutStopped goes in a program of its own, killed once the server stopped.
    Run backup(const QByteArray& payload, const QList<Fault>& faults = {});
    Run restore(const QList<Fault>& faults = {});

    // The server's disk.
    QString remote(const QString& suffix = {}) const;
    std::optional<QByteArray> onDisk(const QString& suffix = {}) const;
    void lay(const QString& suffix, const std::optional<QByteArray>& bytes) const;
    QStringList beside() const; // the suffixes of the files beside the name
    // The record file's bytes of a sealed copy whole under the name (nullopt otherwise), and its
    // generation.
    std::optional<QByteArray> wholeUnderName(qint64* generation = nullptr) const;

    // What the server saw since the last call.
    QList<testsupport::LocalServer::FtpMoment> moments();
    QStringList fired();
    // The commands the server received in the last run.
    const QList<testsupport::LocalServer::FtpCommand>& commands() const { return commands_; }

    // The program's log lines of the last run in this process.
    const QStringList& log() const { return log_; }

    static QString describe(const Fault& f);

  private:
    Run inProcess(bool backup, const QByteArray& payload);
    Run inTool(bool backup, const QByteArray& payload);
    platform::FtpServer server() const;
    QString target() const;

    Account account_;
    std::chrono::milliseconds timeout_;
    QTemporaryDir root_, local_;
    std::unique_ptr<testsupport::LocalServer> server_;
    QString faultFile_, commandLog_;
    qint64 momentsAt_ = 0, firedAt_ = 0, commandsAt_ = 0;
    QList<testsupport::LocalServer::FtpCommand> commands_;
    QStringList log_;
    QString error_;
};

struct WalkOptions {
    quint64 seed = 1;
    int steps = 100;
    int account = 0; // into kAccounts
    std::chrono::milliseconds timeout{1000};
    bool verbose = false; // each step on stdout
};
struct WalkReport {
    QStringList failures; // each with the seed and the step
    int steps = 0, struck = 0, backupsOk = 0, restoresOk = 0, stopped = 0;
    QMap<QString, int> kinds; // the faults that struck, by kind
};
WalkReport runWalk(const WalkOptions& options);

} // namespace backupwalk
