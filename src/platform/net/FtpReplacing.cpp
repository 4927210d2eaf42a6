// The uploads that must leave a whole file under their name, and the download of such a name.
//
// Their steps run one after another on the job's one handle, so the connection of the step before
// is reused (one login for the whole replacement). The connection never leaves the login folder
// (no CWD): every command names its file from there. Each command's outcome is read from its own
// reply before the next step is chosen; where a reply never came, a fresh connection asks the
// server what it holds.
//
// One rule decides every step that destroys (a delete, a store over a file, a rename over one): a
// file under the name or beside it is deleted, emptied or overwritten only when the server has
// just shown, by a size it told or a file it sent, that a whole copy of the same or a newer backup
// lies elsewhere, or that what goes is a cut this computer left. Those steps stand together below
// ("The steps that destroy"), each behind its check.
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

// How often the server is looked at again while a whole file is put back under its name.
constexpr int kSettleRounds = 4;

// The largest file read to count its bytes where the server tells no size.
constexpr qint64 kMaxCountedBytes = 64 * 1024 * 1024;

// "YYYYMMDDHHMMSS" of an MDTM reply, "" when it told none.
QByteArray modificationTime(const FtpReply& reply) {
    if (reply.code != 213)
        return {};
    const QByteArray time = reply.line.mid(4).trimmed().left(14);
    return time.size() == 14 ? time : QByteArray();
}

} // namespace

// ---- The replacement ------------------------------------------------------------------------

// One replacement of the name (PutDataReplacing) or the download of such a name (GetReplaced): the
// state the record holds, what the server last showed of the three names, and one function per
// stage. Every step reads the state and writes it; the record follows it whenever the old file is
// off its name or the name is being overwritten.
class FtpReplacement {
    using Job = Transfer::Job;

  public:
    explicit FtpReplacement(Job& job) : job_(job), size_(job.upload.size()) {}

    CURLcode put();
    CURLcode get();

  private:
    enum class Settled {
        Resolved,   // the record is gone: the name holds a whole file, or none is known to be whole
        NewInPlace, // the record's new file is whole under the name
        Unresolved, // the record stays; `wholeCopy_` says where a whole copy lies, if known
    };

    // The stages.
    CURLcode upload();
    CURLcode placeByRename();
    CURLcode placeAside();
    CURLcode placeOnName();
    Settled settle(Bound bound, bool putBack, bool fresh);
    Settled settleAside(Bound bound, bool putBack, bool fresh);
    Settled settleOnName(Bound bound, bool putBack, bool fresh);
    CURLcode readCut(Bound bound);

    // What the server holds.
    void look(bool name, bool part, bool aside, Bound bound, bool fresh = false);
    std::optional<QByteArray> read(const QByteArray& path, qint64 limit, Bound bound);

    // The steps that destroy, each behind its check (see the top).
    bool deleteAside(Bound bound);
    bool deletePart(Bound bound, bool fresh = false);
    bool dropCut(Bound bound);
    bool storeOverCut(const QByteArray& bytes, Bound bound);
    bool removeOwnCut(const QByteArray& path, Bound bound, bool fresh);

    void record() { job_.record.put(job_.recordKey, state_); }
    void forget() { job_.record.remove(job_.recordKey); }
    CURLcode failed(CURLcode rc) {
        job_.decide(rc);
        return rc;
    }
    CURLcode whyNot() const { return job_.cancelled.load() ? CURLE_ABORTED_BY_CALLBACK : CURLE_RECV_ERROR; }

    Job& job_;
    const qint64 size_;
    ReplacementState state_;
    // What the server showed at the last look.
    RemoteSize name_, part_, aside_;
    QByteArray wholeCopy_; // a settle that could not put a whole copy back: where it lies
};

void FtpReplacement::look(bool name, bool part, bool aside, Bound bound, bool fresh) {
    if (name) {
        name_ = job_.remoteSize(job_.finalPath, bound, fresh);
        fresh = false;
    }
    if (part) {
        part_ = job_.remoteSize(job_.partPath, bound, fresh);
        fresh = false;
    }
    if (aside)
        aside_ = state_.aside.isEmpty() ? RemoteSize{} : job_.remoteSize(state_.aside, bound, fresh);
}

std::optional<QByteArray> FtpReplacement::read(const QByteArray& path, qint64 limit, Bound bound) {
    if (job_.fetch(path, limit, bound) != CURLE_OK)
        return std::nullopt;
    return job_.received;
}

