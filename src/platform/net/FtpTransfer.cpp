// The FTP side of the transfer layer: one worker thread per transfer runs libcurl's multi interface,
// so a cancel wakes it at once; the end is posted back to the Transfer on the window thread.
#include "platform/net/FtpJob.h"

#include "files/RegularFile.h"
#include "platform/ini/AtomicFile.h"
#include "platform/ini/Codepage.h"
#include "platform/net/CurlInit.h"
#include "platform/net/SealedCopy.h"
#include "platform/system/ProgramEnd.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QRandomGenerator>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace platform {

namespace {

// Every Transfer there is, so the explicit end of the program can end their transfers.
QList<Transfer*>& liveTransfers() {
    static QList<Transfer*> transfers;
    return transfers;
}

} // namespace

// The jobs let go while their old file was off its name (window thread only).
std::vector<std::shared_ptr<Transfer::Job>>& Transfer::letGoJobs() {
    static std::vector<std::shared_ptr<Job>> jobs;
    std::erase_if(jobs, [](const std::shared_ptr<Job>& job) {
        const std::lock_guard lock(job->endMutex);
        return job->ended;
    });
    return jobs;
}

// Before the process ends: the windows go first, then each job let go is waited for, at most its
// bounds after the cancel (and a margin for the connects).
void Transfer::finishLetGoJobs() {
    auto& jobs = letGoJobs();
    if (jobs.empty())
        return;
    hideWindowsForExit();
    for (const auto& job : jobs) {
        std::unique_lock lock(job->endMutex);
        const auto bound = 2 * job->timeout + std::chrono::seconds(15);
        if (!job->endSignal.wait_for(lock, bound, [&job] { return job->ended; }))
            qCWarning(lcTransfer).noquote()
                << "ftp" << job->serverName << "a replacement did not end in time";
    }
    jobs.clear();
}

namespace {

bool isHostName(const QString& host) {
    if (host.isEmpty() || host.size() > 253)
        return false;
    for (QChar c : host) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                        u == '.' || u == '-';
        if (!ok)
            return false;
    }
    return true;
}

bool isControl(char16_t u) {
    return u < 0x20 || u == 0x7F || (u >= 0x80 && u <= 0x9F);
}

// The percent-encoded path of base folder and remote path, "/"-separated, or "" when a segment
// cannot be sent: ".", "..", a control character, text the name encoding cannot hold, or no file
// name at the end.
QByteArray encodedPath(const FtpServer& server, const QString& remotePath, QString* why) {
    const QStringList segments = (server.baseFolder + u'/' + remotePath).split(u'/', Qt::SkipEmptyParts);
    if (segments.isEmpty() || remotePath.endsWith(u'/')) {
        *why = u"no remote file name"_s;
        return {};
    }
    QByteArray out;
    for (const QString& s : segments) {
        if (s == u"."_s || s == u".."_s) {
            *why = u"a remote path may not hold \".\" or \"..\""_s;
            return {};
        }
        for (QChar c : s) {
            if (isControl(c.unicode())) {
                *why = u"a remote path may not hold control characters"_s;
                return {};
            }
        }
        QByteArray bytes;
        if (server.utf8Names) {
            bytes = s.toUtf8();
        } else if (auto gbk = encodeGbk(s)) {
            bytes = *gbk;
        } else {
            *why = u"a remote name holds a character CP936 cannot hold"_s;
            return {};
        }
        out += '/';
        out += bytes.toPercentEncoding();
    }
    return out;
}

TransferFailure failureOf(CURLcode rc, long reply) {
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
        return TransferFailure::Connection;
    case CURLE_LOGIN_DENIED:
    case CURLE_FTP_WEIRD_PASS_REPLY:
        return TransferFailure::LoginRefused;
    case CURLE_OPERATION_TIMEDOUT:
        return TransferFailure::TimedOut;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
        return TransferFailure::CutShort;
    case CURLE_WRITE_ERROR:
    case CURLE_READ_ERROR:
        return TransferFailure::LocalFile;
    case CURLE_FILESIZE_EXCEEDED:
        return TransferFailure::TooLarge;
    case CURLE_ABORTED_BY_CALLBACK:
        return TransferFailure::Cancelled;
    default:
        break;
    }
    // A data connection closed early is answered by 426 (or 451) on the control connection.
    if (reply == 426 || reply == 451)
        return TransferFailure::CutShort;
    if (reply == 421)
        return TransferFailure::Connection;
    return reply >= 400 ? TransferFailure::Refused : TransferFailure::Connection;
}

