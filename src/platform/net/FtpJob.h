#pragma once
// The inside of one FTP transfer: what its worker thread runs, shared by the plain transfers
// (FtpTransfer.cpp), the cloud backup's upload and download (FtpReplacing.cpp) and the account
// file's upload (FtpRegistering.cpp), whose steps are in FtpSteps.cpp. Not for use outside the
// transfer layer.
#include "platform/net/FtpReplies.h"
#include "platform/net/Transfer.h"

#include <QElapsedTimer>

#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace platform {

// What a cancel leaves a step of the transfer.
enum class Bound {
    Cancellable, // ends at once
    Committed,   // the backup's new copy lies whole on the server: the step goes on, so that the
                 // name takes it, within the request time-out counted from the cancel, shared by
                 // every such step
    Restoring,   // a clean-up after a failure or a cancel (what the job itself left cut): within a
                 // time-out of its own, counted from the first such step after the cancel
};

// What the server has shown of a remote file: its size (told by SIZE, or counted by reading it
// where the server tells none), that there is none, or nothing (no answer).
struct RemoteSize {
    enum class Kind { Size, Absent, Unknown } kind = Kind::Unknown;
    qint64 bytes = -1;
    bool is(qint64 n) const { return kind == Kind::Size && bytes == n; }
    bool present() const { return kind == Kind::Size; }
    bool absent() const { return kind == Kind::Absent; }
    bool known() const { return kind != Kind::Unknown; }
};

// What the server holds under a name, read whole: the bytes, no file, or nothing known.
struct Held {
    enum class Kind { File, Absent, Unknown } kind = Kind::Unknown;
    QByteArray bytes;
    bool present() const { return kind == Kind::File; }
    bool absent() const { return kind == Kind::Absent; }
    bool holds(const QByteArray& b) const { return present() && bytes == b; }
};

// The reply to one command of a step: its code and line, 0 and "" when none came.
struct FtpReply {
    CURLcode rc = CURLE_OK; // the step's
    int code = 0;
    QByteArray line;
    bool done() const { return code >= 200 && code < 300; }
    bool refused() const { return code >= 400; }
    // No reply: the command may have been carried out or not.
    bool unknown() const { return code == 0; }
};

// What a download into memory came to: the step's code and the bytes that arrived.
struct Fetched {
    CURLcode rc = CURLE_OK;
    QByteArray body;
    bool tooLarge = false; // more than its limit
};

struct Transfer::Job {
    // Set on the window thread before the worker starts, read-only afterwards.
    Kind kind = Kind::GetFile;
    QByteArray url;
    QByteArray user;
    QByteArray password;
    QString localPath;
    QByteArray upload;              // PutData and the uploads below
    std::optional<QByteArray> over; // PutDataWhole: the cut of its own an upload may store over
    qint64 maxBytes = -1;           // GetFile: the largest download, -1 for none
    std::chrono::milliseconds timeout{};
    bool localRefused = false; // the test hook refuses the download's target
    mode_t newFileMode = 0644;
    QString serverName; // "host:port" for error texts
    bool utf8Names = false;
    // The uploads that leave a whole file and GetReplaced: the paths from the login folder (the
    // commands name them so, the connection never leaves that folder) and the address of the login
    // folder.
    QByteArray siteUrl; // "ftp://host:port"
    QByteArray partPath, finalPath;
    // This computer's id (SealedCopy::isComputerId) and its own temporary name beside the name,
    // finalPath + "." + id + ".part", where no other computer stores.
    QByteArray computerId, ownPath;