// The old copy aside goes once the new file has been seen whole under the name, on its own step.
bool FtpReplacement::deleteAside(Bound bound) {
    look(true, false, false, bound);
    if (!name_.is(state_.size))
        return false;
    return job_.command("DELE " + state_.aside, bound).done();
}

// The temporary name goes once the name has been seen holding a whole file: the new one (at its
// size), or one that renames alone brought there (state OldAside). A cancel before the old file
// was touched leaves a second for it.
bool FtpReplacement::deletePart(Bound bound, bool fresh) {
    const bool wholeAtName =
        name_.is(size_) || (state_.stage == ReplacementState::Stage::OldAside && name_.present());
    if (!wholeAtName)
        return false;
    const auto limit = job_.cleanupLimit(&bound);
    return job_.command("DELE " + job_.partPath, bound, fresh, limit).done();
}

// What a failed store of this job left under a name, which held no whole copy any more from its
// first byte (the temporary name before its size was seen, the name of a registration).
bool FtpReplacement::removeOwnCut(const QByteArray& path, Bound bound, bool fresh) {
    const auto limit = job_.cleanupLimit(&bound);
    const FtpReply r = job_.command("DELE " + path, bound, fresh, limit);
    if (!r.done())
        qCInfo(lcTransfer).noquote() << "ftp" << job_.serverName << "kept" << QString::fromUtf8(path) << "-"
                                     << (r.unknown() ? QString::fromUtf8(curl_easy_strerror(r.rc))
                                                     : QString::fromUtf8(r.line));
    return r.done();
}

// A cut that a store onto the name left, while the new file lies whole under the temporary name:
// deleted, or where the account may not delete, emptied (an empty file is no backup). The record
// says what is left, so that only that is ever taken for this computer's.
bool FtpReplacement::dropCut(Bound bound) {
    look(true, true, false, bound, true);
    if (name_.is(size_))
        return true; // whole after all
    if (!state_.partWhole || !part_.is(size_) || !name_.known())
        return false;
    if (name_.absent()) {
        state_.nameLeft = ReplacementState::kNameRemoved;
    } else if (job_.command("DELE " + job_.finalPath, bound).done()) {
        state_.nameLeft = ReplacementState::kNameRemoved;
    } else if (name_.bytes > 0) {
        static const QByteArray nothing;
        const bool emptied = job_.store(job_.finalPath, nothing, bound) == CURLE_OK;
        state_.nameLeft = emptied ? 0 : ReplacementState::kNameBeingWritten;
        if (!emptied)
            qCWarning(lcTransfer).noquote()
                << "ftp" << job_.serverName << "keeps a cut file under" << QString::fromUtf8(job_.finalPath);
    } else {
        state_.nameLeft = 0;
    }
    record();
    return false;
}

// The whole copy under the temporary name goes back over what this computer left under the name.
bool FtpReplacement::storeOverCut(const QByteArray& bytes, Bound bound) {
    if (!state_.partWhole || bytes.size() != state_.size)
        return false;
    state_.nameLeft = ReplacementState::kNameBeingWritten;
    record();
    return !outcomeUnknown(job_.store(job_.finalPath, bytes, bound));
}

// ---- PutDataReplacing -----------------------------------------------------------------------

CURLcode FtpReplacement::put() {
    // What an earlier replacement left goes back first: this one's upload overwrites the temporary
    // name, which may hold its only whole copy.
    if (auto earlier = job_.record.find(job_.recordKey)) {
        state_ = *earlier;
        if (settle(Bound::Cancellable, true, false) == Settled::Unresolved) {
            std::snprintf(job_.details, CURL_ERROR_SIZE, "an earlier replacement could not be put right");
            return failed(job_.cancelled.load() ? CURLE_ABORTED_BY_CALLBACK : CURLE_PARTIAL_FILE);
        }
    }
    state_ = {ReplacementState::Stage::OldAside, job_.asidePath, size_, false};
    CURLcode rc = upload();
    job_.outcome.transferMs = job_.clock.elapsed();
    if (rc != CURLE_OK)
        return rc;
    if (!job_.enterCommit()) {
        removeOwnCut(job_.partPath, Bound::Cancellable, true);
        return CURLE_ABORTED_BY_CALLBACK;
    }
    struct Commit {
        Job& job;
        ~Commit() { job.leaveCommit(); }
    } commit{job_};
    return placeByRename();
}

