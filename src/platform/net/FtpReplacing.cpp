// The cloud backup's upload (PutDataReplacing) and download (GetReplaced) of one name.
//
// FTP offers no atomic replacement, and no size, reply, listing or time a backup can lean on to tell
// a whole copy from a cut one, or a file from none. So every copy put on the server is sealed
// (SealedCopy): whole exactly when its seal matches the bytes after it, newer exactly when its
// generation is higher. The server is the only state: each job surveys every place a copy may lie
// (the name, ".part", ".old", this computer's own temporary name, and those a listing or a copy's
// seal adds: other computers' temporary names and the ".old-" strays an earlier version left),
// reading each whatever a listing says. The pure plan (ReplacementPlan) decides the next step from
// that survey, the step is carried out, one command per exchange with its reply read, and where its
// outcome is unknown or not what the survey explains, the server is surveyed again on a fresh
// connection before anything else is destroyed.
//
// The steps run one after another on the job's one handle, so the connection of the step before
// is reused. The connection never leaves the login folder (no CWD), but to tell a folder the account
// may not enter from an empty one: every command names its file from there.
#include "platform/net/FtpJob.h"

#include "platform/ini/Codepage.h"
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
// gives up (a server that answers one thing and does another). Every refusal costs a survey.
constexpr int kMaxSurveys = 8;
constexpr int kMaxSteps = 32;
// The most places one survey reads (a listing or seals may add other computers' names).
constexpr size_t kMaxPlaces = 24;

} // namespace

class FtpReplacement {
    using Job = Transfer::Job;

  public:
    explicit FtpReplacement(Job& job) : job_(job) {}

    CURLcode put();
    CURLcode get();

  private:
    using Connection = Job::Connection;
    // What a listing of the name's folder came to.
    struct Listing {
        enum class Kind { Names, Refused, Unknown } kind = Kind::Unknown;
        QList<QByteArray> names;
        QByteArray reply; // the server's reply to NLST
    };
    // The step that failed last: its reply is the one the error quotes.
    struct Failure {
        CURLcode rc = CURLE_OK;
        long code = 0;
        QByteArray reply, details;
    };

    // The survey.
    bool survey(Connection connection);
    Listing list(Connection connection);
    void addListed(const QList<QByteArray>& names);
    int addPlace(Role role, const QByteArray& path);
    void addSealedBy(const QByteArray& bytes);
    Look read(const QByteArray& path, Connection connection);
    bool folderOpen();
    void reseal();

    // The loop and its steps.
    enum class Ended { Done, Take, NoCopy, NothingWhole, GaveUp };
    Ended run(Goal goal);
    bool surveyAgain();
    StepOutcome carryOut(const PlanStep& step);
    StepOutcome store(int place);
    StepOutcome rename(int from, int to);
    StepOutcome remove(int place);
    StepOutcome confirm();
    void dropOwnCut(int place);

    // The step's failure noted as it happened, with the reply to that step (or `reply`).
    void note(CURLcode rc, const FtpReply* reply = nullptr) {
        job_.decide(rc);
        failure_ = {rc, job_.decidingReply, job_.failingReply, job_.decidingDetails};
        if (reply && reply->code) {
            failure_.code = reply->code;
            failure_.reply = reply->line;
        }
    }
    // The job's end as failed: rc, with the reply of the step that failed last.
    CURLcode failed(CURLcode rc) {
        if (failure_.rc == CURLE_OK)
            return job_.decide(rc);
        job_.decidingReply = failure_.code;
        job_.failingReply = failure_.reply;
        job_.decidingDetails = job_.details[0] ? QByteArray(job_.details) : failure_.details;
        job_.decided = true;
        return rc;
    }
    CURLcode failedStep() { return failed(failure_.rc != CURLE_OK ? failure_.rc : CURLE_RECV_ERROR); }
    Bound bound() const { return committed_ ? Bound::Committed : Bound::Cancellable; }
    bool cancelledNow() const { return job_.cancelled.load() && !committed_; }
    void log(const QString& what) const {
        const QString path = job_.utf8Names
                                 ? QString::fromUtf8(job_.finalPath)
                                 : decodeGbk(job_.finalPath).value_or(QString::fromLatin1(job_.finalPath));
        qCInfo(lcTransfer).noquote() << "ftp" << job_.serverName << path << "-" << what;
    }
    QByteArray fileName() const { return job_.finalPath.mid(job_.finalPath.lastIndexOf('/') + 1); }
    QByteArray folder() const {
        const qsizetype slash = job_.finalPath.lastIndexOf('/');
        return slash >= 0 ? job_.finalPath.left(slash) : QByteArray();
    }