    // Shared between the threads.
    CURLM* multi = nullptr;
    std::atomic<bool> cancelled{false};
    std::thread thread;
    // The sockets of the transfer's own connections: libcurl waits on its control connection
    // without looking at the multi handle (for the reply after an upload, up to the time-out), and
    // a cancel shuts them to wake it. A socket is closed under the lock, so its number cannot be
    // another's when it is shut.
    std::mutex socketsMutex;
    std::vector<curl_socket_t> sockets;
    bool socketsShut = false;
    // While the backup's new copy lies whole on the server, a cancel lets the steps end.
    std::atomic<bool> committing{false};
    // The Transfer to tell of the end, null once it let the job go on without it (a cancel while
    // committing); guarded by ownerMutex, which the end is posted under.
    std::mutex ownerMutex;
    Transfer* owner = nullptr;
    // Set when run() has returned, for a wait on a job that was let go.
    std::mutex endMutex;
    std::condition_variable endSignal;
    bool ended = false;

    // Written by the worker only, read after it has ended.
    FtpOutcome outcome;

    // Worker state.
    QElapsedTimer clock;                              // from the start of run()
    std::atomic<Bound> stepBound{Bound::Cancellable}; // the running step's
    CURL* handle = nullptr;    // the one handle of the transfer: its connection is reused step by step
    bool inFileFolder = false; // the last step's connection went into its file's folder (CWD)
    // A TYPE the server refused on the connection: libcurl counts the type as set once it has asked
    // for it, and would send and read the next file in the mode the server kept (in ASCII a copy's
    // CR LF turns into LF on the disk, and back again when it is read the same way).
    bool askedType = false, typeRefused = false;
    char details[CURL_ERROR_SIZE] = {};
    int fd = -1;
    QByteArray tempPath;
    qint64 written = 0;
    const QByteArray* source = &upload; // what an upload from memory sends
    qsizetype uploadAt = 0;
    QByteArray received;      // a download into memory
    qint64 receiveLimit = -1; // its largest size
    bool overflow = false;
    bool localError = false;
    bool notWhole = false;     // GetReplaced: copies on the server, none whole (TransferFailure::NotWhole)
    bool nameTaken = false;    // PutDataWhole: the name holds another file (TransferFailure::Taken)
    qint64 sizeTold = -1;      // a download: the size the server told before it (SIZE), -1 for none
    bool sizesTold = false;    // a SIZE has been answered with a size: a 550 to one means no file
    FtpReplies replies;        // the step's commands as sent and the reply to each (libcurl's own among them)
    QByteArray lastReply;      // the server's last reply line, for the log
    QByteArray failingReply;   // the reply line of the step that decided the outcome
    long decidingReply = 0;    // and its code
    QByteArray decidingDetails;   // and libcurl's words (or ours) on it
    bool decided = false;         // a step has set them (else: the last step's)
    QElapsedTimer sinceCancel;    // from the moment the worker saw the cancel
    QElapsedTimer sinceRestoring; // from the first restoring step after the cancel

    ~Job() {
        if (multi)
            curl_multi_cleanup(multi);
    }

    void run();
    CURLcode runPlain(curl_off_t uploadSize);
    void setCommonOptions(CURL* c);
    CURLcode perform(CURL* c, Bound bound);
    bool enterCommit();
    void leaveCommit();
    void shutSockets();
    void finish(CURLcode rc, long reply);
    QString replyText(long reply) const;
    void fail(TransferFailure failure, const QString& why);
    long lastCode() const;
    // The step's outcome decides the transfer's: its reply is the one the error names.
    CURLcode decide(CURLcode rc) {
        decidingReply = lastCode();
        failingReply = lastReply;
        decidingDetails = QByteArray(details);
        decided = true;
        return rc;
    }