// The outcome of a transfer ended by Cancel or by its Transfer going away.
FtpOutcome cancelledOutcome() {
    FtpOutcome cancelled;
    cancelled.failure = TransferFailure::Cancelled;
    cancelled.error = u"cancelled"_s;
    return cancelled;
}

} // namespace

void Transfer::Job::fail(TransferFailure failure, const QString& why) {
    outcome.result = TransferResult::Failed;
    outcome.failure = failure;
    outcome.error = u"ftp %1: %2"_s.arg(serverName, why);
}

// Called by libcurl while it transfers and at least once a second while it waits for a reply: a
// non-zero answer aborts the transfer.
int Transfer::Job::progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* job = static_cast<Job*>(user);
    return job->cancelled.load() && job->stepBound == Bound::Cancellable ? 1 : 0;
}

// Every reply line of the server (libcurl hands FTP replies to the header callback): the last one
// goes into the log of a failure.
size_t Transfer::Job::serverReply(char* data, size_t size, size_t count, void* user) {
    auto* job = static_cast<Job*>(user);
    const size_t n = size * count;
    // The goodbye of a cached connection that libcurl closes on the way belongs to no step.
    if (n >= 4 && std::memcmp(data, "221 ", 4) == 0)
        return n;
    job->lastReply = QByteArray(data, qsizetype(std::min<size_t>(n, 200))).trimmed();
    return n;
}

// What goes over the control connection, line by line: each command sent and each reply line,
// which FtpReplies matches to the commands.
int Transfer::Job::wireLine(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    auto* job = static_cast<Job*>(user);
    const QByteArrayView line(data, qsizetype(size));
    if (type == CURLINFO_HEADER_OUT) {
        job->replies.sent(line);
        job->askedType = line.startsWith("TYPE ");
    } else if (type == CURLINFO_HEADER_IN) {
        job->replies.received(line);
        const int code = FtpReplies::codeOfLine(line);
        if (job->askedType && code > 0 && line.size() > 3 && line[3] == ' ') {
            job->askedType = false;
            if (code / 100 != 2)
                job->typeRefused = true;
        }
    }
    return 0; // the data itself and libcurl's own notes are not looked at
}

curl_socket_t Transfer::Job::openSocket(void* user, curlsocktype, curl_sockaddr* address) {
    auto* job = static_cast<Job*>(user);
    const std::lock_guard lock(job->socketsMutex);
    if (job->socketsShut)
        return CURL_SOCKET_BAD; // cancelled: no new connection
    const curl_socket_t fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (fd != CURL_SOCKET_BAD)
        job->sockets.push_back(fd);
    return fd;
}

int Transfer::Job::closeSocket(void* user, curl_socket_t fd) {
    auto* job = static_cast<Job*>(user);
    const std::lock_guard lock(job->socketsMutex);
    std::erase(job->sockets, fd);
    return ::close(fd);
}

// Wakes every wait on the transfer's connections; their close then resets them, so the server
// drops what it has not read yet instead of taking a broken-off upload for a whole one.
void Transfer::Job::shutSockets() {
    const std::lock_guard lock(socketsMutex);
    if (committing.load())
        return; // the replacement ends first (see enterCommit)
    socketsShut = true;
    for (const curl_socket_t fd : sockets) {
        const linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::shutdown(fd, SHUT_RD);
    }
}

size_t Transfer::Job::toFile(char* data, size_t size, size_t count, void* user) {
    auto* job = static_cast<Job*>(user);
    const size_t n = size * count;
    if (job->maxBytes >= 0 && n > size_t(job->maxBytes - job->written)) {
        job->overflow = true;
        return 0;
    }
    job->written += qint64(n);
    size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(job->fd, data + done, n - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            job->localError = true;
            return 0;
        }
        done += size_t(w);
    }
    return n;
}

