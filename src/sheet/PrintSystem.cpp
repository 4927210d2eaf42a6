#include "PrintSystem.h"

#include <QFile>
#include <QLoggingCategory>
#include <QMarginsF>
#include <QPageSize>
#include <QSizeF>

#include <cups/cups.h>
#include <cups/pwg.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcPagePrinter)

namespace sheet {
namespace {

using Clock = std::chrono::steady_clock;

// How long a connection waits in silence before asking whether to go on, and so about how long
// past its time a request gives up (a request's own one-second wait in libcups for the server's
// go-ahead may come on top).
constexpr double kWaitStepSeconds = 0.25;
// Between two questions after a job: while the scheduler is still taking its page in, or after a
// question it left unanswered; and after a connection it did not take (not listening, restarting).
constexpr std::chrono::milliseconds kAskAgainAfter{150};
constexpr std::chrono::milliseconds kReconnectAfter{500};
// How long a scheduler may stay silent about a job whose page went whole before the wait ends: the
// job stays with it, and the printout is not called failed (printing again could give two sheets).
constexpr std::chrono::minutes kSilentJobBound{3};

// The functions of libcups a printout calls, of the types its header declares. Only the header's
// declarations are used, never a definition of ours beside the library's own.
struct Cups {
    decltype(&::cupsSetServer) setServer;
    decltype(&::cupsServer) server;
    decltype(&::ippPort) port;
    decltype(&::cupsEncryption) encryption;
    decltype(&::cupsUser) user;
    decltype(&::httpConnect2) connect;
    decltype(&::httpSetTimeout) setTimeout;
    decltype(&::httpFlushWrite) flushWrite;
    decltype(&::httpClose) close;
    decltype(&::cupsGetDests2) getDests;
    decltype(&::cupsGetDest) getDest;
    decltype(&::cupsFreeDests) freeDests;
    decltype(&::cupsGetOption) getOption;
    decltype(&::cupsCopyDestInfo) copyDestInfo;
    decltype(&::cupsFreeDestInfo) freeDestInfo;
    decltype(&::cupsFindDestDefault) findDefault;
    decltype(&::cupsFindDestSupported) findSupported;
    decltype(&::cupsGetDestMediaByName) mediaByName;
    decltype(&::cupsGetDestMediaCount) mediaCount;
    decltype(&::cupsGetDestMediaByIndex) mediaByIndex;
    decltype(&::pwgMediaForPWG) pwgForPwg;
    decltype(&::pwgMediaForPPD) pwgForPpd;
    decltype(&::pwgMediaForLegacy) pwgForLegacy;
    decltype(&::cupsCreateDestJob) createJob;
    decltype(&::cupsStartDestDocument) startDocument;
    decltype(&::cupsWriteRequestData) writeData;
    decltype(&::cupsFinishDestDocument) finishDocument;
    decltype(&::cupsCancelDestJob) cancelJob;
    decltype(&::cupsDoRequest) doRequest;
    decltype(&::cupsLastError) lastErrorCode;
    decltype(&::cupsLastErrorString) lastError;
    decltype(&::ippNewRequest) newRequest;
    decltype(&::ippAddString) addString;
    decltype(&::ippAddStrings) addStrings;
    decltype(&::ippAddInteger) addInteger;
    decltype(&::ippAddBoolean) addBoolean;
    decltype(&::ippFirstAttribute) firstAttribute;
    decltype(&::ippNextAttribute) nextAttribute;
    decltype(&::ippFindAttribute) findAttribute;
    decltype(&::ippGetCollection) collection;
    decltype(&::ippGetCount) count;
    decltype(&::ippGetName) name;
    decltype(&::ippGetInteger) integer;
    decltype(&::ippGetString) string;
    decltype(&::ippContainsString) containsString;
    decltype(&::ippGetStatusCode) statusCode;
    decltype(&::ippDelete) deleteIpp;
};

template <typename F> bool bind(void* handle, F& f, const char* name) {
    f = reinterpret_cast<F>(::dlsym(handle, name));
    if (f == nullptr)
        qCWarning(lcPagePrinter) << "libcups lacks" << name;
    return f != nullptr;
}

// libcups, opened once by the first printout; the library stays loaded. Null where it or one of
// the functions is missing.
const Cups* cups() {
    static const std::optional<Cups> table = []() -> std::optional<Cups> {
        void* h = ::dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
        if (h == nullptr) {
            qCWarning(lcPagePrinter) << "libcups could not be opened:" << ::dlerror();
            return std::nullopt;
        }
        Cups t{};
        bool ok = true; // every one is bound, so that the log names all that are missing
        const auto need = [&](auto& f, const char* name) { ok = bind(h, f, name) && ok; };
        need(t.setServer, "cupsSetServer");
        need(t.server, "cupsServer");
        need(t.port, "ippPort");
        need(t.encryption, "cupsEncryption");
        need(t.user, "cupsUser");
        need(t.connect, "httpConnect2");
        need(t.setTimeout, "httpSetTimeout");
        need(t.flushWrite, "httpFlushWrite");
        need(t.close, "httpClose");
        need(t.getDests, "cupsGetDests2");
        need(t.getDest, "cupsGetDest");
        need(t.freeDests, "cupsFreeDests");
        need(t.getOption, "cupsGetOption");
        need(t.copyDestInfo, "cupsCopyDestInfo");
        need(t.freeDestInfo, "cupsFreeDestInfo");
        need(t.findDefault, "cupsFindDestDefault");
        need(t.findSupported, "cupsFindDestSupported");
        need(t.mediaByName, "cupsGetDestMediaByName");
        need(t.mediaCount, "cupsGetDestMediaCount");
        need(t.mediaByIndex, "cupsGetDestMediaByIndex");
        need(t.pwgForPwg, "pwgMediaForPWG");
        need(t.pwgForPpd, "pwgMediaForPPD");
        need(t.pwgForLegacy, "pwgMediaForLegacy");
        need(t.createJob, "cupsCreateDestJob");
        need(t.startDocument, "cupsStartDestDocument");
        need(t.writeData, "cupsWriteRequestData");
        need(t.finishDocument, "cupsFinishDestDocument");
        need(t.cancelJob, "cupsCancelDestJob");
        need(t.doRequest, "cupsDoRequest");
        need(t.lastErrorCode, "cupsLastError");
        need(t.lastError, "cupsLastErrorString");
        need(t.newRequest, "ippNewRequest");
        need(t.addString, "ippAddString");
        need(t.addStrings, "ippAddStrings");
        need(t.addInteger, "ippAddInteger");
        need(t.addBoolean, "ippAddBoolean");
        need(t.firstAttribute, "ippFirstAttribute");
        need(t.nextAttribute, "ippNextAttribute");
        need(t.findAttribute, "ippFindAttribute");
        need(t.collection, "ippGetCollection");
        need(t.count, "ippGetCount");
        need(t.name, "ippGetName");
        need(t.integer, "ippGetInteger");
        need(t.string, "ippGetString");
        need(t.containsString, "ippContainsString");
        need(t.statusCode, "ippGetStatusCode");
        need(t.deleteIpp, "ippDelete");
        return ok ? std::optional<Cups>(t) : std::nullopt;
    }();
    return table ? &*table : nullptr;
}

std::function<void(PrintSystem::Request)>& requestHook() {
    static std::function<void(PrintSystem::Request)> hook;
    return hook;
}

void aboutToAsk(PrintSystem::Request r) {
    if (requestHook())
        requestHook()(r);
}

std::chrono::milliseconds leftUntil(Clock::time_point deadline) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
}

// A job as the scheduler shows it: its id, title and state, and whether it still waits for its
// page (job-incoming: created, its document not yet taken whole).
struct JobSeen {
    int id = 0;
    QByteArray title;
    ipp_jstate_t state = IPP_JSTATE_PENDING;
    bool incoming = false;
};

// One connection to the scheduler with a deadline of its own: its waits go on while there is time
// left; a wait that would go past it is given up, and so is every request after it.
struct Link {
    http_t* http = nullptr;
    Clock::time_point deadline;
    bool gaveUp = false;