// 1. The new file under the temporary name, counted at its size. The old one is untouched.
CURLcode FtpReplacement::upload() {
    CURLcode rc = job_.store(job_.partPath, job_.upload, Bound::Cancellable);
    if (rc == CURLE_OK) {
        look(false, true, false, Bound::Cancellable);
        if (part_.present() && !part_.is(size_)) {
            job_.saySize(part_.bytes, size_);
            rc = CURLE_PARTIAL_FILE;
        } else if (!part_.present()) {
            rc = whyNot();
        }
    }
    state_.partWhole = rc == CURLE_OK;
    if (rc != CURLE_OK) {
        job_.decide(rc);
        if (job_.uploadAt > 0)
            removeOwnCut(job_.partPath, Bound::Cancellable, true);
    }
    return rc;
}

// 2. Onto the name, over the old file where the server lets it.
CURLcode FtpReplacement::placeByRename() {
    const Job::Renamed r = job_.rename(job_.partPath, job_.finalPath, Bound::Committed);
    if (r.to.done())
        return CURLE_OK;
    if (r.from.unknown() || (r.from.code == 350 && r.to.unknown())) {
        failed(r.to.rc == CURLE_OK ? CURLE_RECV_ERROR : r.to.rc);
        // Made or not, the name holds a whole file; the new one, when the temporary name is gone.
        look(true, true, false, Bound::Restoring, true);
        if (part_.absent() && name_.is(size_))
            return CURLE_OK;
        if (part_.present())
            deletePart(Bound::Restoring);
        return CURLE_RECV_ERROR;
    }
    failed(CURLE_QUOTE_ERROR);
    // The server took the RNFR and refused the RNTO: it renames, but not over a file.
    if (r.from.code == 350)
        return placeAside();
    if (r.from.code >= 500)
        return placeOnName(); // it renames nothing
    // Refused for now: the old file is untouched under the name.
    look(true, false, false, Bound::Restoring);
    deletePart(Bound::Restoring);
    return CURLE_QUOTE_ERROR;
}

// 3a. The server refuses a rename over the old file: the old one goes aside, the new one takes the
// name, and only then, seen there whole, does the old one go; where the new one cannot take the
// name, the old one comes back.
CURLcode FtpReplacement::placeAside() {
    record();
    Job::Renamed r = job_.rename(job_.finalPath, state_.aside, Bound::Committed);
    if (r.from.code == 350 && r.to.refused()) {
        // An old copy that the server let nobody delete holds that name: one of its own.
        state_.aside = job_.finalPath + ".old-" + randomLetters(6);
        record();
        r = job_.rename(job_.finalPath, state_.aside, Bound::Committed);
    }
    if (!r.to.unknown() && !r.to.done()) {
        // Refused: the old file never moved; it is whole under the name.
        failed(CURLE_QUOTE_ERROR);
        forget();
        look(true, false, false, Bound::Restoring);
        deletePart(Bound::Restoring);
        return CURLE_QUOTE_ERROR;
    }
    if (r.to.done()) {
        const Job::Renamed placed = job_.rename(job_.partPath, job_.finalPath, Bound::Committed);
        if (placed.to.done()) {
            if (!deleteAside(Bound::Committed) && !name_.known())
                return CURLE_OK; // the record stays: the next replacement deletes the old copy
            forget();
            return CURLE_OK;
        }
        failed(placed.to.unknown() ? (placed.to.rc == CURLE_OK ? CURLE_RECV_ERROR : placed.to.rc)
                                   : CURLE_QUOTE_ERROR);
        return settle(Bound::Restoring, true, placed.to.unknown()) == Settled::NewInPlace ? CURLE_OK
                                                                                          : CURLE_QUOTE_ERROR;
    }
    failed(r.to.rc == CURLE_OK ? CURLE_RECV_ERROR : r.to.rc);
    // Where the old file went and whether the new one took the name, the server says.
    return settle(Bound::Restoring, true, true) == Settled::NewInPlace ? CURLE_OK : CURLE_RECV_ERROR;
}