size_t Transfer::Job::toMemory(char* data, size_t size, size_t count, void* user) {
    auto* job = static_cast<Job*>(user);
    const size_t n = size * count;
    if (n > size_t(job->receiveLimit - job->received.size())) {
        job->overflow = true;
        return 0;
    }
    job->received.append(data, qsizetype(n));
    return n;
}

size_t Transfer::Job::fromFile(char* data, size_t size, size_t count, void* user) {
    auto* job = static_cast<Job*>(user);
    for (;;) {
        const ssize_t r = ::read(job->fd, data, size * count);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            job->localError = true;
            return CURL_READFUNC_ABORT;
        }
        return size_t(r);
    }
}

size_t Transfer::Job::fromMemory(char* data, size_t size, size_t count, void* user) {
    auto* job = static_cast<Job*>(user);
    const size_t n = std::min(size * count, size_t(job->source->size() - job->uploadAt));
    memcpy(data, job->source->constData() + job->uploadAt, n);
    job->uploadAt += qsizetype(n);
    return n;
}

void Transfer::Job::run() {
    clock.start();
    struct Closer {
        Job* job;
        ~Closer() {
            if (job->fd >= 0)
                ::close(job->fd);
            job->fd = -1;
            if (!job->tempPath.isEmpty())
                ::unlink(job->tempPath.constData());
            if (job->handle)
                curl_easy_cleanup(job->handle);
            job->handle = nullptr;
        }
    } closer{this};

    const QByteArray local = QFile::encodeName(localPath);
    curl_off_t uploadSize = -1;
    if (kind == Kind::GetFile || kind == Kind::GetReplaced) {
        if (localRefused) {
            fail(TransferFailure::LocalFile, u"the local file cannot be written"_s);
            return;
        }
        // The download goes beside its target, so the final rename stays on one file system.
        const qsizetype slash = local.lastIndexOf('/');
        const QByteArray folder = slash >= 0 ? local.left(slash + 1) : QByteArray();
        tempPath = folder + '.' + local.mid(slash + 1) + ".part-XXXXXX";
        fd = ::mkostemp(tempPath.data(), O_CLOEXEC);
        if (fd < 0) {
            tempPath.clear();
            fail(TransferFailure::LocalFile, u"no temporary file beside the local file"_s);
            return;
        }
        struct stat old {};
        ::fchmod(fd, ::stat(local.constData(), &old) == 0 ? (old.st_mode & 07777) : newFileMode);
    } else if (kind == Kind::PutFile) {
        // Never waits on the file: a FIFO or a device is refused like a file that cannot be read.
        fd = files::openForReading(local.constData());
        uploadSize = files::regularFileSize(fd);
        if (uploadSize < 0) {
            fail(TransferFailure::LocalFile, u"the local file cannot be read"_s);
            return;
        }
    } else if (kind == Kind::PutData) {
        uploadSize = upload.size();
    }

    handle = newCurlHandle();
    if (!handle) {
        fail(TransferFailure::Connection, u"no transfer handle"_s);
        return;
    }
    setCommonOptions(handle);
    CURLcode rc = CURLE_OK;
    switch (kind) {
    case Kind::PutDataReplacing:
        rc = replace();
        break;
    case Kind::PutDataWhole:
        rc = putWhole();
        break;
    case Kind::GetReplaced:
        rc = getReplaced();
        break;
    default:
        rc = runPlain(uploadSize);
        break;
    }
    if (!decided)
        decide(rc);
    finish(rc, decidingReply);
    if (outcome.transferMs < 0)
        outcome.transferMs = clock.elapsed();
    if (outcome.result == TransferResult::Ok && (kind == Kind::GetFile || kind == Kind::GetReplaced)) {
        // Whole: on disk first, then under its own name.
        const bool synced = ::fsync(fd) == 0;
        const bool closed = ::close(fd) == 0;
        fd = -1;
        if (!synced || !closed || ::rename(tempPath.constData(), local.constData()) != 0) {
            fail(TransferFailure::LocalFile, u"the downloaded file could not be put in place"_s);
        } else {
            tempPath.clear();
            const qsizetype slash = local.lastIndexOf('/');
            const int dir = ::open(slash > 0 ? local.left(slash).constData() : ".", O_RDONLY | O_CLOEXEC);
            if (dir >= 0) {
                ::fsync(dir);
                ::close(dir);
            }
        }
    }
    if (outcome.result == TransferResult::Ok && kind == Kind::GetData)
        outcome.data = received;
    outcome.elapsedMs = clock.elapsed();
}