    static int keepWaiting(http_t*, void* self) {
        auto* link = static_cast<Link*>(self);
        if (Clock::now() < link->deadline)
            return 1;
        link->gaveUp = true;
        return 0;
    }
};

} // namespace

struct PrintSystem::Session {
    const Cups* cups = nullptr;
    Link main;     // every request of the printout
    Link followUp; // a fresh one, after a silence on the first
    cups_dest_t* dests = nullptr;
    int destCount = 0;
    cups_dest_t* dest = nullptr; // the chosen queue, one of dests
    QString queue;
    cups_dinfo_t* info = nullptr;

    // Connects to the print system's address as it is now, for requests until `deadline`.
    bool open(Link& link, Clock::time_point deadline) {
        link.deadline = deadline;
        const auto left = leftUntil(deadline);
        if (left.count() > 0)
            link.http = cups->connect(cups->server(), cups->port(), nullptr, AF_UNSPEC, cups->encryption(), 1,
                                      int(left.count()), nullptr);
        if (link.http == nullptr)
            return false;
        cups->setTimeout(link.http, kWaitStepSeconds, &Link::keepWaiting, &link);
        return true;
    }
    // False (and why, in the log) once the print system did not answer in time on the link.
    bool answered(const Link& link, const char* what) const {
        if (link.gaveUp)
            qCWarning(lcPagePrinter).nospace() << "the print system did not answer in time: " << what;
        return !link.gaveUp;
    }

