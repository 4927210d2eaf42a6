// The steps the cloud backup's transfers and the account file's upload are made of, each one
// exchange on the job's one handle (see FtpJob.h).
#include "platform/net/FtpJob.h"

#include "platform/net/CurlInit.h"

#include <cstdio>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

// How long removing what a failed upload left may take at most: after a failure, and after a
// cancel before the old file was touched (the window, or the program's end, waits for it).
constexpr std::chrono::milliseconds kCleanupTimeout{10'000};
constexpr std::chrono::milliseconds kCancelledCleanupTimeout{1'000};

// The largest file read to count its bytes where the server tells no size.
constexpr qint64 kMaxCountedBytes = 64 * 1024 * 1024;

} // namespace

// ---- The job's steps ------------------------------------------------------------------------

QByteArray Transfer::Job::urlOf(const QByteArray& path) const {
    return siteUrl + '/' + path.toPercentEncoding("/");
}

// What the steps share: no CWD, the connection reused unless `fresh`, and what the step before
// set cleared.
void Transfer::Job::prepareStep(bool fresh, std::chrono::milliseconds limit, bool enterFolder) {
    CURL* c = handle;
    // A connection that went into the file's folder is not taken for the login folder again, nor
    // one whose transfer mode is not known.
    fresh = fresh || inFileFolder || std::exchange(typeRefused, false);
    inFileFolder = enterFolder;
    curl_easy_setopt(c, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(c, CURLOPT_QUOTE, nullptr);
    curl_easy_setopt(c, CURLOPT_FTP_FILEMETHOD,
                     long(enterFolder ? CURLFTPMETHOD_MULTICWD : CURLFTPMETHOD_NOCWD));
    curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, fresh ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(std::max<qint64>(0, limit.count())));
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(0));
    curl_easy_setopt(c, CURLOPT_IGNORE_CONTENT_LENGTH, 0L);
    details[0] = 0;
    replies.clear();
    sizeTold = -1;
}

Transfer::Job::Asked Transfer::Job::commands(const QList<QByteArray>& list, Bound bound, Connection connection,
                                             std::chrono::milliseconds limit) {
    curl_slist* quote = nullptr;
    for (const QByteArray& command : list)
        quote = curl_slist_append(quote, command.constData());
    prepareStep(connection == Connection::Fresh, limit);
    const QByteArray loginFolder = siteUrl + '/';
    curl_easy_setopt(handle, CURLOPT_URL, loginFolder.constData());
    curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(handle, CURLOPT_QUOTE, quote);
    Asked asked;
    asked.rc = perform(handle, bound);
    curl_easy_setopt(handle, CURLOPT_QUOTE, nullptr);
    curl_slist_free_all(quote);
    asked.replies = replies;
    return asked;
}

FtpReply Transfer::Job::command(const QByteArray& command, Bound bound, Connection connection,
                                std::chrono::milliseconds limit) {
    FtpReply reply;
    const Asked asked = commands({"*" + command}, bound, connection, limit);
    reply.rc = asked.rc;
    reply.line = asked.replies.replyTo(command);
    reply.code = FtpReplies::codeOfLine(reply.line);
    return reply;
}

Transfer::Job::Renamed Transfer::Job::rename(const QByteArray& from, const QByteArray& to, Bound bound,
                                             Connection connection) {
    // RNTO follows whatever RNFR was answered; after a refused RNFR the server refuses it too.
    const QByteArray rnfr = "RNFR " + from, rnto = "RNTO " + to;
    const Asked asked = commands({"*" + rnfr, "*" + rnto}, bound, connection);
    Renamed r;
    for (auto [reply, sent] : {std::pair{&r.from, &rnfr}, std::pair{&r.to, &rnto}}) {
        reply->rc = asked.rc;
        reply->line = asked.replies.replyTo(*sent);
        reply->code = FtpReplies::codeOfLine(reply->line);
    }
    return r;
}