// The options every step of the transfer shares: who logs in, the time-outs, the cancel, the
// sockets and the server's replies.
void Transfer::Job::setCommonOptions(CURL* c) {
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, details);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(std::max<qint64>(1, timeout.count())));
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, wholeSeconds(timeout));
    // A data connection that moves no byte for the time-out is given up.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, wholeSeconds(timeout));
    // A cancel ends the transfer wherever libcurl is (see shutSockets).
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Job::progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, &Job::openSocket);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, &Job::closeSocket);
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETDATA, this);
    // The server's replies: the size it tells before a download, and the last reply for the log.
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Job::serverReply);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, this);
    // Which reply answers which command (libcurl's debug lines carry nothing else here).
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, &Job::wireLine);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, this);
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
}

// One GET or PUT of a file or of memory.
CURLcode Transfer::Job::runPlain(curl_off_t uploadSize) {
    CURL* c = handle;
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    switch (kind) {
    case Kind::GetFile:
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Job::toFile);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
        // toFile stops the download at its limit; nothing beyond it is written.
        if (maxBytes >= 0)
            curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(maxBytes));
        break;
    case Kind::GetData:
        receiveLimit = kMaxDataBytes;
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Job::toMemory);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(kMaxDataBytes));
        break;
    default:
        curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(c, CURLOPT_READFUNCTION, kind == Kind::PutFile ? &Job::fromFile : &Job::fromMemory);
        curl_easy_setopt(c, CURLOPT_READDATA, this);
        curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, uploadSize);
        break;
    }
    const bool download = kind == Kind::GetFile || kind == Kind::GetData;
    // libcurl asks SIZE before RETR itself and takes a 550 to it for no file, though servers answer
    // so for files they hold (to an account that may not list, say): it asks none, and the download
    // asks SIZE in its place, going on whatever the answer. The RETR decides; a size told says the
    // file is there, and how many bytes make it whole.
    const QByteArray sizeCommand = "SIZE " + finalPath.mid(finalPath.lastIndexOf('/') + 1);
    curl_slist* beforeRetr = nullptr;
    if (download) {
        curl_easy_setopt(c, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
        beforeRetr = curl_slist_append(nullptr, ("*" + sizeCommand).constData());
        curl_easy_setopt(c, CURLOPT_PREQUOTE, beforeRetr);
    }
    CURLcode rc = perform(c, Bound::Cancellable);
    if (download) {
        curl_easy_setopt(c, CURLOPT_PREQUOTE, nullptr);
        curl_slist_free_all(beforeRetr);
        sizeTold = FtpReplies::sizeOfLine(replies.replyTo(sizeCommand));
        const qint64 arrived = kind == Kind::GetData ? received.size() : written;
        if (rc == CURLE_OK && sizeTold >= 0 && arrived != sizeTold) {
            std::snprintf(details, CURL_ERROR_SIZE, "%lld of the %lld bytes the server told arrived",
                          static_cast<long long>(arrived), static_cast<long long>(sizeTold));
            rc = CURLE_PARTIAL_FILE;
        }
    }
    return rc;
}

long Transfer::Job::lastCode() const {
    long reply = 0;
    if (handle)
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &reply);
    return reply;
}

// Runs one easy handle on the job's multi handle until it ends or a cancel ends it as its bound says.
CURLcode Transfer::Job::perform(CURL* c, Bound bound) {
    stepBound = bound;
    // A cancel wakes the poll (curl_multi_wakeup). The poll is short all the same: libcurl's wait
    // does not wake when a data connection of a reused control connection comes up, and a step
    // after another would stand still for the whole poll: at a tenth of a second that was most of a
    // backup's time on a near server.
    return performOnMulti(
        multi, c,
        [this, bound] {
            if (!cancelled.load())
                return false;
            if (!sinceCancel.isValid())
                sinceCancel.start();
            switch (bound) {
            case Bound::Cancellable:
                return true;
            case Bound::Committed:
                return sinceCancel.elapsed() > timeout.count();
            case Bound::Restoring:
                if (!sinceRestoring.isValid())
                    sinceRestoring.start();
                return sinceRestoring.elapsed() > timeout.count();
            }
            return true;
        },
        std::chrono::milliseconds(10));
}