// 3b. The server renames nothing: the bytes go onto the name itself and count only at their size.
// The old file is lost from the first byte, so the whole temporary name is kept until the name has
// been seen holding the new one.
CURLcode FtpReplacement::placeOnName() {
    state_.stage = ReplacementState::Stage::NameUntrusted;
    state_.aside.clear();
    state_.nameLeft = ReplacementState::kNameBeingWritten;
    record();
    CURLcode rc = CURLE_OK;
    for (int attempt = 0; attempt < 2; ++attempt) {
        rc = job_.store(job_.finalPath, job_.upload, Bound::Committed, attempt > 0);
        if (rc == CURLE_OK || outcomeUnknown(rc)) {
            look(true, false, false, Bound::Committed, rc != CURLE_OK);
            if (name_.is(size_)) {
                forget();
                deletePart(Bound::Restoring);
                return CURLE_OK;
            }
            if (rc == CURLE_OK) {
                job_.saySize(name_.bytes, size_);
                rc = CURLE_PARTIAL_FILE;
            }
        }
        job_.decide(rc);
    }
    // What the name holds is cut: it goes, and the whole temporary name stays for the next
    // replacement or download to put back.
    if (dropCut(Bound::Restoring)) {
        forget();
        deletePart(Bound::Restoring);
        return CURLE_OK;
    }
    return rc;
}

// ---- Putting right what an earlier replacement left -------------------------------------------

FtpReplacement::Settled FtpReplacement::settle(Bound bound, bool putBack, bool fresh) {
    wholeCopy_.clear();
    const Settled settled = state_.stage == ReplacementState::Stage::OldAside
                                ? settleAside(bound, putBack, fresh)
                                : settleOnName(bound, putBack, fresh);
    if (settled != Settled::Unresolved)
        wholeCopy_.clear(); // the name holds it
    return settled;
}

// The old file went aside (or was about to). Renames alone moved the files, so whatever lies under
// a name is whole: the name holds the new file (seen at its size, the temporary name gone) or a
// whole one the renames brought back, or it is empty and the old copy goes back.
FtpReplacement::Settled FtpReplacement::settleAside(Bound bound, bool putBack, bool fresh) {
    const bool ours = state_.size >= 0; // a state guessed without a record touches only the old copy
    for (int round = 0; round < kSettleRounds; ++round) {
        look(true, ours, false, bound, std::exchange(fresh, false));
        if (!name_.known() || (ours && !part_.known()))
            return Settled::Unresolved;
        if (name_.present()) {
            if (ours && part_.absent() && name_.is(state_.size)) {
                if (!deleteAside(bound) && !name_.known())
                    return Settled::Unresolved;
                forget();
                return Settled::NewInPlace;
            }
            if (ours && part_.present())
                deletePart(bound);
            forget();
            return Settled::Resolved;
        }
        look(false, false, true, bound);
        if (aside_.present()) {
            wholeCopy_ = state_.aside;
            if (!putBack)
                return Settled::Unresolved;
            fresh = job_.rename(state_.aside, job_.finalPath, bound).to.unknown();
            continue; // whatever its reply, the next round sees what it did
        }
        if (!aside_.absent())
            return Settled::Unresolved;
        if (ours && state_.partWhole && part_.is(state_.size)) {
            wholeCopy_ = job_.partPath;
            if (!putBack)
                return Settled::Unresolved;
            fresh = job_.rename(job_.partPath, job_.finalPath, bound).to.unknown();
            continue;
        }
        if (ours)
            forget(); // nothing whole is left
        return Settled::Resolved;
    }
    return Settled::Unresolved;
}

// The name was being overwritten. The record is acted on only while the server still shows what
// this computer left: the new file whole under the temporary name, and under the name nothing, or
// the cut it left (a strict prefix of that copy, at the size it recorded). Any other file under the
// name is another computer's backup: it stays, and the record goes.
FtpReplacement::Settled FtpReplacement::settleOnName(Bound bound, bool putBack, bool fresh) {
    for (int round = 0; round < kSettleRounds; ++round) {
        look(true, true, false, bound, std::exchange(fresh, false));
        if (!name_.known() || !part_.known())
            return Settled::Unresolved;
        if (name_.is(state_.size)) {
            if (part_.is(state_.size))
                deletePart(bound);
            forget();
            return Settled::NewInPlace;
        }
        if (!state_.partWhole || !part_.is(state_.size)) {
            forget(); // the whole copy is gone: another computer's backup took its place
            return Settled::Resolved;
        }
        std::optional<QByteArray> copy;
        if (name_.present()) {
            const qint64 left = state_.nameLeft;
            const bool asLeft =
                left >= 0 ? name_.is(left)
                          : left == ReplacementState::kNameBeingWritten && name_.bytes < state_.size;
            if (!asLeft) {
                forget();
                return Settled::Resolved;
            }
            copy = read(job_.partPath, state_.size, bound);
            const auto atName = name_.bytes > 0 ? read(job_.finalPath, state_.size, bound) : QByteArray();
            if (!copy || copy->size() != state_.size || !atName)
                return Settled::Unresolved;
            if (!copy->startsWith(*atName)) {
                forget();
                return Settled::Resolved;
            }
        }
        wholeCopy_ = job_.partPath;
        if (!putBack)
            return Settled::Unresolved;
        if (!copy)
            copy = read(job_.partPath, state_.size, bound);
        if (!copy || !storeOverCut(*copy, bound))
            return Settled::Unresolved;
    }
    return Settled::Unresolved;
}

