// The uploads that must leave a whole file under their name, and the download of such a name. Their
// steps run one after another on the job's one handle, so the connection of the step before is
// reused (one login for the whole replacement). The connection never leaves the login folder
// (no CWD): every command names its file from there. Where a step's reply never came, a fresh
// connection asks the server what it holds before anything is cleaned up.
#include "platform/net/FtpJob.h"

#include "platform/net/CurlInit.h"

#include <QRandomGenerator>

#include <cstdio>
#include <utility>

using namespace Qt::StringLiterals;

namespace platform {
namespace {

// Letters and digits, for a name of its own beside a remote file.
QByteArray randomLetters(int count) {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += kAlphabet[QRandomGenerator::system()->bounded(int(sizeof kAlphabet - 1))];
    return out;
}

// How long removing what a failed upload left may take at most: after a failure, and after a
// cancel before the old file was touched (the window, or the program's end, waits for it).
constexpr std::chrono::milliseconds kCleanupTimeout{10'000};
constexpr std::chrono::milliseconds kCancelledCleanupTimeout{1'000};

// How often the server is looked at again while a whole file is put back under its name.
constexpr int kSettleRounds = 4;

// A failure after which the command may still have been carried out: its reply never came.
bool outcomeUnknown(CURLcode rc) {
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

} // namespace

QByteArray Transfer::Job::urlOf(const QByteArray& path) const {
    return siteUrl + '/' + path.toPercentEncoding("/");
}

// What the steps share: no CWD, the connection reused unless `fresh`, and what the step before
// set cleared.
void Transfer::Job::prepareStep(bool fresh, std::chrono::milliseconds limit, bool enterFolder) {
    CURL* c = handle;
    // A connection that went into the file's folder is not taken for the login folder again.
    fresh = fresh || inFileFolder;
    inFileFolder = enterFolder;
    curl_easy_setopt(c, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(c, CURLOPT_QUOTE, nullptr);
    curl_easy_setopt(c, CURLOPT_FTP_FILEMETHOD,
                     long(enterFolder ? CURLFTPMETHOD_MULTICWD : CURLFTPMETHOD_NOCWD));
    curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, fresh ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(std::max<qint64>(0, limit.count())));
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(0));
    details[0] = 0;
    renameAccepted = false;
    exchanges.clear();
    sizeTold = -1;
}

CURLcode Transfer::Job::commands(const QList<QByteArray>& list, Bound bound, bool fresh,
                                 std::chrono::milliseconds limit) {
    curl_slist* quote = nullptr;
    for (const QByteArray& command : list)
        quote = curl_slist_append(quote, command.constData());
    prepareStep(fresh, limit);
    const QByteArray loginFolder = siteUrl + '/';
    curl_easy_setopt(handle, CURLOPT_URL, loginFolder.constData());
    curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(handle, CURLOPT_QUOTE, quote);
    const CURLcode rc = perform(handle, bound);
    curl_easy_setopt(handle, CURLOPT_QUOTE, nullptr);
    curl_slist_free_all(quote);
    return rc;
}

// Refusals are read from the replies, not taken as errors: libcurl drops a connection whose
// command failed, and the next step would log in again.
CURLcode Transfer::Job::rename(const QByteArray& from, const QByteArray& to, Bound bound, bool fresh,
                               const QList<QByteArray>& after) {
    QList<QByteArray> list{"*RNFR " + from, "*RNTO " + to};
    list += after;
    const CURLcode rc = commands(list, bound, fresh);
    renameAccepted = replyTo(list[0]).startsWith("350 ");
    const QByteArray reply = replyTo(list[1]);
    if (rc != CURLE_OK && reply.isEmpty())
        return rc;
    return reply.startsWith('2') ? CURLE_OK : CURLE_QUOTE_ERROR;
}

// SIZE in binary mode (some servers tell no size in ASCII mode, or answer it with 550).
RemoteSize Transfer::Job::remoteSize(const QByteArray& path, Bound bound, bool fresh,
                                     std::chrono::milliseconds limit) {
    const QByteArray command = "*SIZE " + path;
    commands({"*TYPE I", command}, bound, fresh, limit);
    const QByteArray reply = replyTo(command);
    if (reply.startsWith("213 ")) {
        bool ok = false;
        const qint64 bytes = reply.mid(4).trimmed().toLongLong(&ok);
        if (ok && bytes >= 0)
            return {RemoteSize::Kind::Size, bytes};
    }
    if (reply.startsWith("550 "))
        return {RemoteSize::Kind::Absent};
    if (reply.startsWith('5'))
        return {RemoteSize::Kind::NotTold};
    return {RemoteSize::Kind::Unknown};
}

CURLcode Transfer::Job::store(const QByteArray& path, const QByteArray& bytes, Bound bound, bool fresh) {
    prepareStep(fresh, {});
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

// A download of the path: into memory (at most limit bytes) or, with a negative limit, into the
// job's local file.
CURLcode Transfer::Job::fetch(const QByteArray& path, qint64 limit, Bound bound) {
    // The download of the job's file enters the folder as every download does, so a folder the
    // server does not let the user enter fails it as it fails them.
    prepareStep(false, {}, limit < 0);
    const QByteArray address = urlOf(path);
    curl_easy_setopt(handle, CURLOPT_URL, address.constData());
    overflow = false;
    if (limit >= 0) {
        received.clear();
        receiveLimit = limit;
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Job::toMemory);
        curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limit));
    } else {
        // Nothing of an earlier try stays in the file.
        if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)
            localError = true;
        written = 0;
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Job::toFile);
        if (maxBytes >= 0)
            curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(maxBytes));
    }
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
    const CURLcode rc = perform(handle, bound);
    curl_off_t told = -1;
    if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &told) == CURLE_OK)
        sizeTold = told;
    return rc;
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

