#include "PrintSystem.h"

#include <QFile>
#include <QLoggingCategory>
#include <QMarginsF>
#include <QPageSize>
#include <QSizeF>

#include <cups/cups.h>
#include <dlfcn.h>

Q_DECLARE_LOGGING_CATEGORY(lcPagePrinter)

namespace sheet {
namespace {

using Clock = std::chrono::steady_clock;

// How long the connection waits in silence before asking whether to go on, and so about how long
// past its time a printout gives up (a request's own one-second wait in libcups for the server's
// go-ahead may come on top).
constexpr double kWaitStepSeconds = 0.25;

// The functions of libcups a printout calls, of the types its header declares. Only the header's
// declarations are used, never a definition of ours beside the library's own.
struct Cups {
    decltype(&::cupsSetServer) setServer;
    decltype(&::cupsServer) server;
    decltype(&::ippPort) port;
    decltype(&::cupsEncryption) encryption;
    decltype(&::httpConnect2) connect;
    decltype(&::httpSetTimeout) setTimeout;
    decltype(&::httpClose) close;
    decltype(&::cupsGetDests2) getDests;
    decltype(&::cupsGetDest) getDest;
    decltype(&::cupsFreeDests) freeDests;
    decltype(&::cupsCopyDestInfo) copyDestInfo;
    decltype(&::cupsFreeDestInfo) freeDestInfo;
    decltype(&::cupsGetDestMediaDefault) mediaDefault;
    decltype(&::cupsCreateDestJob) createJob;
    decltype(&::cupsStartDestDocument) startDocument;
    decltype(&::cupsWriteRequestData) writeData;
    decltype(&::cupsFinishDestDocument) finishDocument;
    decltype(&::cupsCancelDestJob) cancelJob;
    decltype(&::cupsLastErrorString) lastError;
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
        need(t.connect, "httpConnect2");
        need(t.setTimeout, "httpSetTimeout");
        need(t.close, "httpClose");
        need(t.getDests, "cupsGetDests2");
        need(t.getDest, "cupsGetDest");
        need(t.freeDests, "cupsFreeDests");
        need(t.copyDestInfo, "cupsCopyDestInfo");
        need(t.freeDestInfo, "cupsFreeDestInfo");
        need(t.mediaDefault, "cupsGetDestMediaDefault");
        need(t.createJob, "cupsCreateDestJob");
        need(t.startDocument, "cupsStartDestDocument");
        need(t.writeData, "cupsWriteRequestData");
        need(t.finishDocument, "cupsFinishDestDocument");
        need(t.cancelJob, "cupsCancelDestJob");
        need(t.lastError, "cupsLastErrorString");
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

} // namespace

struct PrintSystem::Session {
    const Cups* cups = nullptr;
    Clock::time_point deadline;
    http_t* http = nullptr;
    bool gaveUp = false;
    cups_dest_t* dests = nullptr;
    int destCount = 0;
    cups_dest_t* dest = nullptr; // the chosen queue, one of dests
    QString queue;
    cups_dinfo_t* info = nullptr;

