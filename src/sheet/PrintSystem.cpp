#include "PrintSystem.h"

#include "platform/system/BoundedFile.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QMarginsF>
#include <QPageSize>
#include <QSizeF>

#include <cups/cups.h>
#include <cups/pwg.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcPagePrinter)

using namespace Qt::StringLiterals;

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
// An lpoptions file larger than this is not read (a user's holds a few lines a queue).
constexpr qsizetype kMaxOptionsFileBytes = 1024 * 1024;

std::atomic<std::chrono::milliseconds::rep> silentJobWaitMs{PrintSystem::kSilentJobWait.count()};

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
    decltype(&::cupsParseOptions) parseOptions;
    decltype(&::cupsFreeOptions) freeOptions;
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
        need(t.parseOptions, "cupsParseOptions");
        need(t.freeOptions, "cupsFreeOptions");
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

// The printing options users set with lpoptions, read from the files libcups reads them from for
// `lp`: the system's ($CUPS_SERVERROOT/lpoptions, by default /etc/cups/lpoptions), then the user's
// (~/.cups/lpoptions), whose lines count over the system's. Each line is "Dest" or "Default", a queue
// ("name" or "name/instance") and its options in lp's -o form; a later line counts over an earlier
// one. A file that is missing, no regular file or too large counts as empty.
class LpOptions {
  public:
    struct Line {
        bool isDefault = false;
        QByteArray name, instance;
        QList<std::pair<QByteArray, QByteArray>> options;
    };
    struct File {
        QString path;
        QList<Line> lines;
    };
    // Where an option or the default printer was found: its value, and the file's path.
    struct Found {
        QByteArray value;
        QString path;
    };

    explicit LpOptions(const Cups* c) {
        const QString root = qEnvironmentVariable("CUPS_SERVERROOT", u"/etc/cups"_s);
        files_ = {read(c, QDir::homePath() + u"/.cups/lpoptions"_s), read(c, root + u"/lpoptions"_s)};
    }

    // The queue the last Default line of the user's file names, else of the system's.
    std::optional<std::pair<Line, QString>> defaultLine() const {
        for (const File& f : files_)
            for (auto line = f.lines.crbegin(); line != f.lines.crend(); ++line)
                if (line->isDefault)
                    return std::pair(*line, f.path);
        return std::nullopt;
    }

    // The option (its name in any case) as set for the queue's instance, else for the queue itself.
    std::optional<Found> option(const char* name, const QByteArray& queue, const QByteArray& instance) const {
        QList<QByteArray> owners{QByteArray()};
        if (!instance.isEmpty())
            owners.prepend(instance);
        for (const QByteArray& owner : owners)
            for (const File& f : files_)
                for (auto line = f.lines.crbegin(); line != f.lines.crend(); ++line) {
                    if (line->name.compare(queue, Qt::CaseInsensitive) != 0 ||
                        line->instance.compare(owner, Qt::CaseInsensitive) != 0)
                        continue;
                    for (auto o = line->options.crbegin(); o != line->options.crend(); ++o)
                        if (o->first.compare(name, Qt::CaseInsensitive) == 0)
                            return Found{o->second, f.path};
                }
        return std::nullopt;
    }

  private:
    // The file's lines, as libcups takes them: a line's first word is its kind, "#" begins a
    // comment, and the options are parsed by libcups itself.
    static File read(const Cups* c, const QString& path) {
        File file{path, {}};
        const std::optional<QByteArray> bytes = platform::BoundedFile::read(path, kMaxOptionsFileBytes);
        if (!bytes)
            return file;
        for (QByteArray text : bytes->split('\n')) {
            if (const qsizetype hash = text.indexOf('#'); hash >= 0)
                text.truncate(hash);
            text = text.replace('\t', ' ').trimmed();
            const qsizetype kindEnd = text.indexOf(' ');
            const QByteArray kind = text.left(kindEnd);
            const bool isDefault = kind.compare("Default", Qt::CaseInsensitive) == 0;
            if (kindEnd < 0 || (!isDefault && kind.compare("Dest", Qt::CaseInsensitive) != 0))
                continue;
            QByteArray rest = text.mid(kindEnd + 1).trimmed();
            const qsizetype nameEnd = rest.indexOf(' ');
            const QByteArray queue = nameEnd < 0 ? rest : rest.left(nameEnd);
            rest = nameEnd < 0 ? QByteArray() : rest.mid(nameEnd + 1);
            Line line;
            line.isDefault = isDefault;
            const qsizetype slash = queue.indexOf('/');
            line.name = slash < 0 ? queue : queue.left(slash);
            line.instance = slash < 0 ? QByteArray() : queue.mid(slash + 1);
            cups_option_t* options = nullptr;
            const int count = c->parseOptions(rest.constData(), 0, &options);
            for (int i = 0; i < count; ++i)
                line.options.append(std::pair(QByteArray(options[i].name), QByteArray(options[i].value)));
            c->freeOptions(count, options);
            file.lines.append(line);
        }
        return file;
    }