    // The steps of the uploads that leave a whole file (FtpReplacing.cpp). Each runs on the job's
    // handle, so the connection of the step before is reused; Connection::Fresh asks for a new one
    // (after a step whose connection may be broken or silent). Each command is sent with "*", so a refusal
    // keeps the connection, and is read from its reply.
    enum class Connection { Reused, Fresh };
    // The step's code and the commands as sent with the reply to each.
    struct Asked {
        CURLcode rc = CURLE_OK;
        FtpReplies replies;
    };
    Asked commands(const QList<QByteArray>& list, Bound bound, Connection connection = Connection::Reused,
                   std::chrono::milliseconds limit = {});
    // SIZE in binary mode: the size the server tells, -1 for none (the exchange in *asked).
    qint64 sizeOf(const QByteArray& path, Bound bound, Connection connection = Connection::Reused,
                  std::chrono::milliseconds limit = {}, Asked* asked = nullptr);
    FtpReply command(const QByteArray& command, Bound bound, Connection connection = Connection::Reused,
                     std::chrono::milliseconds limit = {});
    // SIZE; where the server tells none (or tells a 550 before it has told any size), the file is
    // read to count its bytes.
    RemoteSize remoteSize(const QByteArray& path, Bound bound, Connection connection = Connection::Reused,
                          std::chrono::milliseconds limit = {});
    struct Renamed {
        FtpReply from, to; // the replies to RNFR and RNTO
    };
    Renamed rename(const QByteArray& from, const QByteArray& to, Bound bound,
                   Connection connection = Connection::Reused);
    CURLcode store(const QByteArray& path, const QByteArray& bytes, Bound bound,
                   Connection connection = Connection::Reused);
    Fetched fetch(const QByteArray& path, qint64 limit, Bound bound, Connection connection = Connection::Reused,
                  std::chrono::milliseconds timeLimit = {});
    // The file under the path, read whole into memory (at most kMaxDataBytes, more counts as a
    // file that is no account file); a 550 to RETR is no file unless SIZE tells a size.
    Held held(const QByteArray& path, Bound bound, Connection connection = Connection::Reused,
              std::chrono::milliseconds limit = {});
    bool removeLeft(const QByteArray& path, Bound bound, std::chrono::milliseconds limit);
    void saySize(qint64 held, qint64 size); // why a file that arrived short failed
    void prepareStep(bool fresh, std::chrono::milliseconds limit, bool enterFolder = false);
    bool reopenForCleanup();
    // The limit of a clean-up step; after a cancel before the old file was touched, a second of
    // its own (and *bound Restoring, so the cancel does not end it at once).
    std::chrono::milliseconds cleanupLimit(Bound* bound);
    CURLcode putWhole(); // see PutDataWhole (FtpRegistering.cpp)
    CURLcode putBeside(bool* mayRename);
    CURLcode putOnName();
    CURLcode replace();     // see PutDataReplacing (FtpReplacing.cpp)
    CURLcode getReplaced(); // see GetReplaced
    QByteArray urlOf(const QByteArray& path) const;

    static size_t toFile(char* data, size_t size, size_t count, void* user);
    static size_t toMemory(char* data, size_t size, size_t count, void* user);
    static size_t fromFile(char* data, size_t size, size_t count, void* user);
    static size_t fromMemory(char* data, size_t size, size_t count, void* user);
    static int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    static size_t serverReply(char* data, size_t size, size_t count, void* user);
    static int wireLine(CURL*, curl_infotype type, char* data, size_t size, void* user);
    static curl_socket_t openSocket(void* user, curlsocktype purpose, curl_sockaddr* address);
    static int closeSocket(void* user, curl_socket_t fd);
};

// A failure after which the command may still have been carried out: its reply never came.
inline bool outcomeUnknown(CURLcode rc) {
    switch (rc) {
    case CURLE_OK:
    case CURLE_QUOTE_ERROR:          // the server answered: refused
    case CURLE_UPLOAD_FAILED:        // STOR refused
    case CURLE_COULDNT_RESOLVE_HOST: // nothing was sent
    case CURLE_COULDNT_CONNECT:
    case CURLE_LOGIN_DENIED:
    case CURLE_FTP_WEIRD_PASS_REPLY:
    case CURLE_REMOTE_ACCESS_DENIED:
        return false;
    default:
        return true;
    }
}

// Seconds for the options that take whole seconds, never 0 (0 would switch the check off).
inline long wholeSeconds(std::chrono::milliseconds ms) {
    return long(std::max<qint64>(1, (ms.count() + 999) / 1000));
}

} // namespace platform