    Job& job_;
    Survey survey_;
    Rights rights_;
    NewCopy copy_; // the backup's
    bool listingTrusted_ = true;
    bool committed_ = false; // the new copy lies whole on the server: a cancel lets the steps end
    int surveys_ = 0;
    Failure failure_;
};

// ---- The survey -----------------------------------------------------------------------------

// The names in the name's folder (NLST). A listing proves no absence: it only adds places.
FtpReplacement::Listing FtpReplacement::list(Connection connection) {
    job_.prepareStep(connection == Connection::Fresh, {});
    const QByteArray address = folder().isEmpty() ? job_.siteUrl + '/' : job_.urlOf(folder()) + '/';
    curl_easy_setopt(job_.handle, CURLOPT_URL, address.constData());
    curl_easy_setopt(job_.handle, CURLOPT_DIRLISTONLY, 1L);
    job_.received.clear();
    job_.receiveLimit = 4 * 1024 * 1024;
    job_.overflow = false;
    curl_easy_setopt(job_.handle, CURLOPT_WRITEFUNCTION, &Job::toMemory);
    curl_easy_setopt(job_.handle, CURLOPT_WRITEDATA, &job_);
    const CURLcode rc = job_.perform(job_.handle, bound());
    curl_easy_setopt(job_.handle, CURLOPT_DIRLISTONLY, 0L);
    // libcurl takes a 450 to NLST for an empty folder and ends Ok: a listing counts only when the
    // server began to send it. (The last reply code may be another connection's "221" to QUIT.)
    Listing listing;
    listing.reply = job_.replies.replyToCommandStarting("NLST");
    const QByteArray body = std::exchange(job_.received, {});
    if (FtpReplies::codeOfLine(listing.reply) >= 400) {
        listing.kind = Listing::Kind::Refused;
        return listing;
    }
    if (rc != CURLE_OK)
        return listing;
    listing.kind = Listing::Kind::Names;
    for (QByteArray line : body.split('\n')) {
        line = line.trimmed();
        if (!line.isEmpty())
            listing.names.append(line.mid(line.lastIndexOf('/') + 1));
    }
    return listing;
}

int FtpReplacement::addPlace(Role role, const QByteArray& path) {
    if (const int at = survey_.find(path); at >= 0)
        return at;
    if (survey_.places.size() >= kMaxPlaces)
        return -1;
    Place p;
    p.role = role;
    p.path = path;
    survey_.places.push_back(std::move(p));
    return int(survey_.places.size()) - 1;
}

// What a listing adds: the strays of an earlier version and other computers' temporary names.
void FtpReplacement::addListed(const QList<QByteArray>& names) {
    const QByteArray base = fileName();
    const QByteArray dir = folder().isEmpty() ? QByteArray() : folder() + '/';
    for (const QByteArray& n : names) {
        if (!n.startsWith(base))
            continue;
        const QByteArray suffix = n.mid(base.size());
        int at = -1;
        if (suffix.size() == 11 && suffix.startsWith(".old-"))
            at = addPlace(Role::Stray, dir + n);
        else if (suffix.size() == 1 + SealedCopy::kIdBytes + 5 && suffix.startsWith('.') &&
                 suffix.endsWith(".part") && SealedCopy::isComputerId(suffix.mid(1, SealedCopy::kIdBytes)))
            at = addPlace(Role::Other, dir + n);
        else
            at = survey_.find(dir + n);
        if (at >= 0)
            survey_.places[size_t(at)].listed = true;
    }
}

