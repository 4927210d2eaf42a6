// The upload of an account file onto a free name (PutDataWhole).
#include "platform/net/FtpJob.h"

#include "platform/net/CurlInit.h"

namespace platform {

// An upload onto a free name, see PutDataWhole. Ok only once the server shows the bytes whole there.
CURLcode Transfer::Job::putWhole() {
    const qint64 size = upload.size();
    CURLcode rc = store(finalPath, upload, Bound::Cancellable);
    if (rc == CURLE_OK) {
        const RemoteSize atName = remoteSize(finalPath, Bound::Cancellable);
        if (atName.is(size))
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
    Bound bound = Bound::Restoring;
    const std::chrono::milliseconds limit = cleanupLimit(&bound);
    const RemoteSize atName = remoteSize(finalPath, bound, true, limit);
    if (atName.is(size) && rc != CURLE_PARTIAL_FILE)
        return CURLE_OK;
    if (atName.present()) {
        // What this upload left: no whole account file, and the name was free before it.
        const FtpReply r = command("DELE " + finalPath, bound, false, limit);
        if (!r.done())
            qCWarning(lcTransfer).noquote()
                << "ftp" << serverName << "keeps a cut file under" << QString::fromUtf8(finalPath);
    } else if (!atName.known()) {
        qCWarning(lcTransfer).noquote()
            << "ftp" << serverName << "may keep a broken-off upload of" << QString::fromUtf8(finalPath);
    }
    return rc;
}

} // namespace platform
