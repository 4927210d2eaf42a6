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
// runWalk: two computers of one account (two FTP users with one home and the same rights, so the
// server tells their connections apart), each with an id of its own, seeded: backups of a record
// file that grows by appending or shrinks, and restores, each with a random fault at a random
// command. With WalkOptions::surveyFaults, also listing faults (empty, names left out, cut short,
// vsftpd's "failed to open directory"), steps in a backup folder closed to the account, and steps
// where the two computers act at once: the server holds one computer's command (chosen by the
// seed) while the other's job runs to its end or to its own hold, then releases it. After every
// step:
// - a backup said Ok had its copy whole under the name when it was told (at its last command),
//   newer than every copy before the step;
// - a restore said Ok put a backed-up version in place byte for byte, none older than the newest
//   backup said Ok;
// - a fault-free restore from either computer gives a version no older than the newest said Ok;
// - at every moment the server looked (after every command), a whole copy of the newest version
//   said Ok, or of one of the same or a higher generation, lay on the server (where none was said
//   Ok yet, of a version put, from the first one on); where one computer acts alone, the newest
//   whole copy never went; one computer never sealed two versions with one generation;
// - in a folder closed to the account a restore fails (Failed, not NotFound), so does a backup,
//   and the server's disk stays as it was;
// - nothing but ".part", ".old", the ".old-XXXXXX" strays and each computer's own temporary copy
//   (".<id>.part") lies beside the name, and after a backup said Ok on an account that may
//   delete, at most one of them (another computer's copy in flight not counted).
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

// The FTP users of the two computers.
extern const QString kUsers[2];

// A fault at the occurrence (0 for every one) of the command whose argument matches the pattern.
Fault fault(const char* command, const char* pattern, int occurrence, FaultKind kind);

class BackupRig {
  public:
    BackupRig(const Account& account, std::chrono::milliseconds timeout);
    ~BackupRig();
    // A rig for the rows: the account of kAccounts, a second's time-out, two fixed computer ids.
    static std::unique_ptr<BackupRig> forRows(int account);
    // Empty when the server came up; else why not.
    const QString& error() const { return error_; }

    struct Run {
        enum class Ended { Ok, NotFound, Failed, Stopped } ended = Ended::Failed;
        platform::FtpOutcome outcome; // in this process only
        QByteArray restored;          // a restore's bytes, when Ok
    };
    // One backup or restore by the computer (0 or 1) with the faults on; the faults are off again
    // afterwards. A run whose fault is Stopped or CutStopped goes in a program of its own, killed
    // once the server stopped.
    Run backup(const QByteArray& payload, const QList<Fault>& faults = {}, int computer = 0);
    Run restore(const QList<Fault>& faults = {}, int computer = 0);
    // The computers' ids (16 lowercase hex digits each), for their later runs.
    void setComputerIds(const QByteArray& first, const QByteArray& second);
    const QByteArray& computerId(int computer) const { return ids_[computer]; }
    // The next run finds the backup's folder closed to the account: no right at all there, a
    // listing refused as pyftpdlib does or answered as vsftpd does.
    void closeFolderForNextRun(bool asVsftpd) { closedNext_ = asVsftpd; }

    // Both computers' jobs at once, in this process, with the faults on (Hold among them): the
    // first starts; whenever the running one is held or has ended, the other starts or is released.
    // A held job is released early where the other takes longer than half the time-out. Each job's
    // time-out is `timeout`.
    struct Side {
        int computer = 0;
        bool backup = false;
        QByteArray payload;
    };
    struct Together {
        Run runs[2];                  // by side
        qint64 lastSeq[2] = {-1, -1}; // the number of each side's last command (QUIT aside)
        int endOrder[2] = {0, 1};     // the sides in the order their jobs ended
        QStringList events;           // what the schedule did, in words
        bool hung = false;            // a job did not end within a minute
    };
    Together together(const Side (&sides)[2], const QList<Fault>& faults, std::chrono::milliseconds timeout);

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
    // The end of the server's own log.
    QString serverLog() const { return server_ ? server_->logEnd() : QString(); }

    static QString describe(const Fault& f);

  private:
    Run run(bool backup, const QByteArray& payload, const QList<Fault>& faults, int computer);
    Run inProcess(bool backup, const QByteArray& payload, int computer);
    Run inTool(bool backup, const QByteArray& payload, int computer);
    bool setFaults(const QList<Fault>& faults);
    void readCommands();
    platform::FtpServer server(int computer) const;
    QString target(int computer) const;

    Account account_;
    std::chrono::milliseconds timeout_;
    QTemporaryDir root_, local_;
    std::unique_ptr<testsupport::LocalServer> server_;
    QString faultFile_, commandLog_;
    qint64 momentsAt_ = 0, firedAt_ = 0, commandsAt_ = 0, heldAt_ = 0;
    QByteArray ids_[2];
    std::optional<bool> closedNext_;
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
    // Listing faults, a folder closed to the account and steps where both computers act at once.
    bool surveyFaults = false;
};
struct WalkReport {
    QStringList failures; // each with the seed and the step
    int steps = 0, struck = 0, backupsOk = 0, restoresOk = 0, stopped = 0;
    int together = 0, held = 0, closed = 0; // steps of both at once, holds that struck, closed-folder steps
    QMap<QString, int> kinds;               // the faults that struck, by kind
};
WalkReport runWalk(const WalkOptions& options);

} // namespace backupwalk
