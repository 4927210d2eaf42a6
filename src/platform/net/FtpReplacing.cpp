// The cloud backup's upload (PutDataReplacing) and download (GetReplaced) of one name.
//
// FTP offers no atomic replacement, and no size, reply or time a backup can lean on to tell a whole
// copy from a cut one. So every copy put on the server is sealed (SealedCopy): whole exactly when
// its seal matches the bytes after it, newer exactly when its generation is higher. The server is
// the only state: each job surveys every place a copy may lie (the name, ".part", ".old", and the
// ".old-" strays an earlier version left), the pure plan (ReplacementPlan) decides the next step
// from that survey, the step is carried out, one command per exchange with its reply read, and
// where its outcome is unknown the server is surveyed again on a fresh connection.
//
// The steps run one after another on the job's one handle, so the connection of the step before
// is reused. The connection never leaves the login folder (no CWD): every command names its file
// from there.
#include "platform/net/FtpJob.h"

#include "platform/ini/Codepage.h"
#include "platform/ini/IniDocument.h"
#include "platform/net/CurlInit.h"
#include "platform/net/ReplacementPlan.h"
#include "platform/net/SealedCopy.h"

#include <QDateTime>
#include <QSysInfo>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace platform {
namespace {

// The largest copy read: a record file at its largest, and its seal.
constexpr qint64 kMaxCopyBytes = 64 * 1024 * 1024 + SealedCopy::kMaxSealBytes;

// How often one job looks at the server again, and how many steps it takes at most, before it
// gives up (a server that answers one thing and does another).
constexpr int kMaxSurveys = 4;
constexpr int kMaxSteps = 24;

// A file of before (an earlier version, or the original program) under the name is whole when it
// ends with a line end and reads as a record file (CP936, a section header, no NUL).
bool wholeFileOfBefore(const QByteArray& bytes) {
    return bytes.endsWith('\n') && IniDocument::readsAsIniFile(bytes);
}

} // namespace

class FtpReplacement {
    using Job = Transfer::Job;

  public:
    explicit FtpReplacement(Job& job) : job_(job) {}

    CURLcode put();
    CURLcode get();

  private:
    // What one read of a place came to.
    struct Read {
        enum class Kind { Bytes, NoFile, TooLarge, Failed } kind = Kind::Failed;
        QByteArray bytes;
        CURLcode rc = CURLE_OK;
    };
    enum class Listing { Listed, NotListed };
    using Connection = Job::Connection;
    // How a step ended: carried out, refused (nothing changed), or not known.
    enum class Outcome { Done, Refused, Unknown };

    // The survey.
    bool survey(Connection connection);
    std::optional<QList<QByteArray>> list(Connection connection);
    void look(Place& place, Listing listing, Connection connection);
    Read read(const QByteArray& path, Connection connection);
    CopyState judge(const Place& place, const QByteArray& bytes) const;
    void judgeFileOfBefore();

    // The loop and its steps.
    enum class Ended { Done, Take, NoCopy, NothingWhole, GaveUp };
    Ended run(Goal goal);
    Outcome carryOut(const PlanStep& step);
    Outcome store(int place);
    Outcome rename(int from, int to);
    Outcome remove(int place);
    void dropOwnCut(int place);

    CURLcode failed(CURLcode rc) {
        job_.decide(rc);
        return rc;
    }
    Bound bound() const { return committed_ ? Bound::Committed : Bound::Cancellable; }
    bool cancelledNow() const { return job_.cancelled.load() && !committed_; }
    void log(const QString& what) const {
        const QString path = job_.utf8Names
                                 ? QString::fromUtf8(job_.finalPath)
                                 : decodeGbk(job_.finalPath).value_or(QString::fromLatin1(job_.finalPath));
        qCInfo(lcTransfer).noquote() << "ftp" << job_.serverName << path << "-" << what;
    }

    Job& job_;
    Survey survey_;
    std::vector<QByteArray> held_; // what the last survey read at each place
    Rights rights_;
    bool mayList_ = true;
    bool committed_ = false; // the new copy lies whole on the server: a cancel lets the steps end
    int surveys_ = 0;
    CURLcode lastRc_ = CURLE_OK; // the last exchange that failed, for the error
    // The backup's new copy.
    qint64 generation_ = -1;
    QByteArray sealed_, digest_;
};

