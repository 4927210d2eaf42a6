/*
 * Sends one ICMP echo to a host and turns the numeric status into a yes or no. PingHost trims the
 * host, SendIcmpEcho parses it and sends the request, and the text from IcmpStatusText decides the
 * result. A failure travels back as a status or as false, since neither sending function lets an
 * exception out.
 */
#include "Ping.h"

#include <QLoggingCategory>

#include <arpa/inet.h>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcPing, "jgb.online.ping")

namespace online {
namespace {

// A strict dotted quad (four decimal parts), in host byte order.
std::optional<quint32> parseDottedQuad(const QString& address) {
    // Refused before toLatin1, which has no character for, say, a full-width digit and would put a
    // substitute in its place.
    for (QChar c : address) {
        if (c.unicode() > 0x7f)
            return std::nullopt;
    }
    in_addr a{};
    if (::inet_pton(AF_INET, address.toLatin1().constData(), &a) != 1)
        return std::nullopt;
    const quint32 host = ntohl(a.s_addr);
    if (host == INADDR_NONE) // the one dotted address the echo service refuses
        return std::nullopt;
    return host;
}

// Blanks only, as the test has always trimmed: a tab or line break stays and makes the address bad.
QString trimSpaces(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == u' ')
        ++begin;
    // The bound begin matters for a text of blanks: with three of them both indexes end at 3, and
    // the result is empty, which the parser refuses.
    while (end > begin && text[end - 1] == u' ')
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

qint32 SendIcmpEcho(const QString& address, const QByteArray& payload, platform::IcmpEchoReply& reply,
                    quint16 ftpPort) noexcept {
    try {
        reply = platform::IcmpEchoReply{};
        const auto parsed = parseDottedQuad(address);
        // The record gets the -1 too, because the reset above left it with a status that is not an
        // error.
        if (!parsed)
            return reply.status = -1;
        platform::IcmpEchoRequest request;
        request.address = *parsed;
        request.payload = payload;
        request.timeout = kEchoTimeout;
        request.fallbackTcpPort = ftpPort;
        // The status is the one the echo returns, not whatever the record holds: a zeroed record
        // would read as success.
        return platform::icmpSendEcho(request, reply);
    } catch (...) {
        // An exception leaving a noexcept function would end the program, so it is reported like a
        // bad address.
        return -1;
    }
}

bool PingHost(const QString& host, quint16 ftpPort) noexcept {
    try {
        platform::IcmpEchoReply reply;
        const qint32 status = SendIcmpEcho(trimSpaces(host), kEchoPayload, reply, ftpPort);
        // The wording decides here: 0 gives "ip success" and so true, while 500, 11010 and -1 give
        // texts without that word. Changing a text in IcmpStatusText can therefore change the
        // online test.
        const bool online = IcmpStatusText(status).contains(u"success"_s);
        qCDebug(lcPing) << "online test status" << status << (online ? "online" : "offline");
        return online;
    } catch (...) {
        return false;
    }
}

QString IcmpStatusText(qint32 status) {
    switch (status) {
    case 0:
        return u"ip success"_s;
    case 500:
        return u"ping timeout"_s;
    case 11001:
        return u"ip buf too_small"_s;
    case 11002:
        return u"ip dest net unreachable"_s;
    case 11003:
        return u"ip dest host unreachable"_s;
    case 11004:
        return u"ip dest port unreachable"_s;
    case 11005:
        return u"ip dest port unreachable"_s;
    case 11006:
        return u"ip no resources"_s;
    case 11007:
        return u"ip bad option"_s;
    case 11008:
        return u"ip hw_error"_s;
    case 11009:
        return u"ip packet too_big"_s;
    case 11010:
        return u"ip req timed out"_s;
    case 11011:
        return u"ip bad req"_s;
    case 11012:
        return u"ip bad route"_s;
    case 11013:
        return u"ip ttl expired transit"_s;
    case 11014:
        return u"ip ttl expired reassem"_s;
    case 11015:
        return u"ip param_problem"_s;
    case 11016:
        return u"ip source quench"_s;
    case 11017:
        return u"ip option too_big"_s;
    case 11018:
        return u"ip bad destination"_s;
    case 11019:
        return u"ip addr deleted"_s;
    case 11020:
        return u"ip spec mtu change"_s;
    case 11021:
        return u"ip mtu_change"_s;
    case 11022:
        return u"ip unload"_s;
    case 11023:
        return u"ip addr added"_s;
    case 11050:
        return u"ip general failure"_s;
    case 11255:
        return u"ip pending"_s;
    case -1:
        return u"inet_addr: bad IP format"_s;
    // A status without a case of its own, such as 1, ends here and counts as offline in PingHost.
    default:
        return u"unknown msg returned"_s;
    }
}

} // namespace online