    QByteArray printerUri() const {
        if (const char* uri = cups->getOption("printer-uri-supported", dest->num_options, dest->options))
            return uri;
        return "ipp://localhost/printers/" + QByteArray(dest->name);
    }

    // The queue's entry for a paper, with its printable area (sizes and margins in hundredths of a
    // millimetre).
    static std::optional<Paper> paperOf(const cups_size_t& size) {
        if (size.width <= 0 || size.length <= 0)
            return std::nullopt;
        const QPageLayout layout(
            QPageSize(QSizeF(size.width, size.length) / 100.0, QPageSize::Millimeter), QPageLayout::Portrait,
            QMarginsF(size.left, size.top, size.right, size.bottom) / 100.0, QPageLayout::Millimeter);
        if (!layout.isValid())
            return std::nullopt;
        return Paper{layout, QByteArray(size.media, qstrnlen(size.media, sizeof size.media))};
    }

    // The queue's paper of this size (in hundredths of a millimetre), give or take a millimetre as
    // drivers round their sizes (cups-pdf's A5 is 148.52 × 209.9 mm). Looked for among the queue's
    // papers: libcups' own search by size takes such a size for a custom one of another size.
    std::optional<Paper> paperSized(int width, int length) {
        const Cups* c = cups;
        constexpr int kTolerance = 100;
        std::optional<cups_size_t> best;
        int bestDistance = kTolerance + 1;
        const int count = c->mediaCount(main.http, dest, info, CUPS_MEDIA_FLAGS_DEFAULT);
        for (int i = 0; i < count; ++i) {
            cups_size_t size{};
            if (!c->mediaByIndex(main.http, dest, info, i, CUPS_MEDIA_FLAGS_DEFAULT, &size))
                continue;
            const int distance = std::max(std::abs(size.width - width), std::abs(size.length - length));
            if (distance < bestDistance) {
                best = size;
                bestDistance = distance;
            }
        }
        return best ? paperOf(*best) : std::nullopt;
    }

    // The paper a name stands for, in the names CUPS users write: a PWG name ("iso_a5_148x210mm"),
    // a driver's ("A5", "Letter", "Legal", in any case) or an older IPP one ("iso-a5").
    const pwg_media_t* standardPaper(const QByteArray& name) const {
        if (const pwg_media_t* m = cups->pwgForPwg(name.constData()))
            return m;
        const QByteArray initial = name.left(1).toUpper();
        for (const QByteArray& ppdName : {name, initial + name.mid(1), initial + name.mid(1).toLower()})
            if (const pwg_media_t* m = cups->pwgForPpd(ppdName.constData()))
                return m;
        if (const pwg_media_t* m = cups->pwgForLegacy(name.constData()))
            return m;
        return cups->pwgForLegacy(name.toLower().constData());
    }