// ---- The survey -----------------------------------------------------------------------------

// The names in the name's folder (NLST), or nothing where the server lists none.
std::optional<QList<QByteArray>> FtpReplacement::list(Connection connection) {
    const qsizetype slash = job_.finalPath.lastIndexOf('/');
    const QByteArray folder = slash >= 0 ? job_.finalPath.left(slash) : QByteArray();
    job_.prepareStep(connection == Connection::Fresh, {});
    const QByteArray address = folder.isEmpty() ? job_.siteUrl + '/' : job_.urlOf(folder) + '/';
    curl_easy_setopt(job_.handle, CURLOPT_URL, address.constData());
    curl_easy_setopt(job_.handle, CURLOPT_DIRLISTONLY, 1L);
    job_.received.clear();
    job_.receiveLimit = 4 * 1024 * 1024;
    job_.overflow = false;
    curl_easy_setopt(job_.handle, CURLOPT_WRITEFUNCTION, &Job::toMemory);
    curl_easy_setopt(job_.handle, CURLOPT_WRITEDATA, &job_);
    const CURLcode rc = job_.perform(job_.handle, bound());
    curl_easy_setopt(job_.handle, CURLOPT_DIRLISTONLY, 0L);
    // libcurl takes a 450 to NLST for an empty folder and ends Ok: a listing counts only when its
    // transfer was answered as complete.
    const long code = job_.lastCode();
    if (rc == CURLE_OK && code != 226 && code != 250)
        return std::nullopt;
    if (rc != CURLE_OK) {
        // An account that may not list is answered so every time; anything else may pass.
        if (job_.lastCode() >= 500)
            mayList_ = false;
        return std::nullopt;
    }
    QList<QByteArray> names;
    for (QByteArray line : job_.received.split('\n')) {
        line = line.trimmed();
        if (!line.isEmpty())
            names.append(line.mid(line.lastIndexOf('/') + 1));
    }
    return names;
}

FtpReplacement::Read FtpReplacement::read(const QByteArray& path, Connection connection) {
    Read r;
    r.rc = job_.fetch(path, kMaxCopyBytes, bound(), connection);
    if (r.rc == CURLE_OK) {
        r.kind = Read::Kind::Bytes;
        r.bytes = job_.received;
    } else if (r.rc == CURLE_REMOTE_FILE_NOT_FOUND) {
        r.kind = Read::Kind::NoFile;
    } else if (r.rc == CURLE_FILESIZE_EXCEEDED || job_.overflow) {
        r.kind = Read::Kind::TooLarge;
    } else {
        lastRc_ = job_.decide(r.rc);
    }
    return r;
}

CopyState FtpReplacement::judge(const Place& place, const QByteArray& bytes) const {
    const SealedCopy::Opened opened = SealedCopy::open(bytes);
    switch (opened.kind) {
    case SealedCopy::Kind::Whole:
        return opened.generation == generation_ && opened.sha256 == digest_
                   ? CopyState::newCopy(opened.generation)
                   : CopyState::whole(opened.generation);
    case SealedCopy::Kind::Cut:
        return CopyState::notWhole();
    case SealedCopy::Kind::Unsealed:
        break;
    }
    if (!wholeFileOfBefore(bytes))
        return CopyState::notWhole();
    return place.role == Role::Name ? CopyState::ofBefore() : CopyState::kept();
}