// From here until leaveCommit, a cancel no longer breaks the connections off; false (and nothing
// begun) when the transfer is cancelled already.
bool Transfer::Job::enterCommit() {
    const std::lock_guard lock(socketsMutex);
    if (socketsShut || cancelled.load())
        return false;
    committing.store(true);
    return true;
}

void Transfer::Job::leaveCommit() {
    committing.store(false);
    if (cancelled.load())
        shutSockets();
}

// The server's reply of that code as it worded it, without the user's name or password (a
// server may repeat them); just the code when the last reply was another.
QString Transfer::Job::replyText(long reply) const {
    if (!failingReply.startsWith(QByteArray::number(reply) + ' '))
        return u"reply %1"_s.arg(reply);
    QString text;
    if (utf8Names)
        text = QString::fromUtf8(failingReply);
    else
        text = decodeGbk(failingReply).value_or(QString::fromLatin1(failingReply));
    for (const QByteArray& secret : {password, user})
        if (!secret.isEmpty())
            text.replace(QString::fromUtf8(secret), u"…"_s);
    for (QChar& ch : text)
        if (isControl(ch.unicode()))
            ch = u' ';
    return u"reply \"%1\""_s.arg(text);
}

void Transfer::Job::finish(CURLcode rc, long reply) {
    if (rc == CURLE_OK) {
        outcome.result = TransferResult::Ok;
        outcome.failure = TransferFailure::None;
        return;
    }
    const QString said = replyText(reply);
    // The server's "no such file": 550 to RETR, and no size told for the file before it. A server
    // that told the size has the file and refused to send it; one that refused to change into a
    // folder (CWD) refused the transfer: both fail below.
    if (rc == CURLE_REMOTE_FILE_NOT_FOUND && sizeTold < 0) {
        outcome.result = TransferResult::NotFound;
        outcome.failure = TransferFailure::None;
        outcome.error = u"ftp %1: no such file (%2)"_s.arg(serverName, said);
        return;
    }
    TransferFailure failure = failureOf(rc, reply);
    if (notWhole)
        failure = TransferFailure::NotWhole;
    else if (nameTaken)
        failure = TransferFailure::Taken;
    else if (overflow)
        failure = TransferFailure::TooLarge;
    else if (localError)
        failure = TransferFailure::LocalFile;
    QString why = QString::fromUtf8(curl_easy_strerror(rc));
    if (rc == CURLE_REMOTE_FILE_NOT_FOUND)
        why = u"the server told the file's size (%1 bytes) but refused to send it"_s.arg(sizeTold);
    if (nameTaken)
        why = u"the name holds another file"_s;
    if (!decidingDetails.isEmpty())
        why += u": "_s + QString::fromUtf8(decidingDetails).trimmed();
    if (reply)
        why += u" (%1)"_s.arg(said);
    fail(failure, why);
}

Transfer::Transfer(QObject* parent) : QObject(parent) {
    // The explicit end exits at once: without this, a running download would leave its temporary
    // file in the target's folder.
    static const bool endsTransfers = [] {
        atProgramEnd([] {
            for (Transfer* t : QList<Transfer*>(liveTransfers()))
                t->Cancel();
        });
        beforeExit(finishLetGoJobs);
        return true;
    }();
    Q_UNUSED(endsTransfers);
    liveTransfers().append(this);
}

Transfer::~Transfer() {
    liveTransfers().removeOne(this);
    stopJob();
}

int Transfer::removeLeftovers(const QString& localPath, std::chrono::seconds minAge) {
    return AtomicFile::removeLeftovers(localPath, ".part-", minAge);
}

bool Transfer::refuse(const QString& why) {
    refusal_ = why;
    qCWarning(lcTransfer).noquote() << "FTP transfer refused:" << why;
    return false;
}

