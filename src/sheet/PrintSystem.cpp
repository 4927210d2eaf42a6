#include "PrintSystem.h"

#include <QFile>
#include <QLoggingCategory>

#include <cups/cups.h>
#include <dlfcn.h>

Q_DECLARE_LOGGING_CATEGORY(lcPagePrinter)

namespace sheet {
namespace {

// libcups, opened once by the first printout; the library stays loaded. Null where it is missing.
void* library() {
    static void* const handle = [] {
        void* h = ::dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
        if (h == nullptr)
            qCWarning(lcPagePrinter) << "libcups could not be opened:" << ::dlerror();
        return h;
    }();
    return handle;
}

// The library's function of that name, of the type its header declares (F); null where it is
// missing. Only the header's declarations are used, never a definition of ours beside the
// library's own (Qt's print support loads the same library).
template <typename F> F function(const char* name) {
    void* handle = library();
    F f = handle != nullptr ? reinterpret_cast<F>(::dlsym(handle, name)) : nullptr;
    if (handle != nullptr && f == nullptr)
        qCWarning(lcPagePrinter) << "libcups lacks" << name;
    return f;
}

} // namespace

std::optional<QString> PrintSystem::chosenQueue() {
    const auto setServer = function<decltype(&::cupsSetServer)>("cupsSetServer");
    const auto getDests = function<decltype(&::cupsGetDests2)>("cupsGetDests2");
    const auto getDest = function<decltype(&::cupsGetDest)>("cupsGetDest");
    const auto freeDests = function<decltype(&::cupsFreeDests)>("cupsFreeDests");
    const auto lastError = function<decltype(&::cupsLastErrorString)>("cupsLastErrorString");
    if (!setServer || !getDests || !getDest || !freeDests || !lastError)
        return std::nullopt;

    setServer(nullptr); // the address as the environment and client.conf give it now
    cups_dest_t* dests = nullptr;
    const int count = getDests(CUPS_HTTP_DEFAULT, &dests);
    const cups_dest_t* dest = getDest(nullptr, nullptr, count, dests);
    if (dest == nullptr && count > 0) {
        dest = &dests[0];
        qCInfo(lcPagePrinter) << "no default printer is set; the first one is used";
    }
    std::optional<QString> queue;
    if (dest != nullptr) {
        queue = QString::fromUtf8(dest->name);
        if (dest->instance != nullptr)
            *queue += u'/' + QString::fromUtf8(dest->instance);
    } else {
        qCWarning(lcPagePrinter) << "no printer:" << lastError();
    }
    freeDests(count, dests);
    return queue;
}

bool PrintSystem::submit(const QString& queue, const QString& pdfFile, const QString& title,
                         const QString& media) {
    const auto printFile = function<decltype(&::cupsPrintFile2)>("cupsPrintFile2");
    const auto lastError = function<decltype(&::cupsLastErrorString)>("cupsLastErrorString");
    if (!printFile || !lastError)
        return false;
    // A job goes to the printer itself, with the paper alone as an option (an instance's own
    // options are not applied).
    const QByteArray name = queue.section(u'/', 0, 0).toUtf8();
    QByteArray mediaName = media.toUtf8();
    char mediaOption[] = "media";
    cups_option_t option{mediaOption, mediaName.data()};
    const int job = printFile(CUPS_HTTP_DEFAULT, name.constData(), QFile::encodeName(pdfFile).constData(),
                              title.toUtf8().constData(), media.isEmpty() ? 0 : 1, &option);
    if (job == 0) {
        qCWarning(lcPagePrinter) << "the print system did not accept the job on" << queue << ":"
                                 << lastError();
        return false;
    }
    qCInfo(lcPagePrinter) << "job" << job << "accepted on" << queue;
    return true;
}

} // namespace sheet