// What one place holds. What says "not there" or "not whole" is asked twice, the second time on
// a fresh connection, and counts only when both answers agree: a refusal may look like a missing
// file, a read cut short like a cut copy, and acting on either could destroy the only whole copy.
void FtpReplacement::look(Place& place, Listing listing, Connection connection) {
    const size_t at = size_t(&place - survey_.places.data());
    held_[at].clear();
    if (place.role == Role::Stray) {
        // Only an earlier version wrote these: asides of before, never restored.
        place.state = CopyState::kept();
        return;
    }
    Read first = read(place.path, connection);
    if (first.kind == Read::Kind::Failed) {
        place.state = CopyState::unknown();
        return;
    }
    if (first.kind == Read::Kind::Bytes) {
        place.state = judge(place, first.bytes);
        if (place.state.is(CopyState::Kind::Whole)) {
            held_[at] = first.bytes;
            return;
        }
    }
    if (first.kind == Read::Kind::NoFile && listing == Listing::Listed) {
        place.state = CopyState::unknown(); // listed, yet not sent: a refusal
        return;
    }
    const Read second = read(place.path, Connection::Fresh);
    if (second.kind == Read::Kind::Bytes) {
        place.state = judge(place, second.bytes);
        if (place.state.is(CopyState::Kind::Whole))
            held_[at] = second.bytes;
        else if (first.kind != Read::Kind::Bytes || first.bytes != second.bytes)
            place.state = CopyState::unknown();
        else
            held_[at] = second.bytes;
        return;
    }
    if (second.kind == first.kind && second.kind != Read::Kind::Failed)
        place.state = second.kind == Read::Kind::NoFile ? CopyState::absent() : CopyState::notWhole();
    else
        place.state = CopyState::unknown();
}

// A file of before under the name that is a strict prefix of a file of before beside it was cut
// while that one lay whole beside it: it is no whole copy. Where the bytes read of an unsealed
// ".part" that is not whole begin the name, the name is whole only if ".part" truly holds no more
// (the size the server tells): else the read may have come short of a ".part" the name is a cut
// of, and the name is never restored (though nothing of it is lost before a sealed copy is up).
void FtpReplacement::judgeFileOfBefore() {
    Place& name = survey_.places[Survey::kName];
    if (!name.state.is(CopyState::Kind::Whole) || name.state.generation != 0)
        return;
    const QByteArray& atName = held_[Survey::kName];
    for (int i : {Survey::kPart, Survey::kAside}) {
        const QByteArray& beside = held_[size_t(i)];
        if (survey_.places[size_t(i)].state.generation == 0 && beside.size() > atName.size() &&
            beside.startsWith(atName))
            name.state = CopyState::notWhole();
    }
    const Place& part = survey_.places[Survey::kPart];
    const QByteArray& partBytes = held_[Survey::kPart];
    if (!name.state.is(CopyState::Kind::Whole) || !part.state.is(CopyState::Kind::NotWhole) ||
        SealedCopy::open(partBytes).kind != SealedCopy::Kind::Unsealed || !atName.startsWith(partBytes))
        return;
    const QByteArray size = "SIZE " + part.path;
    job_.commands({"*TYPE I", "*" + size}, bound());
    const QByteArray reply = job_.replies.replyTo(size);
    bool ok = false;
    const qint64 told = reply.mid(4).trimmed().toLongLong(&ok);
    if (FtpReplies::codeOfLine(reply) != 213 || !ok || told != partBytes.size())
        name.state = CopyState::kept();
}

// Looks at every place a copy may lie; false when the job was cancelled meanwhile.
bool FtpReplacement::survey(Connection connection) {
    ++surveys_;
    if (survey_.places.empty()) {
        survey_.places = {{Role::Name, job_.finalPath, {}},
                          {Role::Part, job_.partPath, {}},
                          {Role::Aside, job_.finalPath + ".old", {}}};
    }
    survey_.places.resize(3);
    std::optional<QList<QByteArray>> names;
    const bool mayListTried = mayList_;
    if (mayList_)
        names = list(connection);
    if (cancelledNow())
        return false;
    const QByteArray fileName = job_.finalPath.mid(job_.finalPath.lastIndexOf('/') + 1);
    if (names) {
        for (const QByteArray& n : *names) {
            const QByteArray suffix = n.mid(fileName.size());
            if (n.startsWith(fileName) && suffix.size() == 11 && suffix.startsWith(".old-"))
                survey_.places.push_back({Role::Stray, job_.finalPath + suffix, {}});
        }
    }
    held_.assign(survey_.places.size(), QByteArray());
    // The listing opened the fresh connection where there was one; else the first read does.
    Connection next = mayListTried ? Connection::Reused : connection;
    for (Place& place : survey_.places) {
        const QByteArray n = place.path.mid(place.path.lastIndexOf('/') + 1);
        if (names && !names->contains(n)) {
            place.state = CopyState::absent();
            continue;
        }
        look(place, names ? Listing::Listed : Listing::NotListed, std::exchange(next, Connection::Reused));
        if (cancelledNow())
            return false;
    }
    judgeFileOfBefore();
    log(u"survey: "_s + describe(survey_));
    return true;
}

