#pragma once
// Local peers for tests that speak HTTP or FTP: real servers on 127.0.0.1 only, at ports the system
// chooses, each stopped by its process id when the test drops it. Every wait is bounded.
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <utility>
#include <vector>

namespace testsupport {

class LocalServer {
  public:
    // Python's http.server serving the folder. A file "<name>.content-type" beside a file gives
    // that file's Content-Type (its text). Null when it did not come up (why in *error).
    static std::unique_ptr<LocalServer> startHttp(const QString& folder, QString* error = nullptr);

    // Unsets the proxy variables libcurl would send FTP through: the servers are on 127.0.0.1.
    static void ignoreProxies();

    // An FTP server (Debian's pyftpdlib, run by /usr/bin/python3) with one user whose home is root,
    // allowed to list, read, write and delete there. File names on the wire are GBK, as the
    // program sends them. Null when it did not come up (why in *error).
    static std::unique_ptr<LocalServer> startFtp(const QString& root, const QString& user,
                                                 const QString& password, QString* error = nullptr);

    // An FTP server with several users and a data channel that can be slowed down or broken off.
    struct FtpUser {
        FtpUser(QString name, QString password, bool readOnly = false, QString perm = {},
                QList<std::pair<QString, QString>> folderPerms = {})
            : name(std::move(name)), password(std::move(password)), readOnly(readOnly), perm(std::move(perm)),
              folderPerms(std::move(folderPerms)) {}
        QString name;
        QString password;
        bool readOnly = false; // may list and read, not write, rename or delete
        // pyftpdlib's rights ("elradfmwMT"), when set, instead of those readOnly gives: e enter a
        // folder, l list (and SIZE), r read, a append, d delete, f rename, m make folders, w write.
        QString perm;
        // Other rights for the files of a folder (relative to the root; the folder must exist
        // before the server starts) and for entering it.
        QList<std::pair<QString, QString>> folderPerms;
    };
    // Faults the server injects into what the program asks of it. "On the name" is a file that is
    // no upload's temporary name (".part"); a count says how often (-1: every time).
    struct FtpFaults {
        qint64 cutStoreOnName = -1; // such a STOR keeps this many bytes and is answered 426
        int cutStoreOnNameTimes = -1;
        int shortStoreOnName = 0;          // such a STOR keeps half the bytes and is answered 226
        int shortStorePart = 0;            // so does a STOR onto a temporary name
        int dropAfterStoreOnName = 0;      // such a STOR is stored whole, then the connection drops
                                           // without the reply
        QString dropAfterRenameTo;         // a rename onto a name ending so is made, then the
                                           // connection drops without the reply (once)
        QString silentAfterRenameTo;       // a rename onto a free name ending so is made, then that
                                           // connection, open still, answers nothing more (once)
        int refuseRenameBack = 0;          // a rename of "<name>.old…" back onto "<name>" is refused
        int loginDelayMs = 0;              // every login waits so long (the whole server with it)
        int renameDelayMs = 0;             // every RNTO waits so long before it is carried out
        QString exitAfterRenameTo;         // a rename onto a name ending so is made, then the server
                                           // is gone for good
        qint64 exitDuringStoreOnName = -1; // such a STOR keeps this many bytes, then the server is
                                           // gone for good
        QStringList arguments() const;
    };
    struct FtpOptions {
        QList<FtpUser> users;
        int bytesPerSecond = 0; // each data connection, both ways; 0: as fast as it goes
        qint64 cutAfter = -1;   // a data connection is closed after this many bytes (426); -1: never
        bool utf8Names = false; // names on the wire are UTF-8 instead of GBK
        bool noRenameOver =
            false;           // a rename onto an existing file is refused (550), as servers on Windows do
        bool noSize = false; // SIZE is not answered (502): a download's size is known only at its end
        // After each DELE or RNTO that changed a name, the server answers nothing for so long.
        int slowAfterChangeMs = 0;
        FtpFaults faults;
        // A file of injected faults (see setFtpFaults) read again before each command, so one
        // server serves many runs; empty: none. Each fault that strikes is appended to
        // <faultFile>.fired as "COMMAND\tfile name\tkind\tuser\n".
        QString faultFile;
        // With a fault file: a file whose folder the server looks at after every command, every
        // end of a data connection and every fault, judging each file there by its seal on its
        // own; each time that changed, one JSON line is appended to <faultFile>.moments (see
        // readMoments).
        QString watch;
        // Every command the server carries out is appended here as
        // "COMMAND\targument\tuser\tnumber\n" (the argument as decoded, the password hidden; the
        // number counts the commands the server carried out, in their order); empty: no log.
        QString commandLog;
    };
    // A fault the server injects at a chosen command.
    enum class FtpFaultKind {
        Refused450,   // "450 File busy.", not carried out
        Bare550,      // "550 " alone, not carried out
        MultiLine550, // "550-Refused:", " 200 MB quota exceeded", " 226", "550 Refused.", not
                      // carried out
        Dropped,      // carried out, then the reply lost and the control connection closed
        Cut,          // a STOR keeps its first 1000 bytes, a RETR sends its first 1000; then both
                      // connections close, no reply
        CutDown,      // as Cut, then the network is down: every connection is closed at once,
                      // before its greeting, until the fault file changes
        Early226,     // a STOR keeps the first 1000 bytes of what came (at most half), a RETR
                      // sends its first 1000 and ends its data connection; both answered "226"
        Silent,       // not carried out, no reply, the connection stays open and answers no more
        SilentAfter,  // carried out, then as Silent
        Size550,      // "550 Could not get file size." (a SIZE to an account that may not list)
        Size502,      // "502 Command not implemented."
        Stopped,      // carried out and answered; then <faultFile>.stopped appears and no
                      // connection is answered until the fault file changes
        CutStopped,   // a STOR or RETR cut as by Cut, then as Stopped (the program killed mid-way)
        // A listing (NLST, LIST, MLSD) answered "226" as complete, with:
        ListEmpty,  // no names
        ListOmit,   // the names that match FtpFault::names left out
        ListCut,    // the first half of its bytes (its data connection ends early)
        ListFailed, // no names, and "226 Transfer done (but failed to open directory)." (vsftpd's
                    // answer for a folder it cannot open)
        // Neither carried out nor answered (the others are served meanwhile) until released
        // (releaseHeld) or the fault file changes; then carried out as if it had just come. Each
        // hold is appended to <faultFile>.held (see readHeld).
        Hold,
    };
    struct FtpFault {
        QString command;     // "STOR", "RNTO", ...
        QString namePattern; // the argument's file name matches it (wildcards as in a shell)
        int occurrence = 1;  // the n-th such command since the faults were set; 0: every one
        FtpFaultKind kind = FtpFaultKind::Refused450;
        QString user = {};  // only this user's commands (their connections); empty: anyone's
        QString names = {}; // ListOmit: the names left out (wildcards); empty: every name
    };
    // Rights every user has in a folder (relative to the root; it must exist) while the faults are
    // on, instead of their own (pyftpdlib's letters, see FtpUser::perm; "" none at all).
    struct FolderRights {
        QString folder;
        QString perm;
        // A listing there that the rights do not allow is answered as vsftpd answers one of a folder
        // it cannot open: no names, "226 Transfer done (but failed to open directory)."; else
        // pyftpdlib's "550 Not enough privileges."
        bool asVsftpd = false;
    };
    // Sets the faults of a running server that has this fault file (none: all off); each call
    // starts the counts of occurrences anew and releases what is held.
    static bool setFtpFaults(const QString& faultFile, const QList<FtpFault>& faults,
                             const QList<FolderRights>& folders = {});
    static QString faultKindName(FtpFaultKind kind);
    // The holds that struck, from <faultFile>.held, from its byte *from on (moved past them): each
    // as "user COMMAND file name".
    static QStringList readHeld(const QString& faultFile, qint64* from);
    // Lets the server carry out the command it holds for the user (false when the release could
    // not be written). A release no hold took is taken by the user's next one.
    static bool releaseHeld(const QString& faultFile, const QString& user);
    struct FtpCommand {
        QString command;
        QString argument;
        QString user;    // as logged in (USER: its argument); empty before
        qint64 seq = -1; // its number among the commands carried out
    };
    // The commands a command log holds, from its byte `from` on.
    static QList<FtpCommand> readCommandLog(const QString& path, qint64 from = 0);
    // One look of the server at the watched file's folder (FtpOptions::watch).
    struct FtpMoment {
        struct File {
            enum class Kind { Whole, Cut, Unsealed } kind = Kind::Unsealed;
            qint64 generation = -1; // Whole and Cut: the seal's
            QByteArray sha256;      // Whole: of the record file's bytes; Unsealed: of the file (hex)
        };
        QString at;      // what it followed: "RNTO <file name>", "STOR", "cut", ...
        qint64 seq = -1; // the number of the last command carried out by then
        // By what follows the watched name ("" the name itself, ".part", ...); a file whose name
        // does not begin with it as "?" and its name.
        QList<std::pair<QString, File>> files;
    };
    // The moments of <faultFile>.moments from its byte *from on; *from is moved past them.
    static QList<FtpMoment> readMoments(const QString& faultFile, qint64* from);
    // The faults that struck, from <faultFile>.fired, from its byte *from on (moved past them).
    static QStringList readFired(const QString& faultFile, qint64* from);
    static std::unique_ptr<LocalServer> startFtp(const QString& root, const FtpOptions& options,
                                                 QString* error = nullptr);

    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    quint16 port() const { return port_; }
    qint64 pid() const { return pid_; }
    // "http://127.0.0.1:<port>" or "ftp://127.0.0.1:<port>", without a final slash.
    QString baseUrl() const;
    // The last two thousand characters the server wrote to its stderr (its log, its errors).
    QString logEnd() const;
    // Ends the server: SIGTERM to its process id, then SIGKILL when it has not ended within 3 s.
    // A server that had already ended has its stderr written to this process's stderr.
    // Safe to call twice; the port is closed afterwards.
    void stop();