// A copy's seal names the computer that made it, and so where it keeps its new copy: a cut copy
// under the name may have its whole copy there though no listing shows it.
void FtpReplacement::addSealedBy(const QByteArray& bytes) {
    const QByteArray id = sealedBy(bytes);
    if (!id.isEmpty() && id != job_.computerId)
        addPlace(Role::Other, job_.finalPath + '.' + id + ".part");
}

Look FtpReplacement::read(const QByteArray& path, Connection connection) {
    Fetched f = job_.fetch(path, kMaxCopyBytes, bound(), connection);
    if (f.rc == CURLE_OK)
        return Look::of(std::move(f.body));
    if (f.rc == CURLE_REMOTE_FILE_NOT_FOUND)
        return Look::noFile();
    if (f.tooLarge)
        return Look::tooLarge();
    note(f.rc);
    return Look::failed();
}

// Looks at every place a copy may lie; false when the job was cancelled meanwhile. Every place is
// read, listed or not; what says "not there" or "not whole" is read a second time, on a fresh
// connection, and counts only when both answers agree.
bool FtpReplacement::survey(Connection connection) {
    ++surveys_;
    // What was refused at a place stays known; everything else is looked at anew.
    const Survey before = std::move(survey_);
    survey_ = {};
    for (auto [role, path] : {std::pair{Role::Name, job_.finalPath}, std::pair{Role::Part, job_.partPath},
                              std::pair{Role::Aside, job_.finalPath + ".old"}, std::pair{Role::Own, job_.ownPath}})
        addPlace(role, path);
    for (const Place& p : before.places)
        if (p.role == Role::Other && !p.state.is(CopyState::Kind::Absent))
            addPlace(p.role, p.path);

    Connection next = connection;
    std::optional<QList<QByteArray>> names;
    if (rights_.list) {
        Listing listing = list(std::exchange(next, Connection::Reused));
        if (listing.kind != Listing::Kind::Names && !cancelledNow()) {
            log((listing.kind == Listing::Kind::Refused
                     ? u"the listing was refused ("_s + SealedCopy::forLog(listing.reply) + u')'
                     : u"the listing broke off"_s) +
                u": asked once more on a fresh connection"_s);
            listing = list(Connection::Fresh);
            if (listing.kind == Listing::Kind::Refused) {
                rights_.list = false;
                log(u"the listing was refused again: the strays of before, if any, stay for the next backup"_s);
            }
        }
        if (listing.kind == Listing::Kind::Names)
            names = listing.names;
    }
    if (cancelledNow())
        return false;
    if (names)
        addListed(*names);

    // The first reads, on the connection in use; the seals they find may add places.
    std::vector<Look> first;
    for (size_t i = 0; i < survey_.places.size(); ++i) {
        if (survey_.places[i].role == Role::Stray) {
            first.push_back(Look::failed()); // only an earlier version wrote these: kept, never read
            continue;
        }
        Look look = read(survey_.places[i].path, std::exchange(next, Connection::Reused));
        if (cancelledNow())
            return false;
        if (look.kind == Look::Kind::Bytes)
            addSealedBy(look.bytes);
        first.push_back(std::move(look));
    }
    // The second reads, all on one fresh connection.
    next = Connection::Fresh;
    for (size_t i = 0; i < survey_.places.size(); ++i) {
        Place& p = survey_.places[i];
        if (p.role == Role::Stray) {
            p.state = CopyState::kept();
            continue;
        }
        std::optional<Look> second;
        const bool refusal = first[i].kind == Look::Kind::NoFile && p.listed;
        if (needsSecondLook(p.role, first[i], copy_) && !refusal) {
            second = read(p.path, std::exchange(next, Connection::Reused));
            if (cancelledNow())
                return false;
        }
        p.state = judgeLooks(p.role, p.listed, first[i], second, copy_, &p.bytes);
        const SealedCopy::Opened opened = SealedCopy::open(second ? second->bytes : first[i].bytes);
        if (opened.outOfRange)
            log(SealedCopy::forLog(p.path) +
                u": its seal's generation is beyond what a seal may carry, so it is no whole copy"_s);
    }
    // A listing that left out a file a read found says nothing of what it leaves out.
    if (names) {
        for (const Place& p : survey_.places)
            if (!p.listed && (p.state.is(CopyState::Kind::Whole) || p.state.is(CopyState::Kind::NotWhole)) &&
                listingTrusted_) {
                listingTrusted_ = false;
                log(u"the listing left out "_s + SealedCopy::forLog(p.path) +
                    u", which a read found: it is not trusted for the rest of the job"_s);
            }
    }
    std::optional<qint64> partSize;
    if (partSizeNeeded(survey_)) {
        if (const qint64 told = job_.sizeOf(job_.partPath, bound()); told >= 0)
            partSize = told;
    }
    judgeFilesOfBefore(survey_, partSize);
    keepRefusals(survey_, before);
    // The name was read before the other places: another computer may have put its copy there
    // since. A backup is done only once the name is read again, last.
    survey_.places[Survey::kName].state.read = false;
    log(u"survey: "_s + describe(survey_));
    return true;
}