// ---- The steps ------------------------------------------------------------------------------

// The new copy onto a place, then shown whole there: by the size the server tells, or where it
// tells none, by reading it back.
FtpReplacement::Outcome FtpReplacement::store(int place) {
    Place& p = survey_.places[size_t(place)];
    const CURLcode rc = job_.store(p.path, sealed_, bound());
    if (job_.outcome.transferMs < 0)
        job_.outcome.transferMs = job_.clock.elapsed();
    if (rc != CURLE_OK) {
        lastRc_ = job_.decide(rc);
        if (outcomeUnknown(rc)) {
            p.state = CopyState::unknown();
            return Outcome::Unknown;
        }
        p.storeRefused = true;
        p.state = CopyState::unknown(); // a refused store may have left something there
        return Outcome::Refused;
    }
    const QByteArray size = "SIZE " + p.path;
    job_.commands({"*TYPE I", "*" + size}, bound());
    const QByteArray reply = job_.replies.replyTo(size);
    if (FtpReplies::codeOfLine(reply) == 213) {
        bool ok = false;
        const qint64 told = reply.mid(4).trimmed().toLongLong(&ok);
        if (ok && told == sealed_.size()) {
            p.state = CopyState::newCopy(generation_);
            return Outcome::Done;
        }
        if (ok) {
            job_.saySize(told, sealed_.size());
            lastRc_ = job_.decide(CURLE_PARTIAL_FILE);
            p.state = CopyState::notWhole();
            return Outcome::Done;
        }
    }
    const Read back = read(p.path, Connection::Reused);
    if (back.kind != Read::Kind::Bytes) {
        p.state = CopyState::unknown();
        return Outcome::Unknown;
    }
    p.state = judge(p, back.bytes);
    if (!p.state.ours) {
        lastRc_ = job_.decide(CURLE_PARTIAL_FILE);
        p.state = CopyState::notWhole();
    }
    return Outcome::Done;
}

FtpReplacement::Outcome FtpReplacement::rename(int from, int to) {
    Place& a = survey_.places[size_t(from)];
    Place& b = survey_.places[size_t(to)];
    const Job::Renamed r = job_.rename(a.path, b.path, bound());
    if (r.to.done()) {
        b.state = a.state;
        a.state = CopyState::absent();
        return Outcome::Done;
    }
    if (r.from.unknown() || (r.from.code == 350 && r.to.unknown())) {
        lastRc_ = job_.decide(r.to.rc == CURLE_OK ? CURLE_RECV_ERROR : r.to.rc);
        return Outcome::Unknown;
    }
    lastRc_ = job_.decide(CURLE_QUOTE_ERROR);
    if (r.from.code >= 500)
        rights_.rename = false; // refused to rename at all
    else if (r.from.code == 350 && r.to.code >= 500) {
        if (b.state.is(CopyState::Kind::Absent))
            rights_.rename = false;
        else
            rights_.renameOver = false;
    }
    return Outcome::Refused;
}

FtpReplacement::Outcome FtpReplacement::remove(int place) {
    Place& p = survey_.places[size_t(place)];
    const FtpReply r = job_.command("DELE " + p.path, bound());
    if (r.done()) {
        p.state = CopyState::absent();
        return Outcome::Done;
    }
    if (r.unknown()) {
        lastRc_ = job_.decide(r.rc == CURLE_OK ? CURLE_RECV_ERROR : r.rc);
        return Outcome::Unknown;
    }
    // Even a 550 is taken for this file alone: a server may refuse one file and delete another,
    // and what else lies beside the name still goes.
    p.deleteRefused = true;
    return Outcome::Refused;
}