// Best effort.
bool Transfer::Job::removeQuietly(const QByteArray& path, Bound bound, bool fresh,
                                  std::chrono::milliseconds limit) {
    if (reopenForCleanup()) {
        limit = kCancelledCleanupTimeout;
        bound = Bound::Restoring;
    } else if (limit.count() == 0) {
        limit = std::min(timeout, kCleanupTimeout);
    }
    const CURLcode rc = commands({"*DELE " + path}, bound, fresh, limit);
    if (replyTo("DELE " + path).startsWith('2'))
        return true;
    qCInfo(lcTransfer).noquote() << "ftp" << serverName << "kept" << QString::fromUtf8(path) << "-"
                                 << (rc != CURLE_OK ? QString::fromUtf8(curl_easy_strerror(rc))
                                                    : QString::fromUtf8(lastReply));
    return false;
}

// A cut backup under the name is never to be taken for a whole one: it is deleted, or where the
// account may not delete, emptied (an empty file is no record file).
void Transfer::Job::dropCut(Bound bound, bool fresh) {
    if (removeQuietly(finalPath, bound, fresh))
        return;
    static const QByteArray nothing;
    if (store(finalPath, nothing, bound, false) != CURLE_OK)
        qCWarning(lcTransfer).noquote()
            << "ftp" << serverName << "keeps a cut file under" << QString::fromUtf8(finalPath);
}