// Whether the account may enter the name's folder: where it may not, every read says "no such
// file", and that is no empty folder. Asked on a fresh connection, which is left in that folder, so
// the next step takes another.
bool FtpReplacement::folderOpen() {
    if (folder().isEmpty())
        return true;
    const FtpReply r = job_.command("CWD " + folder(), bound(), Connection::Fresh);
    job_.inFileFolder = true;
    if (r.done())
        return true;
    note(r.unknown() ? (r.rc != CURLE_OK ? r.rc : CURLE_RECV_ERROR) : CURLE_REMOTE_ACCESS_DENIED, &r);
    log(u"the account may not enter the backup's folder ("_s + SealedCopy::forLog(r.line) + u')');
    return false;
}

// The new copy's generation above every copy the survey read; where another computer's copy has
// reached it meanwhile, the new copy is sealed anew, and what this job put up is a copy like others.
void FtpReplacement::reseal() {
    const qint64 generation = newGeneration(survey_, copy_.generation);
    if (generation == copy_.generation)
        return;
    if (copy_.generation > 0)
        log(u"another copy has reached generation %1: the new copy is sealed anew"_s.arg(copy_.generation));
    if (generation == SealedCopy::kMaxGeneration)
        log(u"the new copy takes the highest generation a seal may carry"_s);
    copy_.generation = generation;
    copy_.digest = SealedCopy::digest(job_.upload);
    copy_.sealed = SealedCopy::seal(job_.upload, generation, QDateTime::currentDateTimeUtc(),
                                    QSysInfo::machineHostName(), job_.computerId);
    for (Place& p : survey_.places)
        p.state.ours = false;
}

// ---- The steps ------------------------------------------------------------------------------