// ---- GetReplaced ----------------------------------------------------------------------------

CURLcode FtpReplacement::get() {
    QByteArray readPath = job_.finalPath;
    const auto earlier = job_.record.find(job_.recordKey);
    if (earlier) {
        state_ = *earlier;
        if (settle(Bound::Cancellable, true, false) == Settled::Unresolved) {
            if (wholeCopy_.isEmpty())
                return failed(whyNot());
            readPath = wholeCopy_;
        }
    }
    CURLcode rc = job_.fetch(readPath, -1, Bound::Cancellable);
    if (rc == CURLE_REMOTE_FILE_NOT_FOUND && job_.sizeTold < 0 && !earlier) {
        // No record of the name here (a replacement cut off on another computer, say): the old
        // file goes to ".old" first.
        job_.decide(rc);
        state_ = {ReplacementState::Stage::OldAside, job_.asidePath, -1, false};
        settle(Bound::Cancellable, true, false);
        if (!wholeCopy_.isEmpty() || name_.present()) {
            rc = job_.fetch(name_.present() ? job_.finalPath : wholeCopy_, -1, Bound::Cancellable);
            job_.decided = false;
        }
        return rc;
    }
    if (rc == CURLE_OK && readPath == job_.finalPath)
        rc = readCut(Bound::Cancellable);
    else if (rc == CURLE_OK && earlier && readPath == job_.partPath && job_.written != state_.size)
        rc = failed(CURLE_PARTIAL_FILE);
    return rc;
}

// The name was read. Where a temporary name lies beside it, no newer than it, and the name's bytes
// are a strict prefix of it, the name was cut while the whole copy lay beside it (an account that
// may not rename, cut off where nobody could clean up): the copy is what is read. Where the server
// tells no times, such a name is no whole backup.
CURLcode FtpReplacement::readCut(Bound bound) {
    look(false, true, false, bound);
    if (!part_.present() || part_.bytes <= job_.written)
        return CURLE_OK;
    const qint64 limit = job_.maxBytes >= 0 ? job_.maxBytes : kMaxCountedBytes;
    const auto copy = read(job_.partPath, limit, bound);
    if (!copy || copy->size() <= job_.written)
        return CURLE_OK;
    QByteArray atName(job_.written, Qt::Uninitialized);
    if (::pread(job_.fd, atName.data(), size_t(atName.size()), 0) != atName.size())
        return failed(CURLE_READ_ERROR);
    if (!copy->startsWith(atName))
        return CURLE_OK;
    const QByteArray nameTime = modificationTime(job_.command("MDTM " + job_.finalPath, bound));
    const QByteArray partTime = modificationTime(job_.command("MDTM " + job_.partPath, bound));
    if (nameTime.isEmpty() || partTime.isEmpty() || partTime > nameTime) {
        std::snprintf(job_.details, CURL_ERROR_SIZE,
                      "the file under the name may be cut: the server tells no times");
        job_.notWhole = true;
        return failed(CURLE_PARTIAL_FILE);
    }
    if (::ftruncate(job_.fd, 0) != 0 ||
        ::pwrite(job_.fd, copy->constData(), size_t(copy->size()), 0) != copy->size())
        return failed(CURLE_WRITE_ERROR);
    job_.written = copy->size();
    return CURLE_OK;
}

CURLcode Transfer::Job::replace() {
    return FtpReplacement(*this).put();
}

CURLcode Transfer::Job::getReplaced() {
    return FtpReplacement(*this).get();
}

} // namespace platform