  private:
    LocalServer(QString scheme, qint64 pid, quint16 port, int outFd, QString logPath)
        : scheme_(std::move(scheme)), pid_(pid), port_(port), outFd_(outFd), logPath_(std::move(logPath)) {}
    static std::unique_ptr<LocalServer> start(const QString& scheme, const QStringList& arguments,
                                              QString* error);

    QString scheme_;
    qint64 pid_ = 0;
    quint16 port_ = 0;
    int outFd_ = -1;  // read end of the server's stdout, held open while it runs
    QString logPath_; // the server's stderr, removed when it is stopped
};

// A port on 127.0.0.1 that completes TCP connections (the kernel's backlog does that) but never
// reads or answers: a peer that hangs. Closed when dropped.
class SilentPort {
  public:
    SilentPort();
    ~SilentPort();
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;
    bool ok() const { return fd_ >= 0; }
    quint16 port() const { return port_; }

  private:
    int fd_ = -1;
    quint16 port_ = 0;
};

// A port on 127.0.0.1 where nothing listens at the moment (a server that is gone).
quint16 closedPort();

// The exit status of a forked child that ended by exit within the time (WEXITSTATUS); -1 when it
// ended otherwise, and -2 when it was still running (it is killed then).
int waitForChildExit(qint64 pid, std::chrono::milliseconds timeout = std::chrono::seconds(30));

// How long a forked child takes to end after a moment it chooses (the user's 退出, say): made before
// the fork; the child calls tell() at that moment, the parent wait().
class EndTimer {
  public:
    EndTimer();
    ~EndTimer();
    EndTimer(const EndTimer&) = delete;
    EndTimer& operator=(const EndTimer&) = delete;
    bool ok() const { return fds_[0] >= 0; }

    // In the child: the moment is now (the child exits with 4 when it cannot say so). Told again,
    // a later moment is marked (the windows gone, say).
    void tell();

    struct Result {
        bool told = false;                                      // the child came to its moment in time
        int status = -2;                                        // waitForChildExit's status
        std::chrono::steady_clock::duration took{};             // from the moment to the child's end
        std::vector<std::chrono::steady_clock::duration> marks; // from the moment to each later one
    };
    // In the parent: waits for the moment, up to `tellWait`, then for the child's end, up to `endWait`
    // (a child still running then is killed).
    Result wait(qint64 pid, std::chrono::milliseconds tellWait, std::chrono::milliseconds endWait);

  private:
    int fds_[2] = {-1, -1};
};

} // namespace testsupport