    // The paper `name` names on the queue (one of a list such as "A4,tray1"): the queue's entry
    // for it, or where the queue lists no papers at all (a raw queue) the paper's own size within
    // kUnknownMargins. std::nullopt where neither is known or the queue did not answer in time.
    std::optional<Paper> paperNamed(const QByteArray& names) {
        const Cups* c = cups;
        for (const QByteArray& name : names.split(',')) {
            const QByteArray trimmed = name.trimmed();
            if (trimmed.isEmpty())
                continue;
            // A name that tells its size is looked up by it, any other by its name.
            cups_size_t size{};
            const pwg_media_t* standard = standardPaper(trimmed);
            if (standard == nullptr) {
                if (c->mediaByName(main.http, dest, info, trimmed.constData(), CUPS_MEDIA_FLAGS_DEFAULT,
                                   &size))
                    return paperOf(size);
                continue;
            }
            if (auto paper = paperSized(standard->width, standard->length))
                return paper;
            ipp_attribute_t* listed = c->findSupported(main.http, dest, info, "media");
            if (listed != nullptr && c->count(listed) > 0)
                return std::nullopt; // a paper this queue does not have
            const QPageLayout layout(
                QPageSize(QSizeF(standard->width, standard->length) / 100.0, QPageSize::Millimeter),
                QPageLayout::Portrait, kUnknownMargins, QPageLayout::Point);
            if (layout.isValid())
                return Paper{layout, standard->pwg};
        }
        return std::nullopt;
    }

    // The queue's own default paper as the print system hands it to every client: its
    // media-default, or where that names none (CUPS 2.4 leaves it empty for some driver
    // descriptions) the size of its media-col-default.
    std::optional<Paper> defaultPaper() {
        const Cups* c = cups;
        if (ipp_attribute_t* media = c->findDefault(main.http, dest, info, "media")) {
            const QByteArray name = c->string(media, 0, nullptr);
            if (!name.isEmpty() && name != "unknown")
                if (auto paper = paperNamed(name))
                    return paper;
        }
        ipp_attribute_t* mediaCol = c->findDefault(main.http, dest, info, "media-col");
        ipp_t* col = mediaCol != nullptr ? c->collection(mediaCol, 0) : nullptr;
        ipp_attribute_t* sizeAttr =
            col != nullptr ? c->findAttribute(col, "media-size", IPP_TAG_BEGIN_COLLECTION) : nullptr;
        ipp_t* sizeCol = sizeAttr != nullptr ? c->collection(sizeAttr, 0) : nullptr;
        if (sizeCol == nullptr)
            return std::nullopt;
        ipp_attribute_t* x = c->findAttribute(sizeCol, "x-dimension", IPP_TAG_INTEGER);
        ipp_attribute_t* y = c->findAttribute(sizeCol, "y-dimension", IPP_TAG_INTEGER);
        if (x == nullptr || y == nullptr)
            return std::nullopt;
        return paperSized(c->integer(x, 0), c->integer(y, 0));
    }

    // What the scheduler said to a question about jobs: nothing in time (silent), or its status
    // with the jobs it showed.
    struct JobsAnswer {
        bool silent = true;
        ipp_status_t status = IPP_STATUS_ERROR_INTERNAL;
        std::vector<JobSeen> jobs;
        bool ok() const { return !silent && status <= IPP_STATUS_OK_CONFLICTING; }
    };