    // The connection's waits go on while the printout has time left; a wait that would go past it
    // is given up, and so is every request after it.
    static int keepWaiting(http_t*, void* self) {
        auto* s = static_cast<Session*>(self);
        if (Clock::now() < s->deadline)
            return 1;
        s->gaveUp = true;
        return 0;
    }
    // False (and why, in the log) once the print system did not answer in time.
    bool answered(const char* what) const {
        if (gaveUp)
            qCWarning(lcPagePrinter).nospace()
                << "the print system did not answer within "
                << std::chrono::duration<double>(kAnswerTime).count() << " s: " << what;
        return !gaveUp;
    }
};

PrintSystem::PrintSystem() : s_(std::make_unique<Session>()) {
    s_->cups = cups();
    s_->deadline = Clock::now() + kAnswerTime;
}

PrintSystem::~PrintSystem() {
    if (s_->cups == nullptr)
        return;
    if (s_->info != nullptr)
        s_->cups->freeDestInfo(s_->info);
    if (s_->dests != nullptr)
        s_->cups->freeDests(s_->destCount, s_->dests);
    if (s_->http != nullptr)
        s_->cups->close(s_->http);
}

void PrintSystem::setRequestHook(std::function<void(Request)> hook) {
    requestHook() = std::move(hook);
}

std::optional<QString> PrintSystem::chooseQueue() {
    const Cups* c = s_->cups;
    if (c == nullptr || s_->http != nullptr)
        return std::nullopt;
    aboutToAsk(Request::Listing);
    c->setServer(nullptr); // the address as the environment and client.conf give it now
    const QString server = QString::fromUtf8(c->server());
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(s_->deadline - Clock::now());
    if (left.count() > 0)
        s_->http = c->connect(c->server(), c->port(), nullptr, AF_UNSPEC, c->encryption(), 1,
                              int(left.count()), nullptr);
    if (s_->http == nullptr) {
        // libcups keeps no cause of a failed connection (errno is that of its clean-up).
        qCWarning(lcPagePrinter) << "the print system did not answer at" << server;
        return std::nullopt;
    }
    c->setTimeout(s_->http, kWaitStepSeconds, &Session::keepWaiting, s_.get());

    s_->destCount = c->getDests(s_->http, &s_->dests);
    if (!s_->answered("the printers were not listed"))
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
    if (s_->dest == nullptr || s_->gaveUp)
        return false;
    aboutToAsk(Request::Queue);
    s_->info = c->copyDestInfo(s_->http, s_->dest);
    if (!s_->answered("the queue did not say what it takes"))
        return false;
    if (s_->info == nullptr) {
        qCWarning(lcPagePrinter) << "the queue" << s_->queue
                                 << "did not say what it takes:" << c->lastError();
        return false;
    }
    cups_size_t size{};
    const bool named = c->mediaDefault(s_->http, s_->dest, s_->info, CUPS_MEDIA_FLAGS_DEFAULT, &size) != 0;
    if (!s_->answered("the queue did not name its paper"))
        return false;
    if (named && size.width > 0 && size.length > 0) {
        // Sizes and margins in hundredths of a millimetre.
        const QPageLayout layout(
            QPageSize(QSizeF(size.width, size.length) / 100.0, QPageSize::Millimeter), QPageLayout::Portrait,
            QMarginsF(size.left, size.top, size.right, size.bottom) / 100.0, QPageLayout::Millimeter);
        if (layout.isValid())
            *paper = Paper{layout, QByteArray(size.media, qstrnlen(size.media, sizeof size.media))};
    }
    if (!*paper)
        qCInfo(lcPagePrinter) << "the queue" << s_->queue << "names no paper of its own";
    return true;
}

bool PrintSystem::submit(const QString& pdfFile, const QString& title, const QByteArray& media) {
    const Cups* c = s_->cups;
    if (s_->info == nullptr || s_->gaveUp)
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
        c->createJob(s_->http, s_->dest, s_->info, &job, name.constData(), media.isEmpty() ? 0 : 1, &option);
    if (!s_->answered("the job was not created"))
        return false;
    if (job == 0 || created > IPP_STATUS_OK_CONFLICTING) {
        qCWarning(lcPagePrinter) << "the print system did not accept the job on" << s_->queue << ":"
                                 << c->lastError();
        return false;
    }

    aboutToAsk(Request::Document);
    const bool started = c->startDocument(s_->http, s_->dest, s_->info, job, name.constData(),
                                          CUPS_FORMAT_PDF, 0, nullptr, 1) == HTTP_STATUS_CONTINUE;
    bool sent = started;
    while (sent && !pdf.atEnd()) {
        const QByteArray chunk = pdf.read(64 * 1024);
        sent = !chunk.isEmpty() &&
               c->writeData(s_->http, chunk.constData(), size_t(chunk.size())) == HTTP_STATUS_CONTINUE;
    }
    const ipp_status_t finished =
        started ? c->finishDocument(s_->http, s_->dest, s_->info) : IPP_STATUS_ERROR_INTERNAL;
    // Its answer after a wait given up is none: the job is not known to have arrived. No cancel is
    // sent then, as it would find no one to answer either.
    if (!s_->answered("the job's page was not taken"))
        return false;
    if (!sent || finished > IPP_STATUS_OK_CONFLICTING) {
        qCWarning(lcPagePrinter) << "the print system did not take the page of job" << job << "on"
                                 << s_->queue << ":" << c->lastError();
        c->cancelJob(s_->http, s_->dest, job);
        return false;
    }
    qCInfo(lcPagePrinter) << "job" << job << "accepted on" << s_->queue;
    return true;
}

} // namespace sheet