// Puts a whole file back under the name after a replacement that did not end, as the state says
// where its copies are, and clears the record once the name holds a whole file again. The server
// is looked at before every step (on a fresh connection first when `fresh`), so a step whose reply
// was lost is seen for what it did. *wholeCopy receives where a whole copy lies afterwards: the
// name, another name when it could not be put back (or, without putBack, was not to be), or
// nothing when no whole copy is known. True when the name holds a whole file, or none is known.
bool Transfer::Job::settle(const ReplacementState& state, Bound bound, bool fresh, bool putBack,
                           QByteArray* wholeCopy, bool* newInPlace) {
    *wholeCopy = {};
    if (newInPlace)
        *newInPlace = false;
    // A state of our own knows the size and the temporary name; one guessed (no record) touches
    // only the old copy.
    const bool ours = state.size >= 0;
    // A fresh connection after a step whose reply never came: the old one may be broken or silent.
    bool freshNext = fresh;
    const auto moveBack = [&](const QByteArray& from) {
        freshNext = outcomeUnknown(rename(from, finalPath, bound));
    };
    for (int round = 0; round < kSettleRounds; ++round) {
        const RemoteSize atName = remoteSize(finalPath, bound, std::exchange(freshNext, false));
        if (atName.kind == RemoteSize::Kind::Unknown || atName.kind == RemoteSize::Kind::NotTold)
            break;
        if (state.stage == ReplacementState::Stage::OldAside) {
            if (atName.present()) {
                // Renames alone brought a file there: whole, the old one or the new one.
                *wholeCopy = finalPath;
                if (ours) {
                    const RemoteSize atPart = remoteSize(partPath, bound);
                    if (atPart.absent() && atName.is(state.size)) {
                        if (newInPlace)
                            *newInPlace = true;
                        commands({"*DELE " + state.aside}, bound);
                    } else if (atPart.present()) {
                        removeQuietly(partPath, bound, false);
                    }
                    record.remove(recordKey);
                }
                return true;
            }
            const RemoteSize atAside = remoteSize(state.aside, bound);
            if (atAside.present()) {
                *wholeCopy = state.aside;
                if (!putBack)
                    return false;
                moveBack(state.aside);
                continue; // whatever its reply, the next round sees what it did
            }
            if (!ours || atAside.kind != RemoteSize::Kind::Absent)
                break;
            // The old copy is gone: the new one, where it was seen whole.
            const RemoteSize atPart = remoteSize(partPath, bound);
            if (state.partWhole && atPart.is(state.size)) {
                *wholeCopy = partPath;
                moveBack(partPath);
                continue;
            }
            record.remove(recordKey); // nothing whole is left
            return true;
        }
        // The name was being overwritten: it counts only at the new file's size.
        if (atName.is(state.size)) {
            *wholeCopy = finalPath;
            if (newInPlace)
                *newInPlace = true;
            removeQuietly(partPath, bound, false);
            record.remove(recordKey);
            return true;
        }
        if (atName.present())
            dropCut(bound, false);
        const RemoteSize atPart = remoteSize(partPath, bound);
        if (!state.partWhole || atPart.absent()) {
            if (atName.present() && remoteSize(finalPath, bound).present())
                break; // the cut file stays: the record keeps saying so
            record.remove(recordKey);
            return true;
        }
        if (!atPart.is(state.size))
            break;
        *wholeCopy = partPath;
        if (!putBack)
            return false;
        // The server renames nothing: the copy goes over the wire once more.
        if (fetch(partPath, state.size, bound) != CURLE_OK || received.size() != state.size)
            break;
        const QByteArray copy = received;
        freshNext = outcomeUnknown(store(finalPath, copy, bound, false));
    }
    return false;
}