    // Sends `request` (about jobs of the chosen queue, for this user) on the link and reads the jobs
    // of the answer.
    JobsAnswer askJobs(Link& link, ipp_t* request) {
        const Cups* c = cups;
        const QByteArray uri = printerUri();
        c->addString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.constData());
        c->addString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, c->user());
        static const char* const wanted[] = {"job-id", "job-name", "job-state", "job-state-reasons"};
        c->addStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 4, nullptr,
                      wanted);
        ipp_t* reply = c->doRequest(link.http, request, "/");
        JobsAnswer out;
        out.status = reply != nullptr ? c->statusCode(reply) : c->lastErrorCode();
        // No answer: none in time, a connection lost, or a scheduler busy for now. A refusal to
        // show the jobs (authentication asked for) is an answer.
        const bool refused = out.status == IPP_STATUS_ERROR_NOT_AUTHORIZED ||
                             out.status == IPP_STATUS_ERROR_FORBIDDEN ||
                             out.status == IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED;
        const bool busy = out.status == IPP_STATUS_ERROR_BUSY ||
                          out.status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE ||
                          out.status == IPP_STATUS_ERROR_TEMPORARY;
        out.silent = link.gaveUp || busy || (reply == nullptr && !refused);
        if (reply != nullptr && !out.silent) {
            // The jobs' attributes come group by group, an attribute without a name between two.
            JobSeen seen;
            for (ipp_attribute_t* a = c->firstAttribute(reply);; a = c->nextAttribute(reply)) {
                const char* name = a != nullptr ? c->name(a) : nullptr;
                if (name == nullptr) {
                    if (seen.id > 0)
                        out.jobs.push_back(seen);
                    seen = {};
                    if (a == nullptr)
                        break;
                } else if (qstrcmp(name, "job-id") == 0) {
                    seen.id = c->integer(a, 0);
                } else if (qstrcmp(name, "job-name") == 0) {
                    seen.title = c->string(a, 0, nullptr);
                } else if (qstrcmp(name, "job-state") == 0) {
                    seen.state = ipp_jstate_t(c->integer(a, 0));
                } else if (qstrcmp(name, "job-state-reasons") == 0) {
                    seen.incoming = c->containsString(a, "job-incoming") != 0;
                }
            }
        }
        if (reply != nullptr)
            c->deleteIpp(reply);
        return out;
    }
    JobsAnswer showJob(Link& link, int job) {
        ipp_t* request = cups->newRequest(IPP_OP_GET_JOB_ATTRIBUTES);
        cups->addInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
        return askJobs(link, request);
    }
    JobsAnswer unfinishedJobs(Link& link) {
        ipp_t* request = cups->newRequest(IPP_OP_GET_JOBS);
        cups->addBoolean(request, IPP_TAG_OPERATION, "my-jobs", 1);
        cups->addString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "not-completed");
        return askJobs(link, request);
    }

    // A fresh connection in place of the follow-up one, for requests until `deadline`.
    bool reopen(Link& link, Clock::time_point deadline) {
        if (link.http != nullptr)
            cups->close(link.http);
        link = Link{};
        return open(link, deadline);
    }

    void cancel(Link& link, const std::vector<int>& jobs) {
        for (int id : jobs) {
            const ipp_status_t cancelled = cups->cancelJob(link.http, dest, id);
            if (!answered(link, "the job given up was not cancelled"))
                return;
            if (cancelled <= IPP_STATUS_OK_CONFLICTING)
                qCInfo(lcPagePrinter) << "job" << id << "on" << queue << "was given up and cancelled";
            else
                qCWarning(lcPagePrinter) << "job" << id << "on" << queue
                                         << "was given up and could not be cancelled:" << cups->lastError();
        }
    }

    // After a silence on the first connection once the page of job `job` has gone whole: asks after
    // the job on fresh connections until the scheduler answers (a silence says nothing of the job).
    // True where the scheduler holds or printed it, or stays silent longer than kSilentJobBound (the
    // job is left with it); false where it says the job was not taken (cancelled, aborted, not known)
    // or answers with an error. A job the scheduler, answering again, still shows taking its page in
    // after kAnswerTime is given up and cancelled.
    bool awaitJob(int job) {
        int silences = 0;
        const Clock::time_point silentUntil = Clock::now() + kSilentJobBound;
        std::optional<Clock::time_point> takingInUntil;
        for (;;) {
            aboutToAsk(Request::FollowUp);
            const bool connected = reopen(followUp, Clock::now() + kFollowUpTime);
            const JobsAnswer answer = connected ? showJob(followUp, job) : JobsAnswer{};
            if (answer.silent) {
                if (silences++ == 0)
                    qCInfo(lcPagePrinter) << "the print system is silent about job" << job << "on" << queue
                                          << "; it is asked again until it answers";
                if (Clock::now() >= silentUntil) {
                    qCWarning(lcPagePrinter) << "the print system stayed silent about job" << job << "on" << queue
                                             << "; its page went whole and the job is left with it";
                    return true;
                }
                std::this_thread::sleep_for(connected ? kAskAgainAfter : kReconnectAfter);
                continue;
            }
            if (silences > 1)
                qCInfo(lcPagePrinter) << "the print system answered after" << silences << "questions";
            silences = 0;
            const auto seen = std::find_if(answer.jobs.begin(), answer.jobs.end(),
                                           [job](const JobSeen& j) { return j.id == job; });
            if (answer.status == IPP_STATUS_ERROR_NOT_FOUND || (answer.ok() && seen == answer.jobs.end())) {
                qCWarning(lcPagePrinter)
                    << "job" << job << "on" << queue << "is not known to the print system";
                return false;
            }
            if (!answer.ok()) {
                qCWarning(lcPagePrinter) << "the print system did not show job" << job << "on" << queue << ":"
                                         << cups->lastError();
                return false;
            }
            if (!seen->incoming) {
                const bool kept = seen->state != IPP_JSTATE_CANCELED && seen->state != IPP_JSTATE_ABORTED;
                qCInfo(lcPagePrinter) << "job" << job << "on" << queue << "is in state" << int(seen->state)
                                      << (kept ? "(held or printed)" : "(not printed)");
                return kept;
            }
            if (!takingInUntil)
                takingInUntil = Clock::now() + kAnswerTime;
            if (Clock::now() >= *takingInUntil) {
                qCWarning(lcPagePrinter) << "job" << job << "on" << queue << "still waits for its page";
                cancel(followUp, {job});
                return false;
            }
            std::this_thread::sleep_for(kAskAgainAfter);
        }
    }

    // Cancels what a printout given up left in the queue, asked on a fresh connection for about
    // kFollowUpTime: job `job`, created and its page not whole, or with 0 (its creation went
    // unanswered, though the scheduler may have made it all the same) this user's jobs titled
    // `title` that still wait for their page.
    void cancelUnfinished(int job, const QByteArray& title) {
        aboutToAsk(Request::FollowUp);
        if (!reopen(followUp, Clock::now() + kFollowUpTime)) {
            qCWarning(lcPagePrinter) << "the print system did not answer again";
            return;
        }
        std::vector<int> givenUp;
        if (job > 0) {
            givenUp.push_back(job);
        } else {
            const JobsAnswer answer = unfinishedJobs(followUp);
            if (!answered(followUp, "the job was not found"))
                return;
            if (!answer.ok()) {
                qCWarning(lcPagePrinter) << "the print system did not show the job:" << cups->lastError();
                return;
            }
            for (const JobSeen& j : answer.jobs)
                if (j.title == title && j.incoming)
                    givenUp.push_back(j.id);
        }
        cancel(followUp, givenUp);
    }
};

