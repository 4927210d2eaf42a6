#pragma once
// Stand-in for the Internet Transfer control: one Transfer per window that reads or sends files.
//
// HTTP reads (OpenURL) are synchronous and bounded by the request time-out.
//
// FTP transfers run asynchronously: Execute starts one GET or PUT on a worker thread of its own and
// returns at once; the end is handed back to the window thread, where StillExecuting turns false
// and finished() is emitted. RunTransfer waits for it while the program keeps handling its events
// (menus open, other windows work, everything repaints).
//
//     platform::Transfer inet;                      // owned by the window
//     platform::FtpOutcome r = platform::RunTransfer(inet, server, u"GET Data/a.txt /home/foreman/a.txt"_s);
//     if (r.result == platform::TransferResult::Ok) ...
//
// Rules every FTP transfer keeps:
// - User and password go to libcurl as options only: never into an address, a log line or a
//   message. Error texts name host and port, never credentials.
// - Only the ftp protocol is spoken. Every remote path segment is percent-encoded from its bytes
//   (CP936 by default, UTF-8 when the server says so), so "#", "%", ";" or "?" in a name cannot
//   change the request; "." and ".." segments and control characters are refused.
// - A download is written to a temporary file beside its target ("." + its name + ".part-" + six
//   letters or digits) and renamed onto it only when it arrived whole: on any failure no target
//   appears, an existing one is untouched and the temporary file is removed. A download may be
//   bounded: it stops at its limit, and nothing beyond the limit is written.
// - A second Execute while one runs is refused and disturbs nothing. Destroying the Transfer (its
//   window closes, the program ends), Cancel or the explicit end of the program ends a running
//   transfer wherever libcurl is: its wait is woken and its connections are reset, also while libcurl
//   waits for the server's reply after an upload, so the server keeps no broken-off upload for a
//   whole one; a name lookup still running is left behind, never waited for. The call returns within
//   about a second at most (an upload that broke off spends that on removing what it left): a
//   backup whose new copy lies whole on the server is let go to end on its own (PutDataReplacing). A partial download is removed; no result reaches anyone afterwards.
#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

// How a transfer ended. Only Ok means that the reply or file arrived whole. An FTP NotFound is the
// server's 550 to RETR when the SIZE before it told no size either (the file is not there); a
// refused SIZE alone says nothing, the RETR is sent all the same. A RETR refused for a file whose
// size it told, and a folder it does not let the user enter, are Failed / Refused: servers answer
// 550 alike for a missing file and one they may not read.
enum class TransferResult { Ok, NotFound, Failed };

// Why a transfer failed (None for Ok and NotFound).
enum class TransferFailure {
    None,
    Connection,   // no connection to the server (refused, unreachable, no address set)
    LoginRefused, // the server refused the user or the password
    TimedOut,     // no connection, no reply or no data progress within the time-out
    CutShort,     // the connection broke off before the file was whole
    Refused,      // the server refused the command (no right to write, ...)
    LocalFile,    // the local file could not be read or written
    TooLarge,     // a download was larger than its limit
    Cancelled,    // Cancel, or the Transfer went away
    NotWhole,     // GetReplaced: copies of the backup on the server, none of them whole
    Taken,        // PutDataWhole: the name holds another file, left as it is
};

struct UrlReply {
    TransferResult result = TransferResult::Failed;
    QByteArray body;     // the reply's bytes; empty unless Ok (an empty Ok reply is an empty file)
    QString text;        // the body as text (decodeReplyBody); empty unless Ok
    QString error;       // why it failed, for the log (no address, so no user or password in it)
    QString address;     // the address read, as the log names it (addressForLog)
    long status = 0;     // the HTTP status of the last reply; 0 when none came
    QString contentType; // its Content-Type; empty when it named none
};

// An FTP server as the settings describe it.
struct FtpServer {
    QString host; // a host name or dotted IPv4 address, nothing else
    quint16 port = 21;
    QString user;
    QString password;
    QString baseFolder = QStringLiteral("/"); // remote paths are relative to it, e.g. "/Tolvik/"
    bool utf8Names = false;                   // names go as CP936 bytes unless this is set
};

// What one FTP transfer came to.
struct FtpOutcome {
    TransferResult result = TransferResult::Failed;
    TransferFailure failure = TransferFailure::None;
    QString error;        // why it failed, for the log: host and port, never user or password
    QByteArray data;      // a download into memory (GetData): the bytes, when Ok
    qint64 elapsedMs = 0; // from Execute to the end
    // From Execute to the end of the file's own transfer, without the steps that put it in place or
    // clean up after it (what the signal indicator shows).
    qint64 transferMs = -1;
    // PutDataWhole that failed: part of the bytes may stay under the name (a cut the server would not
    // let go), which only the same bytes' uploader may store over.
    bool cutLeft = false;
};