// The new copy onto a place, then shown whole there: by the size the server tells, or where it
// tells none, by reading it back. Onto the name (an account that may not rename), only once a look
// on this connection has shown the whole new copy beside it.
StepOutcome FtpReplacement::store(int place) {
    StepOutcome out;
    if (place == Survey::kName) {
        for (Place& p : survey_.places)
            if (p.state.isOurs() && &p != &survey_.places[Survey::kName]) {
                const Look look = read(p.path, Connection::Reused);
                if (look.kind != Look::Kind::Bytes || look.bytes != copy_.sealed) {
                    log(u"the new copy no longer lies whole beside the name"_s);
                    p.state = CopyState::unknown();
                    return out; // not carried out: a survey first
                }
                break;
            }
    }
    const QByteArray& path = survey_.places[size_t(place)].path;
    const CURLcode rc = job_.store(path, copy_.sealed, bound());
    if (job_.outcome.transferMs < 0)
        job_.outcome.transferMs = job_.clock.elapsed();
    if (rc != CURLE_OK) {
        note(rc);
        out.kind = outcomeUnknown(rc) ? StepOutcome::Kind::Unknown : StepOutcome::Kind::Refused;
        return out;
    }
    out.kind = StepOutcome::Kind::Done;
    const qint64 told = job_.sizeOf(path, bound());
    if (told == copy_.sealed.size()) {
        out.shown = StepOutcome::Shown::Whole;
        return out;
    }
    if (told >= 0) {
        job_.saySize(told, copy_.sealed.size());
        note(CURLE_PARTIAL_FILE);
        out.shown = StepOutcome::Shown::Short;
        return out;
    }
    // No size told (or "no such file" for what was just stored): the copy read back decides.
    const Look back = read(path, Connection::Reused);
    if (back.kind == Look::Kind::Bytes) {
        out.shown = back.bytes == copy_.sealed ? StepOutcome::Shown::ReadWhole : StepOutcome::Shown::Short;
        if (out.shown == StepOutcome::Shown::Short) {
            job_.saySize(back.bytes.size(), copy_.sealed.size());
            note(CURLE_PARTIAL_FILE);
        }
    } else if (back.kind == Look::Kind::NoFile) {
        out.shown = StepOutcome::Shown::NoFile;
    }
    return out;
}

StepOutcome FtpReplacement::rename(int from, int to) {
    const Job::Renamed r =
        job_.rename(survey_.places[size_t(from)].path, survey_.places[size_t(to)].path, bound());
    StepOutcome out;
    if (r.to.done()) {
        out.kind = StepOutcome::Kind::Done;
        return out;
    }
    if (r.from.unknown() || (r.from.code == 350 && r.to.unknown())) {
        note(r.to.rc != CURLE_OK ? r.to.rc : CURLE_RECV_ERROR);
        return out;
    }
    out.kind = StepOutcome::Kind::Refused;
    out.fromRefused = r.from.refused();
    note(CURLE_QUOTE_ERROR, out.fromRefused ? &r.from : &r.to);
    return out;
}

StepOutcome FtpReplacement::remove(int place) {
    const FtpReply r = job_.command("DELE " + survey_.places[size_t(place)].path, bound());
    StepOutcome out;
    if (r.done()) {
        out.kind = StepOutcome::Kind::Done;
    } else if (r.unknown()) {
        note(r.rc != CURLE_OK ? r.rc : CURLE_RECV_ERROR);
    } else {
        out.kind = StepOutcome::Kind::Refused;
        note(CURLE_QUOTE_ERROR, &r);
    }
    return out;
}

// The name read back: a reply is no proof that it holds the new copy.
StepOutcome FtpReplacement::confirm() {
    StepOutcome out;
    out.look = read(job_.finalPath, Connection::Reused);
    if (out.look->kind != Look::Kind::Failed)
        out.kind = StepOutcome::Kind::Done;
    return out;
}

StepOutcome FtpReplacement::carryOut(const PlanStep& step) {
    switch (step.kind) {
    case PlanStep::Kind::Store:
        return store(step.place);
    case PlanStep::Kind::Rename:
        return rename(step.place, step.to);
    case PlanStep::Kind::Delete:
        return remove(step.place);
    case PlanStep::Kind::Confirm:
        return confirm();
    default: {
        StepOutcome done;
        done.kind = StepOutcome::Kind::Done;
        return done;
    }
    }
}