// A replacement of the name, see PutDataReplacing.
CURLcode Transfer::Job::replace() {
    const qint64 size = upload.size();
    // What an earlier replacement left goes back first: this one's upload would overwrite a whole
    // temporary name it kept.
    if (const auto earlier = record.find(recordKey)) {
        QByteArray copy;
        if (!settle(*earlier, Bound::Cancellable, false, true, &copy)) {
            std::snprintf(details, CURL_ERROR_SIZE, "an earlier replacement could not be put right");
            return decide(cancelled.load() ? CURLE_ABORTED_BY_CALLBACK : CURLE_PARTIAL_FILE);
        }
    }

    // 1. The new file under the temporary name, counted at its size.
    CURLcode rc = store(partPath, upload, Bound::Cancellable);
    if (rc == CURLE_OK) {
        const RemoteSize atPart = remoteSize(partPath, Bound::Cancellable);
        if (atPart.present() && !atPart.is(size)) {
            saySize(atPart.bytes, size);
            rc = CURLE_PARTIAL_FILE;
        } else if (atPart.kind == RemoteSize::Kind::Unknown) {
            rc = cancelled.load() ? CURLE_ABORTED_BY_CALLBACK : CURLE_RECV_ERROR;
        }
        partWhole = atPart.is(size);
    }
    outcome.transferMs = clock.elapsed();
    if (rc != CURLE_OK) {
        decide(rc);
        if (uploadAt > 0)
            removeQuietly(partPath, Bound::Cancellable, true);
        return rc;
    }
    if (!enterCommit()) {
        removeQuietly(partPath, Bound::Cancellable, true);
        return CURLE_ABORTED_BY_CALLBACK;
    }
    struct Commit {
        Job* job;
        ~Commit() { job->leaveCommit(); }
    } commit{this};

    // 2. Onto the name, over the old file where the server lets it.
    rc = rename(partPath, finalPath, Bound::Committed);
    if (rc == CURLE_OK)
        return rc;
    decide(rc);
    if (rc != CURLE_QUOTE_ERROR) {
        // Made or not, the name holds a whole file; the new one, when the temporary name is gone.
        const RemoteSize atPart = remoteSize(partPath, Bound::Restoring, true);
        if (atPart.absent() && remoteSize(finalPath, Bound::Restoring).is(size))
            return CURLE_OK;
        if (atPart.present())
            removeQuietly(partPath, Bound::Restoring, false);
        return rc;
    }
    return renameAccepted ? replaceAside() : storeOnName();
}

// The server refuses a rename over the old file: the old one goes aside, the new one takes the
// name, and the old one is deleted; where the new one cannot take it, the old one comes back.
CURLcode Transfer::Job::replaceAside() {
    ReplacementState state{ReplacementState::Stage::OldAside, asidePath, upload.size(), partWhole};
    record.put(recordKey, state);
    CURLcode rc = rename(finalPath, state.aside, Bound::Committed);
    if (rc == CURLE_QUOTE_ERROR && renameAccepted) {
        // An old copy that the server let nobody delete holds that name: one of its own. Storing
        // onto the name instead would leave it short should the connection break.
        state.aside = finalPath + ".old-" + randomLetters(6);
        record.put(recordKey, state);
        rc = rename(finalPath, state.aside, Bound::Committed);
    }
    QByteArray copy;
    if (rc == CURLE_QUOTE_ERROR) {
        // Refused: the old file never moved.
        decide(rc);
        record.remove(recordKey);
        removeQuietly(partPath, Bound::Restoring, false);
        return rc;
    }
    if (rc == CURLE_OK) {
        rc = rename(partPath, finalPath, Bound::Committed, false, {"*DELE " + state.aside});
        if (rc == CURLE_OK) {
            record.remove(recordKey);
            return rc;
        }
    }
    decide(rc);
    // Where the old file went and whether the new one took the name, the server says.
    bool newInPlace = false;
    settle(state, Bound::Restoring, rc != CURLE_QUOTE_ERROR, true, &copy, &newInPlace);
    return newInPlace ? CURLE_OK : rc;
}