PrintSystem::PrintSystem() : s_(std::make_unique<Session>()) {
    s_->cups = cups();
    s_->main.deadline = Clock::now() + kAnswerTime;
}

PrintSystem::~PrintSystem() {
    if (s_->cups == nullptr)
        return;
    if (s_->info != nullptr)
        s_->cups->freeDestInfo(s_->info);
    if (s_->dests != nullptr)
        s_->cups->freeDests(s_->destCount, s_->dests);
    for (const Link* link : {&s_->main, &s_->followUp})
        if (link->http != nullptr)
            s_->cups->close(link->http);
}

void PrintSystem::setRequestHook(std::function<void(Request)> hook) {
    requestHook() = std::move(hook);
}

std::optional<QString> PrintSystem::chooseQueue() {
    const Cups* c = s_->cups;
    if (c == nullptr || s_->main.http != nullptr)
        return std::nullopt;
    aboutToAsk(Request::Listing);
    c->setServer(nullptr); // the address as the environment and client.conf give it now
    if (!s_->open(s_->main, s_->main.deadline)) {
        // libcups keeps no cause of a failed connection (errno is that of its clean-up).
        qCWarning(lcPagePrinter) << "the print system did not answer at" << QString::fromUtf8(c->server());
        return std::nullopt;
    }
    s_->destCount = c->getDests(s_->main.http, &s_->dests);
    if (!s_->answered(s_->main, "the printers were not listed"))
        return std::nullopt;
    s_->dest = c->getDest(nullptr, nullptr, s_->destCount, s_->dests);
    if (s_->dest == nullptr && s_->destCount > 0) {
        s_->dest = &s_->dests[0];
        qCInfo(lcPagePrinter) << "no default printer is set; the first one is used";
    }
    if (s_->dest == nullptr) {
        qCWarning(lcPagePrinter) << "no printer:" << c->lastError();
        return std::nullopt;
    }
    s_->queue = QString::fromUtf8(s_->dest->name);
    if (s_->dest->instance != nullptr)
        s_->queue += u'/' + QString::fromUtf8(s_->dest->instance);
    return s_->queue;
}