FtpReplacement::Outcome FtpReplacement::carryOut(const PlanStep& step) {
    switch (step.kind) {
    case PlanStep::Kind::Store:
        return store(step.place);
    case PlanStep::Kind::Rename:
        return rename(step.place, step.to);
    case PlanStep::Kind::Delete:
        return remove(step.place);
    default:
        return Outcome::Done;
    }
}

// After a backup that failed: a cut copy of its own goes, on a fresh connection (a cancel leaves a
// second for it). It is this job's where what the server sends begins the new copy (read whole, or
// at least its seal line), so what another computer put there meanwhile stays; it is cut where the
// file is shorter than the new copy, or, where the read broke off, where the server tells a size
// other than its length. What may have arrived whole stays for the next survey.
void FtpReplacement::dropOwnCut(int place) {
    const QByteArray& path = survey_.places[size_t(place)].path;
    if (place == Survey::kName) {
        const auto& ps = survey_.places;
        const bool ourCopyBeside = std::any_of(ps.begin() + 1, ps.end(), [](const Place& p) {
            return p.state.is(CopyState::Kind::Whole) && p.state.ours;
        });
        if (!ourCopyBeside)
            return;
    }
    Bound b = Bound::Restoring;
    const auto limit = job_.cleanupLimit(&b);
    const bool readWhole = job_.fetch(path, kMaxCopyBytes, b, Connection::Fresh, limit) == CURLE_OK;
    const QByteArray& got = job_.received;
    const qsizetype sealLine = sealed_.indexOf("\r\n") + 2;
    if (!sealed_.startsWith(got) || (!readWhole && got.size() < sealLine))
        return; // not this job's copy, or not known to be
    if (readWhole) {
        if (got.size() >= sealed_.size())
            return;
    } else {
        const QByteArray size = "SIZE " + path;
        job_.commands({"*TYPE I", "*" + size}, b, Connection::Fresh, limit);
        const qint64 told = FtpReplies::sizeOfLine(job_.replies.replyTo(size));
        if (told < 0 || told == sealed_.size())
            return;
    }
    if (!job_.command("DELE " + path, b, Connection::Reused, limit).done())
        log(u"keeps a cut copy of its own under "_s + QString::fromUtf8(path));
}

// ---- The loop -------------------------------------------------------------------------------

FtpReplacement::Ended FtpReplacement::run(Goal goal) {
    int lastStore = -1;
    // A copy of its own that the job left cut goes; under the name only while the new copy lies
    // whole beside it.
    auto giveUp = [&] {
        if (lastStore >= 0 && (!committed_ || lastStore == Survey::kName))
            dropOwnCut(lastStore);
        return Ended::GaveUp;
    };
    for (int steps = 0; steps < kMaxSteps; ++steps) {
        const PlanStep step = nextStep(survey_, goal, rights_);
        log(describe(step, survey_));
        switch (step.kind) {
        case PlanStep::Kind::Done:
            return Ended::Done;
        case PlanStep::Kind::Take:
            return Ended::Take;
        case PlanStep::Kind::NoCopy:
            return Ended::NoCopy;
        case PlanStep::Kind::NothingWhole:
            return Ended::NothingWhole;
        case PlanStep::Kind::Survey:
            if (surveys_ >= kMaxSurveys || !survey(Connection::Fresh))
                return giveUp();
            continue;
        default:
            break;
        }
        if (cancelledNow())
            return giveUp();
        if (step.kind == PlanStep::Kind::Store)
            lastStore = step.place;
        const Outcome outcome = carryOut(step);
        if (cancelledNow())
            return giveUp();
        if (goal == Goal::Backup && !committed_) {
            for (const Place& p : survey_.places)
                if (p.state.is(CopyState::Kind::Whole) && p.state.ours && job_.enterCommit())
                    committed_ = true;
        }
        if (outcome == Outcome::Unknown && (surveys_ >= kMaxSurveys || !survey(Connection::Fresh)))
            return giveUp();
    }
    log(u"gave up after %1 steps"_s.arg(kMaxSteps));
    return giveUp();
}

// ---- PutDataReplacing -----------------------------------------------------------------------