bool Transfer::Execute(const FtpServer& server, const QString& command) {
    const QString verb = command.left(4).toUpper();
    const QString rest = command.mid(4).trimmed();
    if (verb == u"GET "_s) {
        const qsizetype space = rest.indexOf(u' ');
        if (space > 0)
            return Get(server, rest.left(space), rest.mid(space + 1).trimmed());
    } else if (verb == u"PUT "_s) {
        const qsizetype space = rest.lastIndexOf(u' ');
        if (space > 0)
            return Put(server, rest.left(space).trimmed(), rest.mid(space + 1));
    }
    return running_ ? refuse(u"a transfer is still running"_s)
                    : refuse(u"not a GET or PUT command with two paths"_s);
}

bool Transfer::Get(const FtpServer& server, const QString& remotePath, const QString& localPath,
                   qint64 maxBytes) {
    return start(server, Kind::GetFile, remotePath, localPath, {}, maxBytes);
}

bool Transfer::Put(const FtpServer& server, const QString& localPath, const QString& remotePath) {
    return start(server, Kind::PutFile, remotePath, localPath, {});
}

bool Transfer::GetData(const FtpServer& server, const QString& remotePath) {
    return start(server, Kind::GetData, remotePath, {}, {});
}

bool Transfer::PutData(const FtpServer& server, const QByteArray& bytes, const QString& remotePath) {
    return start(server, Kind::PutData, remotePath, {}, bytes);
}

bool Transfer::PutDataReplacing(const FtpServer& server, const QByteArray& bytes, const QString& remotePath) {
    return start(server, Kind::PutDataReplacing, remotePath, {}, bytes);
}

bool Transfer::GetReplaced(const FtpServer& server, const QString& remotePath, const QString& localPath,
                           qint64 maxBytes) {
    return start(server, Kind::GetReplaced, remotePath, localPath, {}, maxBytes);
}

bool Transfer::PutDataWhole(const FtpServer& server, const QByteArray& bytes, const QString& remotePath,
                            const std::optional<QByteArray>& over) {
    return start(server, Kind::PutDataWhole, remotePath, {}, bytes, -1, over);
}

bool Transfer::start(const FtpServer& server, Kind kind, const QString& remotePath, const QString& localPath,
                     const QByteArray& bytes, qint64 maxBytes, const std::optional<QByteArray>& over) {
    if (running_)
        return refuse(u"a transfer is still running"_s);
    if (!isHostName(server.host))
        return refuse(server.host.isEmpty() ? u"no server address is set"_s
                                            : u"the server address is not a host name"_s);
    const bool download = kind == Kind::GetFile || kind == Kind::GetReplaced;
    if ((download || kind == Kind::PutFile) && localPath.isEmpty())
        return refuse(u"no local file"_s);
    QString why;
    const QByteArray path = encodedPath(server, remotePath, &why);
    if (path.isEmpty())
        return refuse(why);
    const QByteArray partPath = encodedPath(server, remotePath + u".part"_s, &why);
    if (partPath.isEmpty())
        return refuse(why);
    if (!curlReady())
        return refuse(u"libcurl did not start"_s);

    auto job = std::make_shared<Job>();
    job->multi = curl_multi_init();
    if (!job->multi)
        return refuse(u"no transfer handle"_s);
    job->kind = kind;
    job->serverName = u"%1:%2"_s.arg(server.host).arg(server.port);
    job->utf8Names = server.utf8Names;
    job->siteUrl = "ftp://" + server.host.toLatin1() + ':' + QByteArray::number(server.port);
    job->url = job->siteUrl + path;
    job->user = server.user.toUtf8();
    job->password = server.password.toUtf8();
    job->localPath = localPath;
    job->upload = bytes;
    job->over = over;
    job->maxBytes = maxBytes;
    job->timeout = requestTimeout_;
    // The commands take the names as bytes; the checked segments hold no line break.
    job->finalPath = QByteArray::fromPercentEncoding(path).mid(1);
    job->partPath = QByteArray::fromPercentEncoding(partPath).mid(1);
    job->computerId = SealedCopy::isComputerId(computerId_) ? computerId_ : SealedCopy::newComputerId();
    // The id is 16 hex digits: the name's checks hold for the longer name.
    job->ownPath = job->finalPath + '.' + job->computerId + ".part";
    if (download) {
        job->localRefused = AtomicFile::hookRefuses(localPath);
        const mode_t mask = ::umask(0);
        ::umask(mask);
        job->newFileMode = 0666 & ~mask;
    }

    refusal_.clear();
    outcome_ = {};
    running_ = true;
    job_ = job;
    job->owner = this;
    // The end is queued to the window thread, where Qt drops it when the Transfer is gone; a
    // cancelled or replaced job is ignored. A job let go (see stopJob) tells nobody.
    job->thread = std::thread([job] {
        job->run();
        {
            const std::lock_guard lock(job->ownerMutex);
            if (Transfer* owner = job->owner)
                QMetaObject::invokeMethod(
                    owner,
                    [job, owner] {
                        if (owner->job_ == job)
                            owner->done(job->outcome);
                    },
                    Qt::QueuedConnection);
        }
        {
            const std::lock_guard lock(job->endMutex);
            job->ended = true;
        }
        job->endSignal.notify_all();
    });
    return true;
}