bool PrintSystem::readQueue(std::optional<Paper>* paper) {
    *paper = std::nullopt;
    const Cups* c = s_->cups;
    if (s_->dest == nullptr || s_->main.gaveUp)
        return false;
    aboutToAsk(Request::Queue);
    s_->info = c->copyDestInfo(s_->main.http, s_->dest);
    if (!s_->answered(s_->main, "the queue did not say what it takes"))
        return false;
    if (s_->info == nullptr) {
        qCWarning(lcPagePrinter) << "the queue" << s_->queue
                                 << "did not say what it takes:" << c->lastError();
        return false;
    }
    // The user's own choice for the queue first (lpoptions' media, or PageSize as for a driver),
    // then the queue's default paper (libcups' own default media reads only the former, and
    // otherwise takes Letter).
    QByteArray chosen;
    for (const char* option : {"media", "PageSize"}) {
        chosen = c->getOption(option, s_->dest->num_options, s_->dest->options);
        if (!chosen.isEmpty())
            break;
    }
    if (!chosen.isEmpty()) {
        *paper = s_->paperNamed(chosen);
        if (!s_->answered(s_->main, "the queue did not name its paper"))
            return false;
        if (!*paper)
            qCWarning(lcPagePrinter) << "the queue" << s_->queue << "does not know the paper chosen for it"
                                     << chosen << "; its own is used";
    }
    if (!*paper) {
        *paper = s_->defaultPaper();
        if (!s_->answered(s_->main, "the queue did not name its paper"))
            return false;
    }
    if (*paper)
        qCInfo(lcPagePrinter) << "the page goes on" << (*paper)->media << "on" << s_->queue;
    else
        qCInfo(lcPagePrinter) << "the queue" << s_->queue << "names no paper of its own";
    return true;
}

bool PrintSystem::submit(const QString& pdfFile, const QString& title, const QByteArray& media) {
    const Cups* c = s_->cups;
    Link& main = s_->main;
    if (s_->info == nullptr || main.gaveUp)
        return false;
    QFile pdf(pdfFile);
    if (!pdf.open(QIODevice::ReadOnly)) {
        qCWarning(lcPagePrinter) << "the page to print could not be read:" << pdf.errorString();
        return false;
    }
    aboutToAsk(Request::Job);
    // A job goes to the printer itself, with the paper alone as an option (an instance's own
    // options are not applied).
    QByteArray mediaName = media;
    char mediaOption[] = "media";
    cups_option_t option{mediaOption, mediaName.data()};
    const QByteArray name = title.toUtf8();
    int job = 0;
    const ipp_status_t created =
        c->createJob(main.http, s_->dest, s_->info, &job, name.constData(), media.isEmpty() ? 0 : 1, &option);
    if (!s_->answered(main, "the job was not created")) {
        s_->cancelUnfinished(0, name);
        return false;
    }
    if (job == 0 || created > IPP_STATUS_OK_CONFLICTING) {
        qCWarning(lcPagePrinter) << "the print system did not accept the job on" << s_->queue << ":"
                                 << c->lastError();
        return false;
    }

    aboutToAsk(Request::Document);
    const bool started = c->startDocument(main.http, s_->dest, s_->info, job, name.constData(),
                                          CUPS_FORMAT_PDF, 0, nullptr, 1) == HTTP_STATUS_CONTINUE;
    bool sent = started;
    while (sent && !pdf.atEnd()) {
        const QByteArray chunk = pdf.read(64 * 1024);
        sent = !chunk.isEmpty() &&
               c->writeData(main.http, chunk.constData(), size_t(chunk.size())) == HTTP_STATUS_CONTINUE;
    }
    // The page has gone whole once what libcups holds of it is on its way too: all that is left of
    // the request then is its end.
    const bool whole = sent && c->flushWrite(main.http) >= 0 && !main.gaveUp;
    if (whole)
        aboutToAsk(Request::Finish);
    const ipp_status_t finished =
        started ? c->finishDocument(main.http, s_->dest, s_->info) : IPP_STATUS_ERROR_INTERNAL;
    if (!s_->answered(main, "the job's page was not answered")) {
        if (whole)
            return s_->awaitJob(job);
        s_->cancelUnfinished(job, name);
        return false;
    }
    if (!whole || finished > IPP_STATUS_OK_CONFLICTING) {
        qCWarning(lcPagePrinter) << "the print system did not take the page of job" << job << "on"
                                 << s_->queue << ":" << c->lastError();
        c->cancelJob(main.http, s_->dest, job);
        return false;
    }
    qCInfo(lcPagePrinter) << "job" << job << "accepted on" << s_->queue;
    return true;
}

} // namespace sheet