CURLcode FtpReplacement::put() {
    struct Commit {
        Job& job;
        bool& committed;
        ~Commit() {
            if (committed)
                job.leaveCommit();
        }
    } commit{job_, committed_};
    bool seen = survey(Connection::Reused);
    while (seen && survey_.anyUnknown() && surveys_ < kMaxSurveys)
        seen = survey(Connection::Fresh);
    if (!seen)
        return failed(CURLE_ABORTED_BY_CALLBACK);
    if (survey_.anyUnknown()) {
        std::snprintf(job_.details, CURL_ERROR_SIZE, "the server did not show what it holds");
        return failed(lastRc_ != CURLE_OK ? lastRc_ : CURLE_RECV_ERROR);
    }
    // Newer than every copy there, whole or not.
    generation_ = std::max<qint64>(0, survey_.highestGeneration()) + 1;
    for (const QByteArray& bytes : held_) {
        const SealedCopy::Opened o = SealedCopy::open(bytes);
        if (o.kind != SealedCopy::Kind::Unsealed)
            generation_ = std::max(generation_, o.generation + 1);
    }
    sealed_ = SealedCopy::seal(job_.upload, generation_, QDateTime::currentDateTimeUtc(),
                               QSysInfo::machineHostName());
    digest_ = SealedCopy::digest(job_.upload);
    switch (run(Goal::Backup)) {
    case Ended::Done:
        return CURLE_OK;
    case Ended::NothingWhole:
        std::snprintf(job_.details, CURL_ERROR_SIZE, "no place on the server takes the new copy");
        return failed(CURLE_UPLOAD_FAILED);
    default:
        if (job_.cancelled.load())
            return failed(CURLE_ABORTED_BY_CALLBACK);
        return failed(lastRc_ != CURLE_OK ? lastRc_ : CURLE_RECV_ERROR);
    }
}

// ---- GetReplaced ----------------------------------------------------------------------------

// The record file's bytes of the newest whole copy, wherever it lies.
CURLcode FtpReplacement::get() {
    if (!survey(Connection::Reused))
        return failed(CURLE_ABORTED_BY_CALLBACK);
    const Ended ended = run(Goal::Restore);
    job_.outcome.transferMs = job_.clock.elapsed();
    switch (ended) {
    case Ended::Take:
        break;
    case Ended::NoCopy:
        job_.sizeTold = -1;
        std::snprintf(job_.details, CURL_ERROR_SIZE, "no copy of the backup on the server");
        return failed(CURLE_REMOTE_FILE_NOT_FOUND);
    case Ended::NothingWhole:
        std::snprintf(job_.details, CURL_ERROR_SIZE, "no whole copy of the backup on the server");
        job_.notWhole = true;
        return failed(CURLE_PARTIAL_FILE);
    default:
        if (job_.cancelled.load())
            return failed(CURLE_ABORTED_BY_CALLBACK);
        return failed(lastRc_ != CURLE_OK ? lastRc_ : CURLE_RECV_ERROR);
    }
    const PlanStep take = nextStep(survey_, Goal::Restore, rights_);
    const QByteArray& copy = held_[size_t(take.place)];
    const SealedCopy::Opened o = SealedCopy::open(copy);
    const QByteArrayView payload =
        o.kind == SealedCopy::Kind::Whole ? QByteArrayView(copy).sliced(o.payloadAt) : QByteArrayView(copy);
    if (job_.maxBytes >= 0 && payload.size() > job_.maxBytes) {
        job_.overflow = true;
        return failed(CURLE_FILESIZE_EXCEEDED);
    }
    if (o.kind == SealedCopy::Kind::Whole)
        log(u"restores generation %1, made %2 on %3"_s.arg(o.generation)
                .arg(QString::fromLatin1(o.made), QString::fromLatin1(o.computer)));
    if (::ftruncate(job_.fd, 0) != 0 ||
        ::pwrite(job_.fd, payload.data(), size_t(payload.size()), 0) != payload.size())
        return failed(CURLE_WRITE_ERROR);
    job_.written = payload.size();
    return CURLE_OK;
}

CURLcode Transfer::Job::replace() {
    return FtpReplacement(*this).put();
}

CURLcode Transfer::Job::getReplaced() {
    return FtpReplacement(*this).get();
}

} // namespace platform
