// The upload of an account file onto a free name (PutDataWhole): never over another file.
#include "platform/net/FtpJob.h"

#include "platform/net/CurlInit.h"
#include "platform/net/SealedCopy.h"

namespace platform {

// What the server holds under a name, read whole (the account files are a few dozen bytes).
Held Transfer::Job::held(const QByteArray& path, Bound bound, Connection connection,
                         std::chrono::milliseconds limit) {
    const Fetched f = fetch(path, kMaxDataBytes, bound, connection, limit);
    if (f.rc == CURLE_OK)
        return {Held::Kind::File, f.body};
    if (f.tooLarge)
        return {Held::Kind::File, QByteArray("\n(larger than any account file)")};
    if (f.rc != CURLE_REMOTE_FILE_NOT_FOUND)
        return {};
    // A 550 to RETR is no file unless the server tells its size: then it may not be read.
    if (sizeOf(path, bound, Connection::Reused, limit) >= 0)
        return {};
    return {Held::Kind::Absent, {}};
}

// Deletes what this upload left under the path (the bytes, or a beginning of them), and nothing
// else; false when it may still be there.
bool Transfer::Job::removeLeft(const QByteArray& path, Bound bound, std::chrono::milliseconds limit) {
    const Held left = held(path, bound, Connection::Fresh, limit);
    if (left.absent())
        return true;
    if (left.present() && !upload.startsWith(left.bytes))
        return true; // another's file: not this upload's to delete
    if (left.present() && command("DELE " + path, bound, Connection::Reused, limit).done())
        return true;
    qCWarning(lcTransfer).noquote() << "ftp" << serverName << "keeps what an upload left under"
                                    << SealedCopy::forLog(path);
    return false;
}

// See PutDataWhole: beside the name first where the account may rename, onto the name otherwise.
CURLcode Transfer::Job::putWhole() {
    if (!over) {
        bool mayRename = true;
        const CURLcode rc = putBeside(&mayRename);
        if (mayRename)
            return rc;
    }
    return putOnName();
}

// The bytes under this computer's own temporary name, then renamed onto the name while it is free. *mayRename is
// false when the account renamed nothing and nothing is left beside the name.
CURLcode Transfer::Job::putBeside(bool* mayRename) {
    const qint64 size = upload.size();
    Bound bound = Bound::Cancellable;
    std::chrono::milliseconds limit{};
    // What lies beside the name goes, whatever ended the upload.
    const auto fail = [&](CURLcode rc) {
        decide(rc);
        if (rc == CURLE_UPLOAD_FAILED || rc == CURLE_REMOTE_ACCESS_DENIED || rc == CURLE_LOGIN_DENIED ||
            rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST)
            return rc; // nothing reached the server
        bound = Bound::Restoring;
        limit = cleanupLimit(&bound);
        removeLeft(ownPath, bound, limit);
        return rc;
    };
    CURLcode rc = store(ownPath, upload, Bound::Cancellable);
    if (rc != CURLE_OK)
        return fail(rc);
    const RemoteSize beside = remoteSize(ownPath, Bound::Cancellable);
    if (!beside.is(size)) {
        if (beside.present())
            saySize(beside.bytes, size);
        return fail(beside.present() ? CURLE_PARTIAL_FILE : CURLE_RECV_ERROR);
    }
    // Free just before the rename: a server may rename over a file.
    const Held before = held(finalPath, Bound::Cancellable);
    if (!before.absent()) {
        nameTaken = before.present();
        return fail(before.present() ? CURLE_REMOTE_FILE_EXISTS : CURLE_RECV_ERROR);
    }
    const Renamed r = rename(ownPath, finalPath, Bound::Cancellable);
    if (r.to.done()) {
        const Held after = held(finalPath, Bound::Cancellable);
        if (after.holds(upload))
            return CURLE_OK;
        // Another registration's file took the name at the same moment.
        nameTaken = after.present();
        return decide(after.present() ? CURLE_REMOTE_FILE_EXISTS : CURLE_RECV_ERROR);
    }
    if (r.from.refused() || r.to.refused()) {
        // Refused: the account may not rename, the name was taken in between (by a server that
        // renames over no file), or the server refuses for now (4xx).
        const Held now = held(finalPath, Bound::Cancellable);
        if (now.present()) {
            nameTaken = true;
            return fail(CURLE_REMOTE_FILE_EXISTS);
        }
        if (!now.absent())
            return fail(CURLE_RECV_ERROR);
        if (r.from.code < 500 && r.to.code < 500)
            return fail(CURLE_QUOTE_ERROR);
        bound = Bound::Restoring;
        limit = cleanupLimit(&bound);
        if (cancelled.load())
            return fail(CURLE_ABORTED_BY_CALLBACK);
        // Where the account may not delete either, the next registration of the name stores over
        // what stays beside it.
        removeLeft(ownPath, bound, limit);
        *mayRename = false;
        return CURLE_OK;
    }
    // No reply: ask on a fresh connection whether the rename was carried out.
    decide(r.to.rc != CURLE_OK ? r.to.rc : CURLE_RECV_ERROR);
    bound = Bound::Restoring;
    limit = cleanupLimit(&bound);
    const Held name = held(finalPath, bound, Connection::Fresh, limit);
    const Held part = held(ownPath, bound, Connection::Reused, limit);
    if (name.holds(upload) && part.absent())
        return CURLE_OK;
    nameTaken = name.present() && !name.holds(upload);
    removeLeft(ownPath, bound, limit);
    return nameTaken ? CURLE_REMOTE_FILE_EXISTS : CURLE_RECV_ERROR;
}

// The bytes stored onto the name itself, while it is free or holds exactly the cut this computer's
// own earlier upload left (over). A cut this upload leaves is deleted where the account may.
CURLcode Transfer::Job::putOnName() {
    const Held before = held(finalPath, Bound::Cancellable);
    const bool mayStore = before.absent() || (over && before.present() && before.bytes == *over);
    if (!mayStore) {
        nameTaken = before.present();
        return decide(before.present() ? CURLE_REMOTE_FILE_EXISTS : CURLE_RECV_ERROR);
    }
    outcome.cutLeft = true; // from here a cut of the bytes may stay under the name
    CURLcode rc = store(finalPath, upload, Bound::Cancellable);
    if (rc == CURLE_OK) {
        const Held atName = held(finalPath, Bound::Cancellable);
        if (atName.holds(upload)) {
            outcome.cutLeft = false;
            return rc;
        }
        if (atName.present())
            saySize(atName.bytes.size(), upload.size());
        rc = atName.present()   ? CURLE_PARTIAL_FILE
             : cancelled.load() ? CURLE_ABORTED_BY_CALLBACK
                                : CURLE_RECV_ERROR;
    }
    decide(rc);
    if (rc != CURLE_PARTIAL_FILE && !outcomeUnknown(rc)) {
        outcome.cutLeft = false;
        return rc; // nothing reached the server
    }
    // Ask on a fresh connection: the bytes may have arrived whole though the reply did not.
    Bound bound = Bound::Restoring;
    const std::chrono::milliseconds limit = cleanupLimit(&bound);
    const Held atName = held(finalPath, bound, Connection::Fresh, limit);
    if (atName.holds(upload) && rc != CURLE_PARTIAL_FILE) {
        outcome.cutLeft = false;
        return CURLE_OK;
    }
    if (atName.absent()) {
        outcome.cutLeft = false;
    } else if (atName.present() && upload.startsWith(atName.bytes)) {
        // What this upload left: no account file.
        outcome.cutLeft = !removeLeft(finalPath, bound, limit);
    } else if (atName.present()) {
        outcome.cutLeft = false; // another file took the name meanwhile
        nameTaken = true;
    } else {
        qCWarning(lcTransfer).noquote()
            << "ftp" << serverName << "may keep a broken-off upload of" << QString::fromUtf8(finalPath);
    }
    return rc;
}

} // namespace platform
