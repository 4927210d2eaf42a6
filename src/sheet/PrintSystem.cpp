#include "PrintSystem.h"

#include <QFile>
#include <QLoggingCategory>
#include <QMarginsF>
#include <QPageSize>
#include <QSizeF>

#include <cups/cups.h>
#include <dlfcn.h>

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
// Between two questions after a job whose page the scheduler is still taking in.
constexpr std::chrono::milliseconds kAskAgainAfter{150};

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
    decltype(&::cupsGetDestMediaByName) mediaByName;
    decltype(&::cupsCreateDestJob) createJob;
    decltype(&::cupsStartDestDocument) startDocument;
    decltype(&::cupsWriteRequestData) writeData;
    decltype(&::cupsFinishDestDocument) finishDocument;
    decltype(&::cupsCancelDestJob) cancelJob;
    decltype(&::cupsDoRequest) doRequest;
    decltype(&::cupsLastErrorString) lastError;
    decltype(&::ippNewRequest) newRequest;
    decltype(&::ippAddString) addString;
    decltype(&::ippAddStrings) addStrings;
    decltype(&::ippAddInteger) addInteger;
    decltype(&::ippAddBoolean) addBoolean;
    decltype(&::ippFirstAttribute) firstAttribute;
    decltype(&::ippNextAttribute) nextAttribute;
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
        need(t.mediaByName, "cupsGetDestMediaByName");
        need(t.createJob, "cupsCreateDestJob");
        need(t.startDocument, "cupsStartDestDocument");
        need(t.writeData, "cupsWriteRequestData");
        need(t.finishDocument, "cupsFinishDestDocument");
        need(t.cancelJob, "cupsCancelDestJob");
        need(t.doRequest, "cupsDoRequest");
        need(t.lastError, "cupsLastErrorString");
        need(t.newRequest, "ippNewRequest");
        need(t.addString, "ippAddString");
        need(t.addStrings, "ippAddStrings");
        need(t.addInteger, "ippAddInteger");
        need(t.addBoolean, "ippAddBoolean");
        need(t.firstAttribute, "ippFirstAttribute");
        need(t.nextAttribute, "ippNextAttribute");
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

    // The job `job` as the scheduler shows it to this user, or with job 0 the user's unfinished jobs
    // on the queue; std::nullopt without an answer.
    std::optional<std::vector<JobSeen>> askJobs(Link& link, int job) {
        const Cups* c = cups;
        ipp_t* request = c->newRequest(job > 0 ? IPP_OP_GET_JOB_ATTRIBUTES : IPP_OP_GET_JOBS);
        const QByteArray uri = printerUri();
        c->addString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.constData());
        if (job > 0)
            c->addInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
        c->addString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, c->user());
        if (job == 0) {
            c->addBoolean(request, IPP_TAG_OPERATION, "my-jobs", 1);
            c->addString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "not-completed");
        }
        static const char* const wanted[] = {"job-id", "job-name", "job-state", "job-state-reasons"};
        c->addStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 4, nullptr,
                      wanted);
        ipp_t* reply = c->doRequest(link.http, request, "/");
        std::optional<std::vector<JobSeen>> out;
        if (!answered(link, "the job was not found")) {
        } else if (reply == nullptr || c->statusCode(reply) > IPP_STATUS_OK_CONFLICTING) {
            qCWarning(lcPagePrinter) << "the print system did not show the job:" << c->lastError();
        } else {
            // The jobs' attributes come group by group, an attribute without a name between two.
            out.emplace();
            JobSeen seen;
            for (ipp_attribute_t* a = c->firstAttribute(reply);; a = c->nextAttribute(reply)) {
                const char* name = a != nullptr ? c->name(a) : nullptr;
                if (name == nullptr) {
                    if (seen.id > 0)
                        out->push_back(seen);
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

    // After a silence on the first connection, asks on a fresh one what became of the job: `job`,
    // or with 0 (its creation went unanswered) one of this user's titled `title` that still waits
    // for its page. True where its page went whole and the scheduler holds or printed it; a job of
    // the printout still waiting for its page at the end is cancelled, so none stays in the queue.
    bool settleJob(int job, const QByteArray& title, bool pageWhole) {
        aboutToAsk(Request::FollowUp);
        if (!open(followUp, Clock::now() + kFollowUpTime)) {
            qCWarning(lcPagePrinter) << "the print system did not answer again";
            return false;
        }
        std::vector<int> givenUp;
        if (job > 0 && !pageWhole) {
            givenUp.push_back(job);
        } else {
            for (;;) {
                const auto seen = askJobs(followUp, job);
                if (!seen)
                    return false; // nothing known, and no one to cancel with
                bool askAgain = false;
                for (const JobSeen& j : *seen) {
                    if (job > 0 ? j.id != job : (j.title != title || !j.incoming))
                        continue;
                    if (job > 0 && !j.incoming) {
                        const bool kept = j.state != IPP_JSTATE_CANCELED && j.state != IPP_JSTATE_ABORTED;
                        qCInfo(lcPagePrinter)
                            << "job" << job << "on" << queue << "is in state" << int(j.state)
                            << (kept ? "(held or printed)" : "(not printed)");
                        return kept;
                    }
                    // Still taking its page in: once more while there is time, else given up.
                    if (job > 0 && leftUntil(followUp.deadline) > 2 * kAskAgainAfter)
                        askAgain = true;
                    else
                        givenUp.push_back(j.id);
                }
                if (!askAgain)
                    break;
                std::this_thread::sleep_for(kAskAgainAfter);
            }
        }
        for (int id : givenUp) {
            const ipp_status_t cancelled = cups->cancelJob(followUp.http, dest, id);
            if (!answered(followUp, "the job given up was not cancelled"))
                break;
            if (cancelled <= IPP_STATUS_OK_CONFLICTING)
                qCInfo(lcPagePrinter) << "job" << id << "on" << queue << "was given up and cancelled";
            else
                qCWarning(lcPagePrinter) << "job" << id << "on" << queue
                                         << "was given up and could not be cancelled:" << cups->lastError();
        }
        if (job > 0 && givenUp.empty())
            qCWarning(lcPagePrinter) << "job" << job << "on" << queue << "is not shown";
        return false;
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
    // The user's own choice for the queue first (lpoptions), then the queue's default paper: libcups'
    // own default media reads only the former, and otherwise takes Letter.
    QByteArray name = c->getOption("media", s_->dest->num_options, s_->dest->options);
    if (name.isEmpty())
        if (ipp_attribute_t* queueDefault = c->findDefault(s_->main.http, s_->dest, s_->info, "media"))
            name = c->string(queueDefault, 0, nullptr);
    cups_size_t size{};
    const bool named = !name.isEmpty() && c->mediaByName(s_->main.http, s_->dest, s_->info, name.constData(),
                                                         CUPS_MEDIA_FLAGS_DEFAULT, &size) != 0;
    if (!s_->answered(s_->main, "the queue did not name its paper"))
        return false;
    if (named && size.width > 0 && size.length > 0) {
        // Sizes and margins in hundredths of a millimetre.
        const QPageLayout layout(
            QPageSize(QSizeF(size.width, size.length) / 100.0, QPageSize::Millimeter), QPageLayout::Portrait,
            QMarginsF(size.left, size.top, size.right, size.bottom) / 100.0, QPageLayout::Millimeter);
        if (layout.isValid())
            *paper = Paper{layout, QByteArray(size.media, qstrnlen(size.media, sizeof size.media))};
    }
    if (!*paper && name.isEmpty())
        qCInfo(lcPagePrinter) << "the queue" << s_->queue << "names no paper of its own";
    else if (!*paper)
        qCWarning(lcPagePrinter) << "the queue" << s_->queue << "does not know its own paper" << name;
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
        s_->settleJob(0, name, false); // the scheduler may have made it all the same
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
    if (!s_->answered(main, "the job's page was not answered"))
        return s_->settleJob(job, name, whole);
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