class Transfer : public QObject {
    Q_OBJECT
  public:
    static constexpr std::chrono::milliseconds kDefaultRequestTimeout{60'000};
    // The largest reply OpenURL accepts; the update host's texts are a few kilobytes.
    static constexpr qsizetype kMaxReplyBytes = 1024 * 1024;
    // The largest download into memory (GetData); account files are a few dozen bytes.
    static constexpr qsizetype kMaxDataBytes = 1024 * 1024;

    explicit Transfer(QObject* parent = nullptr);
    ~Transfer() override; // cancels a running transfer and waits for its thread

    // The request time-out: for HTTP the whole read; for FTP the connect, each server reply, and
    // how long a data connection may go without progress.
    std::chrono::milliseconds requestTimeout() const { return requestTimeout_; }
    void setRequestTimeout(std::chrono::milliseconds timeout) { requestTimeout_ = timeout; }

    // Reads one absolute http or https address whole. Blocks until the reply has arrived or the
    // request has failed, at most the request time-out in all (connect, redirects, body).
    // Ok: a 2xx reply of at most kMaxReplyBytes. NotFound: 404 or 410. Failed: any other status, no
    // connection, the time-out, a larger reply, or an address that is not http(s). A failure is
    // logged with the address (addressForLog), and the status when one came. With `stop`, the
    // read is broken off (Failed) within a tenth of a second of *stop turning true, from another
    // thread, wherever it is (a name lookup still running is left behind).
    UrlReply OpenURL(const QString& url, const std::atomic<bool>* stop = nullptr) const;

    // Starts "GET remote local" (download) or "PUT local remote" (upload) on the server. The
    // remote path is the first word after GET and the last after PUT, so a local path may hold
    // spaces and a remote path may not (use Get / Put for those). False, with nothing started and
    // the running transfer undisturbed, when one is still running or the command is malformed
    // (why in lastRefusal()).
    bool Execute(const FtpServer& server, const QString& command);
    // Get with maxBytes >= 0 stops a download larger than maxBytes as Failed / TooLarge.
    bool Get(const FtpServer& server, const QString& remotePath, const QString& localPath,
             qint64 maxBytes = -1);
    bool Put(const FtpServer& server, const QString& localPath, const QString& remotePath);
    // A download into memory (at most kMaxDataBytes, into outcome().data) and an upload from
    // memory: no local file at all.
    bool GetData(const FtpServer& server, const QString& remotePath);
    bool PutData(const FtpServer& server, const QByteArray& bytes, const QString& remotePath);
    // The cloud backup's upload: the bytes go up sealed (SealedCopy: their length, SHA-256, this
    // computer's id and a generation one higher than any sealed copy of remotePath read on the
    // server), and Ok only once remotePath has been read back holding that sealed copy whole after
    // the job's last step (a rename's reply is no proof). What holds, whatever breaks on the way (a
    // refusal, a reply lost, a transfer cut, a listing that leaves files out, the program killed,
    // another computer's backup at the same time): nothing whole is deleted, stored over or
    // renamed over until a whole copy of the same or a higher generation lies elsewhere and the
    // server has shown it whole (read back and matched to its seal, or, for the copy this job has
    // just stored, a size it told equal to its length). So the server always keeps the newest whole
    // copy it held, or one of the same or a higher generation.
    // - The job first surveys every place a copy may lie, reading each whatever a listing says:
    //   remotePath, remotePath + ".part" and remotePath + ".old" (where earlier versions put copies),
    //   this computer's own temporary name remotePath + "." + id + ".part", and what a listing or a
    //   copy's seal adds (other computers' temporary names, the ".old-" strays of an earlier
    //   version). What looks absent or cut is read a second time, on a fresh connection, before it
    //   counts.
    // - The new copy is stored under this computer's own temporary name, then takes the name: by a
    //   rename over it; where renames over a file are refused, by renaming what the name holds
    //   aside first; where the account renames nothing, by a store onto the name once a look just
    //   before has shown the whole new copy beside it. Where a step's reply never came, or its
    //   outcome is not what the survey explains (a refusal, no file where this job just stored one),
    //   the server is surveyed again on a fresh connection before anything else is destroyed; a
    //   right is taken for missing only when the same step is refused again after that survey.
    // - Once the name holds the new copy, what lies beside it, older or not whole, is deleted
    //   where the account may delete.
    // - Nothing is kept on this computer but its id: every computer does the same in the same server
    //   state. Two backups at once may both be told Ok where each copy was whole under the name when
    //   it was told; the later one stays.
    // - Once the new copy lies whole on the server, a cancel lets the steps end, within the request
    //   time-out counted from the cancel. The Transfer (and its window) need not wait for that: a
    //   job let go so runs on, and the program's end waits for it after its windows are gone.
    bool PutDataReplacing(const FtpServer& server, const QByteArray& bytes, const QString& remotePath);
    // The cloud backup's download: the record file's bytes (the seal taken off; exactly as many as
    // the seal says) of the newest whole copy of remotePath, wherever it lies (the places above;
    // the highest generation, the name on a tie), judged by its seal once it has arrived, so a
    // transfer cut short is caught whatever the server replied. An unsealed file under the name (of
    // an earlier version, or of the original program) counts as the oldest whole copy when it ends
    // with a line end, reads as a record file and is no strict prefix of an unsealed ".part" beside
    // it (where ".part" read shorter than it and began it, only when the server tells that size of
    // ".part"); unsealed files beside the name are never read as the backup. NotFound: no file at
    // any place, in a folder the account may enter; Failed / NotWhole: files, none whole; Failed /
    // TooLarge: the newest whole copy is larger than maxBytes; Failed: a folder the account may not
    // enter.
    bool GetReplaced(const FtpServer& server, const QString& remotePath, const QString& localPath,
                     qint64 maxBytes);
    // The account file's upload: from memory onto a name that is free, never over another file.
    // Ok once the server shows remotePath holding the bytes (read back); Failed / Taken when the
    // name holds another file, which stays as it is.
    // - Where the account may rename, the bytes go to this computer's own temporary name
    //   (remotePath + "." + id + ".part") and are renamed onto the name only while it is free
    //   (checked just before the rename); after a failure, what this upload left there is deleted
    //   where the account may delete, and nothing else. The name never holds a cut.
    // - Where it may not, they are stored onto the name itself while it is free, or while it holds
    //   exactly `over`: a strict prefix of bytes the caller itself sent there before, a cut it left
    //   (the caller keeps what it sent; see cutLeft). A cut this upload leaves is deleted where the
    //   account may; where it stays, outcome().cutLeft says so.
    // When a step's reply never comes, the server is asked on a fresh connection.
    bool PutDataWhole(const FtpServer& server, const QByteArray& bytes, const QString& remotePath,
                      const std::optional<QByteArray>& over = std::nullopt);

    // This computer's id for the later transfers (16 lowercase hex digits, see SealedCopy): it names
    // their temporary files on the server and goes into the backup's seal. Without one, each
    // transfer takes a new random id.
    void setComputerId(const QByteArray& id) { computerId_ = id; }

    // True from a successful Execute until its end has reached the window thread.
    bool StillExecuting() const { return running_; }
    // Ends the running transfer now: its outcome is Failed / Cancelled, a download leaves nothing.
    void Cancel();

    // Removes the partial downloads into localPath that a program killed mid-transfer left beside
    // it (see the top), last changed more than minAge ago (a younger one may be another running
    // instance's). Returns how many were removed.
    static int removeLeftovers(const QString& localPath,
                               std::chrono::seconds minAge = std::chrono::minutes(1));

    // The last transfer's outcome (valid once StillExecuting is false).
    const FtpOutcome& outcome() const { return outcome_; }
    // Why the last Execute was refused.
    QString lastRefusal() const { return refusal_; }

  Q_SIGNALS:
    // The transfer started by Execute has ended; outcome() holds how.
    void finished();

  private:
    struct Job;
    friend class FtpReplacement;
    enum class Kind { GetFile, PutFile, GetData, PutData, PutDataReplacing, PutDataWhole, GetReplaced };
    bool start(const FtpServer& server, Kind kind, const QString& remotePath, const QString& localPath,
               const QByteArray& bytes, qint64 maxBytes = -1,
               const std::optional<QByteArray>& over = std::nullopt);
    bool refuse(const QString& why);
    void done(const FtpOutcome& outcome);
    void stopJob();
    static std::vector<std::shared_ptr<Job>>& letGoJobs();
    static void finishLetGoJobs();

    std::chrono::milliseconds requestTimeout_ = kDefaultRequestTimeout;
    QByteArray computerId_;
    std::shared_ptr<Job> job_;
    bool running_ = false;
    FtpOutcome outcome_;
    QString refusal_;
};

// Execute, then waits while the program keeps handling its events, until the transfer has ended.
// Returns its outcome; a refused Execute gives Failed / Refused with lastRefusal() as the error.
// When the Transfer is destroyed meanwhile, Failed / Cancelled. After an explicit end of the program
// during the wait, nothing after the wait runs.
FtpOutcome RunTransfer(Transfer& inet, const FtpServer& server, const QString& command);

// Waits for a transfer already started (by Get, Put, GetData or PutData) in the same way.
FtpOutcome WaitForTransfer(Transfer& inet);

// The failure's name for logs and tests ("connection", "login refused", ...).
QString failureText(TransferFailure failure);

} // namespace platform