// After a backup that failed: a cut copy of its own goes, on a fresh connection (a cancel leaves a
// second for it), and nothing else: what another computer put there meanwhile stays, and so does
// what may have arrived whole, for the next survey.
void FtpReplacement::dropOwnCut(int place) {
    const QByteArray& path = survey_.places[size_t(place)].path;
    if (place == Survey::kName) {
        const auto& ps = survey_.places;
        if (std::none_of(ps.begin() + 1, ps.end(), [](const Place& p) { return p.state.isOurs(); }))
            return;
    }
    Bound b = Bound::Restoring;
    const auto limit = job_.cleanupLimit(&b);
    const Fetched read = job_.fetch(path, kMaxCopyBytes, b, Connection::Fresh, limit);
    const bool readWhole = read.rc == CURLE_OK;
    const QByteArray& got = read.body;
    qint64 told = -1;
    if (!readWhole && copy_.sealed.startsWith(got))
        told = job_.sizeOf(path, b, Connection::Fresh, limit);
    if (!isOwnCut(copy_.sealed, got, readWhole, told))
        return;
    if (!job_.command("DELE " + path, b, Connection::Reused, limit).done())
        log(u"keeps a cut copy of its own under "_s + SealedCopy::forLog(path));
}

// ---- The loop -------------------------------------------------------------------------------

bool FtpReplacement::surveyAgain() {
    if (surveys_ >= kMaxSurveys || !survey(Connection::Fresh))
        return false;
    if (copy_.generation > 0)
        reseal();
    return true;
}

FtpReplacement::Ended FtpReplacement::run(Goal goal) {
    int lastStore = -1;
    // A copy of its own that the job left cut goes; under the name only while the new copy lies
    // whole beside it.
    auto giveUp = [&] {
        if (goal == Goal::Backup && lastStore >= 0 && (!committed_ || lastStore == Survey::kName))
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
            if (!surveyAgain())
                return giveUp();
            continue;
        default:
            break;
        }
        if (cancelledNow())
            return giveUp();
        if (step.kind == PlanStep::Kind::Store)
            lastStore = step.place;
        const StepOutcome outcome = carryOut(step);
        if (cancelledNow())
            return giveUp();
        const bool stale = applyOutcome(survey_, rights_, step, outcome, copy_);
        if (goal == Goal::Backup && !committed_) {
            for (const Place& p : survey_.places)
                if (p.state.isOurs() && job_.enterCommit())
                    committed_ = true;
        }
        if (stale) {
            log(u"the outcome is not what the survey explains: survey again"_s);
            if (!surveyAgain())
                return giveUp();
        }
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
        return failedStep();
    }
    reseal();
    switch (run(Goal::Backup)) {
    case Ended::Done:
        return CURLE_OK;
    case Ended::NothingWhole:
        std::snprintf(job_.details, CURL_ERROR_SIZE, "no place on the server takes the new copy");
        return failed(CURLE_UPLOAD_FAILED);
    default:
        if (job_.cancelled.load())
            return failed(CURLE_ABORTED_BY_CALLBACK);
        return failedStep();
    }
}

// ---- GetReplaced ----------------------------------------------------------------------------

// The record file's bytes of the newest whole copy, wherever it lies.
CURLcode FtpReplacement::get() {
    if (!survey(Connection::Reused))
        return failed(CURLE_ABORTED_BY_CALLBACK);
    Ended ended = run(Goal::Restore);
    if (ended == Ended::NoCopy && !folderOpen())
        ended = Ended::GaveUp;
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
        return failedStep();
    }
    const PlanStep take = nextStep(survey_, Goal::Restore, rights_);
    const QByteArray& copy = survey_.places[size_t(take.place)].bytes;
    const SealedCopy::Opened o = SealedCopy::open(copy);
    // Exactly the seal's length of bytes after it: nothing else of the file reaches the record file.
    const QByteArrayView payload = o.kind == SealedCopy::Kind::Whole
                                       ? QByteArrayView(copy).sliced(o.payloadAt, o.length)
                                       : QByteArrayView(copy);
    if (job_.maxBytes >= 0 && payload.size() > job_.maxBytes) {
        job_.overflow = true;
        return failed(CURLE_FILESIZE_EXCEEDED);
    }
    if (o.kind == SealedCopy::Kind::Whole)
        log(u"restores generation %1, made %2 on %3"_s.arg(o.generation)
                .arg(SealedCopy::forLog(o.made), SealedCopy::forLog(o.computer)));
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