void Transfer::done(const FtpOutcome& outcome) {
    if (job_ && job_->thread.joinable())
        job_->thread.join();
    job_.reset();
    outcome_ = outcome;
    running_ = false;
    if (outcome.result == TransferResult::Failed && outcome.failure != TransferFailure::Cancelled)
        qCWarning(lcTransfer).noquote()
            << "FTP transfer failed:" << failureText(outcome.failure) << "-" << outcome.error;
    Q_EMIT finished();
}

void Transfer::stopJob() {
    if (!job_)
        return;
    bool committed = false;
    {
        const std::lock_guard lock(job_->socketsMutex);
        job_->cancelled.store(true);
        committed = job_->committing.load();
    }
    job_->shutSockets();
    curl_multi_wakeup(job_->multi);
    if (committed) {
        // The backup's new copy lies whole on the server: the job ends its steps on its own, so the
        // name takes it, without the window, and the program's end waits for it.
        {
            const std::lock_guard lock(job_->ownerMutex);
            job_->owner = nullptr;
        }
        job_->thread.detach();
        letGoJobs().push_back(job_);
    } else if (job_->thread.joinable()) {
        job_->thread.join();
    }
    job_.reset();
}

void Transfer::Cancel() {
    if (!running_)
        return;
    stopJob();
    done(cancelledOutcome());
}

FtpOutcome WaitForTransfer(Transfer& inet) {
    QPointer<Transfer> guard(&inet);
    if (inet.StillExecuting()) {
        QEventLoop loop;
        QObject::connect(&inet, &Transfer::finished, &loop, &QEventLoop::quit);
        QObject::connect(&inet, &QObject::destroyed, &loop, &QEventLoop::quit);
        // The finish may have been handled between the check and here by nobody: it is queued, so
        // it arrives inside exec.
        loop.exec();
    }
    if (programEnded())
        endProgram();
    if (!guard)
        return cancelledOutcome();
    if (inet.StillExecuting()) {
        // The loop was left from outside (the program is quitting): end the transfer with it.
        inet.Cancel();
    }
    return inet.outcome();
}

FtpOutcome RunTransfer(Transfer& inet, const FtpServer& server, const QString& command) {
    if (!inet.Execute(server, command)) {
        FtpOutcome refused;
        refused.failure = TransferFailure::Refused;
        refused.error = inet.lastRefusal();
        return refused;
    }
    return WaitForTransfer(inet);
}

QString failureText(TransferFailure failure) {
    switch (failure) {
    case TransferFailure::None:
        return u"none"_s;
    case TransferFailure::Connection:
        return u"connection"_s;
    case TransferFailure::LoginRefused:
        return u"login refused"_s;
    case TransferFailure::TimedOut:
        return u"time-out"_s;
    case TransferFailure::CutShort:
        return u"cut short"_s;
    case TransferFailure::Refused:
        return u"refused by the server"_s;
    case TransferFailure::LocalFile:
        return u"local file"_s;
    case TransferFailure::TooLarge:
        return u"too large"_s;
    case TransferFailure::Cancelled:
        return u"cancelled"_s;
    case TransferFailure::NotWhole:
        return u"not whole"_s;
    case TransferFailure::Taken:
        return u"name taken"_s;
    }
    return {};
}

} // namespace platform