// SIZE in binary mode (some servers tell no size in ASCII mode, or answer it with 550). A 550
// counts as no file only from a server that has told a size in this job: some answer 550 for every
// file to an account that may not list. Where it tells none, reading the file counts its bytes.
RemoteSize Transfer::Job::remoteSize(const QByteArray& path, Bound bound, Connection connection,
                                     std::chrono::milliseconds limit) {
    Asked asked;
    if (const qint64 bytes = sizeOf(path, bound, connection, limit, &asked); bytes >= 0) {
        sizesTold = true;
        return {RemoteSize::Kind::Size, bytes};
    }
    const int code = asked.replies.codeOf("SIZE " + path);
    if (code == 550 && sizesTold)
        return {RemoteSize::Kind::Absent};
    if (code < 500 || (asked.rc != CURLE_OK && code == 0))
        return {}; // no answer, or one for later (4xx)
    const Fetched read = fetch(path, kMaxCountedBytes, bound);
    if (read.rc == CURLE_OK)
        return {RemoteSize::Kind::Size, read.body.size()};
    if (read.tooLarge)
        return {RemoteSize::Kind::Size, kMaxCountedBytes + 1};
    if (read.rc == CURLE_REMOTE_FILE_NOT_FOUND)
        return {RemoteSize::Kind::Absent};
    return {};
}

CURLcode Transfer::Job::store(const QByteArray& path, const QByteArray& bytes, Bound bound,
                              Connection connection) {
    prepareStep(connection == Connection::Fresh, {});
    source = &bytes;
    uploadAt = 0;
    const QByteArray address = urlOf(path);
    curl_easy_setopt(handle, CURLOPT_URL, address.constData());
    curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(handle, CURLOPT_READFUNCTION, &Job::fromMemory);
    curl_easy_setopt(handle, CURLOPT_READDATA, this);
    curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, curl_off_t(bytes.size()));
    return perform(handle, bound);
}

// A download of the path into memory, at most limit bytes.
Fetched Transfer::Job::fetch(const QByteArray& path, qint64 limit, Bound bound, Connection connection,
                             std::chrono::milliseconds timeLimit) {
    prepareStep(connection == Connection::Fresh, timeLimit);
    const QByteArray address = urlOf(path);
    curl_easy_setopt(handle, CURLOPT_URL, address.constData());
    // No SIZE before the RETR: a refused SIZE says nothing about the file, the RETR decides.
    curl_easy_setopt(handle, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    overflow = false;
    received.clear();
    receiveLimit = limit;
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Job::toMemory);
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limit));
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
    Fetched f;
    f.rc = perform(handle, bound);
    f.tooLarge = f.rc == CURLE_FILESIZE_EXCEEDED || overflow;
    f.body = std::exchange(received, {});
    return f;
}

qint64 Transfer::Job::sizeOf(const QByteArray& path, Bound bound, Connection connection,
                             std::chrono::milliseconds limit, Asked* asked) {
    const QByteArray size = "SIZE " + path;
    Asked a = commands({"*TYPE I", "*" + size}, bound, connection, limit);
    const qint64 told = FtpReplies::sizeOfLine(a.replies.replyTo(size));
    if (asked)
        *asked = std::move(a);
    return told;
}

void Transfer::Job::saySize(qint64 held, qint64 size) {
    std::snprintf(details, CURL_ERROR_SIZE, "the server holds %lld of %lld bytes",
                  static_cast<long long>(held), static_cast<long long>(size));
}

// After a cancel that broke the connections off (nothing of the old file was touched), the
// clean-up may open one again, for a second: the window, or the program's end, waits for it.
bool Transfer::Job::reopenForCleanup() {
    if (!cancelled.load() || committing.load())
        return false;
    const std::lock_guard lock(socketsMutex);
    socketsShut = false;
    return true;
}

std::chrono::milliseconds Transfer::Job::cleanupLimit(Bound* bound) {
    if (!reopenForCleanup())
        return std::min(timeout, kCleanupTimeout);
    *bound = Bound::Restoring; // the cancel came already: the second is the step's own
    return kCancelledCleanupTimeout;
}

} // namespace platform
