#pragma once
// One ICMP echo to an IPv4 address, in place of the system's echo service.
//
// The echo tries, in this order: an unprivileged ICMP socket (needs ping_group_range), a raw ICMP
// socket (needs CAP_NET_RAW), and where the system allows neither, a TCP connect to a given port of
// the same host within the same time limit. Replies are matched by id, sequence and source, so a
// raw socket on loopback, which first receives its own request, is not fooled by it.
#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <array>
#include <chrono>
#include <functional>
#include <optional>

namespace platform {

// Status numbers of an echo. Only IpSuccess means that the host answered.
enum IcmpStatus : qint32 {
    IpSuccess = 0,
    IpDestNetUnreachable = 11002,
    IpDestHostUnreachable = 11003,
    IpDestProtUnreachable = 11004,
    IpDestPortUnreachable = 11005,
    IpNoResources = 11006,
    IpPacketTooBig = 11009,
    IpReqTimedOut = 11010,
    IpBadRoute = 11012,
    IpTtlExpiredTransit = 11013,
    IpTtlExpiredReassem = 11014,
    IpParamProblem = 11015,
    IpSourceQuench = 11016,
    IpGeneralFailure = 11050,
};

// What one echo brought back. Callers read only status; the rest is kept for diagnostics.
struct IcmpEchoReply {
    static constexpr int kDataCapacity = 250;
    quint32 address = 0; // the answering address, host byte order
    qint32 status = IpGeneralFailure;
    quint32 roundTripTime = 0; // milliseconds
    quint16 dataSize = 0;      // bytes of data below (the echoed payload, cut at kDataCapacity)
    std::array<char, kDataCapacity> data{};
};

enum class IcmpRoute { Auto, DatagramSocket, RawSocket, TcpConnect };

struct IcmpEchoRequest {
    quint32 address = 0; // IPv4, host byte order
    QByteArray payload;
    std::chrono::milliseconds timeout{500};
    quint16 fallbackTcpPort = 21;      // the port the TCP connect tries when no ICMP socket can be had
    IcmpRoute route = IcmpRoute::Auto; // tests force one route; the program always uses Auto
};

// Sends one echo and waits for its reply, at most request.timeout in all. Returns the status (also
// stored in reply.status): IpSuccess for a matching echo reply (or an accepted TCP connection),
// IpReqTimedOut when nothing matching came in time, the unreachable statuses for an ICMP error
// about this request, and -1 when no socket could be opened at all. Goes through the back end set by
// setIcmpEchoBackend when there is one. Never throws.
qint32 icmpSendEcho(const IcmpEchoRequest& request, IcmpEchoReply& reply) noexcept;

// The system's own back end (sockets), whatever back end is set.
qint32 systemIcmpEcho(const IcmpEchoRequest& request, IcmpEchoReply& reply) noexcept;

// Test hook: every icmpSendEcho goes to this function until an empty one is set.
using IcmpEchoBackend = std::function<qint32(const IcmpEchoRequest&, IcmpEchoReply&)>;
void setIcmpEchoBackend(IcmpEchoBackend backend);

// The echo request packet (ICMP header and payload, checksum filled in).
QByteArray icmpEchoPacket(quint16 id, quint16 sequence, QByteArrayView payload);

// Reads one received packet. withIpHeader: the packet starts with its IPv4 header (raw sockets).
// source: where it came from (host order). Returns the status when the packet answers the request
// (id, sequence, destination), std::nullopt when it is someone else's or not an answer at all
// (our own request seen on loopback, another program's ping, a corrupt packet).
std::optional<qint32> icmpMatchReply(QByteArrayView packet, bool withIpHeader, quint32 source,
                                     quint32 destination, quint16 id, quint16 sequence);

} // namespace platform
