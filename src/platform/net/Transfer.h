#pragma once
// Stand-in for the Internet Transfer control: one Transfer per window that reads or sends files.
//
// HTTP reads (OpenURL) are synchronous and bounded by the request time-out. FTP transfers (a GET
// or PUT started by Execute and awaited while the window keeps handling its events, StillExecuting)
// belong here too; they are added with the windows that need them.
#include <QByteArray>
#include <QString>

#include <chrono>

namespace platform {

// How a transfer ended. Only Ok means that the reply or file arrived whole.
enum class TransferResult { Ok, NotFound, Failed };

struct UrlReply {
    TransferResult result = TransferResult::Failed;
    QByteArray body; // the reply's bytes; empty unless Ok (an empty Ok reply is an empty file)
    QString text;    // the body as text, GBK unless the server names UTF-8; empty unless Ok
    QString error;   // why it failed, for the log (no address, so no user or password in it)
};

class Transfer {
  public:
    static constexpr std::chrono::milliseconds kDefaultRequestTimeout{60'000};
    // The largest reply OpenURL accepts; the update host's texts are a few kilobytes.
    static constexpr qsizetype kMaxReplyBytes = 1024 * 1024;

    std::chrono::milliseconds requestTimeout() const { return requestTimeout_; }
    void setRequestTimeout(std::chrono::milliseconds timeout) { requestTimeout_ = timeout; }

    // Reads one absolute http or https address whole. Blocks until the reply has arrived or the
    // request has failed, at most the request time-out in all (connect, redirects, body).
    // Ok: a 2xx reply of at most kMaxReplyBytes. NotFound: 404 or 410. Failed: any other status, no
    // connection, the time-out, a larger reply, or an address that is not http(s).
    UrlReply OpenURL(const QString& url) const;

  private:
    std::chrono::milliseconds requestTimeout_ = kDefaultRequestTimeout;
};

} // namespace platform