// The server renames nothing: the bytes go onto the name itself and count only at their size.
// The old file is lost from the first byte, so the whole temporary name is kept until the name
// holds the new one.
CURLcode Transfer::Job::storeOnName() {
    const qint64 size = upload.size();
    record.put(recordKey, {ReplacementState::Stage::NameUntrusted, {}, size, partWhole});
    CURLcode rc = CURLE_OK;
    for (int attempt = 0; attempt < 2; ++attempt) {
        rc = store(finalPath, upload, Bound::Committed, attempt > 0);
        if (rc == CURLE_OK || outcomeUnknown(rc)) {
            // A server that tells no size is taken at its word that the upload is complete.
            const RemoteSize atName = remoteSize(finalPath, Bound::Committed, rc != CURLE_OK);
            if (atName.is(size) || (rc == CURLE_OK && atName.kind == RemoteSize::Kind::NotTold)) {
                record.remove(recordKey);
                removeQuietly(partPath, Bound::Restoring, false);
                return CURLE_OK;
            }
            if (rc == CURLE_OK) {
                saySize(atName.bytes, size);
                rc = CURLE_PARTIAL_FILE;
            }
        }
        decide(rc);
    }
    // What the name holds is cut: it goes. A whole temporary name stays for the next replacement
    // or download to put back; one of unknown size goes too.
    dropCut(Bound::Restoring, true);
    if (!partWhole) {
        removeQuietly(partPath, Bound::Restoring, false);
        record.remove(recordKey);
    }
    return rc;
}

// An upload onto a free name, see PutDataWhole.
CURLcode Transfer::Job::putWhole() {
    const qint64 size = upload.size();
    CURLcode rc = store(finalPath, upload, Bound::Cancellable);
    if (rc == CURLE_OK) {
        const RemoteSize atName = remoteSize(finalPath, Bound::Cancellable);
        if (atName.is(size) || atName.kind == RemoteSize::Kind::NotTold)
            return rc;
        if (atName.present()) {
            saySize(atName.bytes, size);
            rc = CURLE_PARTIAL_FILE;
        } else {
            rc = cancelled.load() ? CURLE_ABORTED_BY_CALLBACK : CURLE_RECV_ERROR;
        }
    }
    decide(rc);
    if (rc != CURLE_PARTIAL_FILE && !outcomeUnknown(rc))
        return rc; // nothing reached the server
    // Ask on a fresh connection: the bytes may have arrived whole though the reply did not.
    const std::chrono::milliseconds limit =
        reopenForCleanup() ? kCancelledCleanupTimeout : std::min(timeout, kCleanupTimeout);
    const RemoteSize atName = remoteSize(finalPath, Bound::Restoring, true, limit);
    if (atName.is(size) && rc != CURLE_PARTIAL_FILE)
        return CURLE_OK;
    if (atName.present())
        removeQuietly(finalPath, Bound::Restoring, false, limit);
    else if (atName.kind == RemoteSize::Kind::Unknown)
        qCWarning(lcTransfer).noquote()
            << "ftp" << serverName << "may keep a broken-off upload of" << QString::fromUtf8(finalPath);
    return rc;
}

// A download of a name that replacements write, see GetReplaced.
CURLcode Transfer::Job::getReplaced() {
    QByteArray readPath = finalPath;
    const auto earlier = record.find(recordKey);
    if (earlier) {
        QByteArray copy;
        const bool settled = settle(*earlier, Bound::Cancellable, false,
                                    earlier->stage == ReplacementState::Stage::OldAside, &copy);
        if (!copy.isEmpty())
            readPath = copy;
        else if (!settled)
            return decide(cancelled.load() ? CURLE_ABORTED_BY_CALLBACK : CURLE_RECV_ERROR);
    }
    CURLcode rc = fetch(readPath, -1, Bound::Cancellable);
    if (rc == CURLE_REMOTE_FILE_NOT_FOUND && sizeTold < 0 && !earlier) {
        // No record of the name here (a replacement cut off on another computer, say): the old
        // file goes to ".old" first.
        decide(rc);
        const RemoteSize old = remoteSize(asidePath, Bound::Cancellable);
        if (old.present()) {
            QByteArray copy;
            settle({ReplacementState::Stage::OldAside, asidePath, -1, false}, Bound::Cancellable, false, true,
                   &copy);
            if (!copy.isEmpty()) {
                rc = fetch(copy, -1, Bound::Cancellable);
                decided = false;
            }
        }
    }
    return rc;
}

} // namespace platform
