/*
 * Reads one HTTP address into memory under a time limit and a size limit, and reports the result
 * as a UrlReply. OpenURL checks the address, sets up a libcurl handle and runs it, directly or,
 * when the caller may stop it, through performOnMulti. Meanwhile writeBody gathers the body in a
 * Sink on OpenURL's stack. Curl's result is judged before the HTTP status, and only a 2xx reply is
 * decoded; the other ends go through failed, which also logs them.
 */
#include "platform/net/Transfer.h"

#include "platform/net/CurlInit.h"
#include "platform/net/ReplyText.h"

#include <QLoggingCategory>
#include <QUrl>

#include <curl/curl.h>

#include <atomic>
#include <memory>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcTransfer, "jgb.platform.transfer")

namespace platform {

bool curlReady() {
    // The static runs the global start once, on the first call, even with several threads calling;
    // a failure is remembered and not tried again.
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

CURL* newCurlHandle() {
    CURL* c = curl_easy_init();
    // libcurl before 7.87 knows no such option and waits for the lookup as before.
    if (c)
        curl_easy_setopt(c, CURLOPT_QUICK_EXIT, 1L);
    return c;
}

// Drives one easy handle until it is done, stop returns true or the multi interface fails. Any
// finished message ends the loop, so the multi handle must carry no other transfer. The caller
// keeps ownership of both handles.
CURLcode performOnMulti(CURLM* multi, CURL* c, const std::function<bool()>& stop,
                        std::chrono::milliseconds poll) {
    curl_multi_add_handle(multi, c);
    CURLcode rc = CURLE_OK;
    bool ended = false;
    while (!ended) {
        // Asked before each step, so a stop that is already set ends the call before anything is
        // sent.
        if (stop && stop()) {
            rc = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            rc = CURLE_FAILED_INIT;
            break;
        }
        int queued = 0;
        while (CURLMsg* m = curl_multi_info_read(multi, &queued)) {
            if (m->msg == CURLMSG_DONE) {
                // The result must be copied here, because the message does not outlive the removal
                // of the handle below.
                rc = m->data.result;
                ended = true;
            }
        }
        if (!ended) {
            // No longer than libcurl's own next timer asks for.
            long next = -1;
            curl_multi_timeout(multi, &next);
            // With a poll of 100 ms, a timer due in 20 ms gives a wait of 20, one due in 5000
            // gives 100, and -1 (no timer) gives 100. The stop is thus looked at again after at
            // most one poll.
            const long wait = next >= 0 ? std::min<long>(next, long(poll.count())) : long(poll.count());
            curl_multi_poll(multi, nullptr, 0, int(wait), nullptr);
        }
    }
    curl_multi_remove_handle(multi, c);
    return rc;
}

namespace {

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

struct Sink {
    QByteArray body;
    qsizetype limit = 0;
    bool overflow = false;
};

size_t writeBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    // The body never exceeds the limit, so the difference cannot be negative. With 576 bytes left,
    // a chunk of 600 is refused whole and nothing of it is stored.
    if (n > size_t(sink->limit - sink->body.size())) {
        sink->overflow = true;
        return 0; // makes curl stop with a write error
    }
    sink->body.append(data, qsizetype(n));
    return n;
}

// The result stays at its default, Failed, and the body stays empty. The address is logged as
// given, so it must already have passed through addressForLog.
UrlReply failed(const QString& address, const QString& why, long status = 0) {
    UrlReply r;
    r.error = why;
    r.address = address;
    r.status = status;
    qCWarning(lcTransfer).noquote() << "HTTP read of" << address << "failed:" << why;
    return r;
}

} // namespace

UrlReply Transfer::OpenURL(const QString& url, const std::atomic<bool>* stop) const {
    const QUrl parsed(url, QUrl::StrictMode);
    const QString address = addressForLog(url);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || parsed.host().isEmpty() || (scheme != u"http"_s && scheme != u"https"_s))
        return failed(address, u"not an absolute http or https address"_s);
    if (!curlReady())
        return failed(address, u"libcurl did not start"_s);
    CurlHandle curl(newCurlHandle());
    if (!curl)
        return failed(address, u"no transfer handle"_s);

    const QByteArray encoded = parsed.toEncoded();
    // libcurl takes 0 as no time limit at all, so a time-out of zero or less becomes 1 ms.
    const long timeoutMs = long(std::max<qint64>(1, requestTimeout_.count()));
    Sink sink;
    sink.limit = kMaxReplyBytes;
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, encoded.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Holds redirects to the same two protocols, so a server cannot send the read on to another
    // kind of address.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    // Works only when the server tells the length beforehand; writeBody enforces the limit for the
    // rest.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(kMaxReplyBytes));
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(c, CURLOPT_USERAGENT, "jigongbiao/1.1");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);

    // With a stop, on a multi handle of its own, so that the stop is seen within a tenth of a second
    // whatever libcurl waits for (a name, a connection, the reply).
    CURLcode rc = CURLE_OUT_OF_MEMORY;
    // When curl_multi_init gives null, neither branch runs and rc keeps its out-of-memory value,
    // which is reported as a failure below.
    if (!stop) {
        rc = curl_easy_perform(c);
    } else if (CURLM* multi = curl_multi_init()) {
        rc = performOnMulti(
            multi, c, [stop] { return stop->load(); }, std::chrono::milliseconds(100));
        curl_multi_cleanup(multi);
    }
    // Must come before the general check: an overflow reaches rc only as a write error, which
    // would hide the real reason.
    if (sink.overflow || rc == CURLE_FILESIZE_EXCEEDED)
        return failed(address, u"reply larger than %1 bytes"_s.arg(kMaxReplyBytes));
    if (rc == CURLE_ABORTED_BY_CALLBACK)
        return failed(address, u"broken off"_s);
    if (rc != CURLE_OK)
        return failed(address, QString::fromUtf8(curl_easy_strerror(rc)));
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status == 404 || status == 410) {
        UrlReply r = failed(address, u"HTTP status %1"_s.arg(status), status);
        r.result = TransferResult::NotFound;
        return r;
    }
    if (status < 200 || status > 299)
        return failed(address, u"HTTP status %1"_s.arg(status), status);

    // Stays null when the reply named no type; the string belongs to the handle, so it is copied
    // while curl still lives.
    const char* contentType = nullptr;
    curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &contentType);
    UrlReply r;
    r.result = TransferResult::Ok;
    r.address = address;
    r.status = status;
    r.contentType = QString::fromLatin1(contentType ? contentType : "");
    // Has to be done before the next line moves the body out of the sink.
    r.text = decodeReplyBody(sink.body, charsetOf(r.contentType.toLatin1()));
    r.body = std::move(sink.body);
    return r;
}

} // namespace platform