    QList<File> files_; // the user's first
};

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
    std::optional<LpOptions> lpoptions;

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

    // The print system's own default printer (CUPS-Get-Default), empty where it has none or did not
    // say.
    QByteArray systemDefault() {
        ipp_t* request = cups->newRequest(IPP_OP_CUPS_GET_DEFAULT);
        static const char* const wanted[] = {"printer-name"};
        cups->addStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 1, nullptr,
                         wanted);
        ipp_t* reply = cups->doRequest(main.http, request, "/");
        QByteArray name;
        if (reply != nullptr && cups->statusCode(reply) <= IPP_STATUS_OK_CONFLICTING)
            if (ipp_attribute_t* a = cups->findAttribute(reply, "printer-name", IPP_TAG_NAME))
                name = cups->string(a, 0, nullptr);
        if (reply != nullptr)
            cups->deleteIpp(reply);
        return name;
    }

    // The queue a default names ("name" or "name/instance"), null where the print system lists none
    // of that name.
    cups_dest_t* listed(const QByteArray& named) const {
        const qsizetype slash = named.indexOf('/');
        const QByteArray name = slash < 0 ? named : named.left(slash);
        const QByteArray instance = slash < 0 ? QByteArray() : named.mid(slash + 1);
        return cups->getDest(name.constData(), instance.isEmpty() ? nullptr : instance.constData(), destCount,
                             dests);
    }

    // The default printer as `lp` takes it, the first that names a listed queue: LPDEST, PRINTER
    // (unless "lp", which stands for none), the Default line of the user's lpoptions, of the
    // system's, the print system's own default. Null where none does (or the print system did not
    // answer in time); the log says which was taken, and why any before it was not. *passedOver:
    // the defaults set that name no listed queue.
    cups_dest_t* chooseDefault(QStringList* passedOver) {
        QList<std::pair<QByteArray, QString>> named; // a queue, and what sets it
        for (const char* variable : {"LPDEST", "PRINTER"}) {
            const QByteArray value = qgetenv(variable);
            if (!value.isEmpty() && !(qstrcmp(variable, "PRINTER") == 0 && value == "lp"))
                named.append({value, QString::fromLatin1(variable)});
        }
        if (const auto line = lpoptions->defaultLine()) {
            const QByteArray queue = line->first.instance.isEmpty()
                                         ? line->first.name
                                         : line->first.name + '/' + line->first.instance;
            named.append({queue, u"the Default line of "_s + line->second});
        }
        for (int i = 0;; ++i) {
            if (i == named.size()) {
                const QByteArray own = systemDefault();
                if (!answered(main, "the default printer was not named") || own.isEmpty())
                    return nullptr;
                named.append({own, u"the print system"_s});
            }
            const QString queue = QString::fromUtf8(named[i].first);
            if (cups_dest_t* d = listed(named[i].first)) {
                qCInfo(lcPagePrinter).noquote()
                    << u"the printout goes to %1, the default printer set by %2"_s.arg(queue,
                                                                                       named[i].second) +
                           (passedOver->isEmpty() ? QString()
                                                  : u", in place of "_s + passedOver->join(u", "_s));
                return d;
            }
            passedOver->append(
                u"%1 set by %2, which is not among the printers"_s.arg(queue, named[i].second));
            qCWarning(lcPagePrinter).noquote() << u"the default printer "_s + passedOver->back();
        }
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
    // the job on fresh connections until the scheduler answers (a silence says nothing of the job),
    // until `until` at most. True where the scheduler holds or printed it, or stays silent until then
    // (the job is left with it); false where it says the job was not taken (cancelled, aborted, not
    // known) or answers with an error. A job the scheduler, answering again, still shows taking its
    // page in then is given up and cancelled.
    bool awaitJob(int job, Clock::time_point until) {
        int silences = 0;
        bool takingIn = false;
        for (;;) {
            if (Clock::now() >= until) {
                if (takingIn) {
                    qCWarning(lcPagePrinter) << "job" << job << "on" << queue << "still waits for its page";
                    aboutToAsk(Request::FollowUp);
                    if (reopen(followUp, Clock::now() + kFollowUpTime))
                        cancel(followUp, {job});
                    return false;
                }
                qCWarning(lcPagePrinter).noquote()
                    << u"the print system stayed silent about job %1 on %2 for %3 s after its page went "
                       u"whole: the "
                       u"job is left with it, the printout is done and its wait ends"_s.arg(job)
                           .arg(queue)
                           .arg(silentJobWait().count() / 1000.0);
                return true;
            }
            aboutToAsk(Request::FollowUp);
            const bool connected = reopen(followUp, std::min(Clock::now() + kFollowUpTime, until));
            const JobsAnswer answer = connected ? showJob(followUp, job) : JobsAnswer{};
            if (answer.silent) {
                if (silences++ == 0)
                    qCInfo(lcPagePrinter).noquote()
                        << u"the print system is silent about job %1 on %2, whose page went whole; it is "
                           u"asked "
                           u"again for %3 s at most"_s.arg(job)
                               .arg(queue)
                               .arg(std::max<qint64>(0, leftUntil(until).count()) / 1000.0);
                pause(connected ? kAskAgainAfter : kReconnectAfter, until);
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
            takingIn = true;
            pause(kAskAgainAfter, until);
        }
    }

    // Waits `step`, or until `until` where that comes first.
    static void pause(std::chrono::milliseconds step, Clock::time_point until) {
        std::this_thread::sleep_for(std::clamp(leftUntil(until), std::chrono::milliseconds(0), step));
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

std::chrono::milliseconds PrintSystem::silentJobWait() {
    return std::chrono::milliseconds(silentJobWaitMs.load());
}

void PrintSystem::setSilentJobWait(std::chrono::milliseconds wait) {
    silentJobWaitMs = wait.count();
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
    // Chosen here rather than by libcups' mark, which a user's lpoptions can leave on no queue (a
    // Default line naming one no longer there, a line of options for the default one).
    s_->lpoptions.emplace(c);
    QStringList passedOver;
    s_->dest = s_->destCount > 0 ? s_->chooseDefault(&passedOver) : nullptr;
    if (!s_->answered(s_->main, "the default printer was not named"))
        return std::nullopt;
    if (s_->dest == nullptr && s_->destCount > 0) {
        s_->dest = &s_->dests[0];
        qCInfo(lcPagePrinter).noquote()
            << u"no default printer is set"_s +
                   (passedOver.isEmpty() ? QString() : u" (only "_s + passedOver.join(u", "_s) + u')') +
                   u"; the first printer, %1, is used"_s.arg(QString::fromUtf8(s_->dest->name));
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
    // The user's own choice for the queue first, as lp takes it: PageSize (as for a driver) over
    // media, whichever file of lpoptions sets either; then the queue's default paper (libcups' own
    // default media reads only the latter, and otherwise takes Letter). libcups fills the queue's
    // "media" with the queue's own default where the user set none: a media no file sets is that.
    std::optional<QString> from;
    for (const char* option : {"PageSize", "media"}) {
        const QByteArray chosen = c->getOption(option, s_->dest->num_options, s_->dest->options);
        if (chosen.isEmpty())
            continue;
        const auto set = s_->lpoptions->option(option, s_->dest->name, s_->dest->instance);
        if (!set && qstrcmp(option, "media") == 0)
            continue;
        const QString choice = u"%1=%2 in %3"_s.arg(QLatin1StringView(option), QString::fromUtf8(chosen),
                                                    set ? set->path : u"the queue's options"_s);
        *paper = s_->paperNamed(chosen);
        if (!s_->answered(s_->main, "the queue did not name its paper"))
            return false;
        if (*paper) {
            from = choice;
            break;
        }
        qCWarning(lcPagePrinter).noquote()
            << u"the queue %1 does not know the paper chosen for it, %2"_s.arg(s_->queue, choice);
    }
    if (!*paper) {
        *paper = s_->defaultPaper();
        if (!s_->answered(s_->main, "the queue did not name its paper"))
            return false;
        from = u"the queue's own default paper"_s;
    }
    if (*paper) {
        const QSizeF mm = (*paper)->layout.pageSize().size(QPageSize::Millimeter);
        qCInfo(lcPagePrinter).noquote() << u"the page goes on %1 (%2 × %3 mm) on %4: %5"_s.arg(
            QString::fromUtf8((*paper)->media), QString::number(mm.width(), 'g', 4),
            QString::number(mm.height(), 'g', 4), s_->queue, *from);
    } else {
        qCInfo(lcPagePrinter) << "the queue" << s_->queue << "names no paper of its own";
    }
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
    // the request then is its end, whose answer is waited for silentJobWait() at most from now.
    const bool whole = sent && c->flushWrite(main.http) >= 0 && !main.gaveUp;
    const Clock::time_point answerBy = Clock::now() + silentJobWait();
    if (whole) {
        main.deadline = std::min(main.deadline, answerBy);
        aboutToAsk(Request::Finish);
    }
    const ipp_status_t finished =
        started ? c->finishDocument(main.http, s_->dest, s_->info) : IPP_STATUS_ERROR_INTERNAL;
    if (!s_->answered(main, "the job's page was not answered")) {
        if (whole)
            return s_->awaitJob(job, answerBy);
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
