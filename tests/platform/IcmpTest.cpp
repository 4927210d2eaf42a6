/*
 * Tests ICMP echo in three steps: building the request packet, matching received bytes to a
 * request, and running whole echoes on loopback. The helpers assemble packets by hand: replies and
 * errors are derived from a request built by icmpEchoPacket, then optionally wrapped in an IP
 * header. The matching cases work on byte arrays alone and open no socket. The later tests use
 * real sockets, except where the last one installs a replacement back end, which is shared state
 * it must put back.
 */
#include "platform/net/Icmp.h"

#include "support/LocalServers.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

using namespace std::chrono_literals;
using namespace platform;

namespace {

using Clock = std::chrono::steady_clock;
constexpr quint32 kLoopback = 0x7F000001;
constexpr quint32 kServer = 0xC0000207; // 192.0.2.7
constexpr quint32 kRouter = 0xC0000201;
constexpr quint16 kId = 0x4A47;
constexpr quint16 kSeq = 7;

// Internet checksum over big-endian 16-bit words; an odd last byte counts as the high half of a
// word. Run over a packet that already holds its right checksum, it gives 0.
quint16 sum16(const QByteArray& data) {
    quint32 sum = 0;
    for (qsizetype i = 0; i < data.size(); i += 2) {
        quint32 word = quint32(quint8(data[i])) << 8;
        if (i + 1 < data.size())
            word |= quint8(data[i + 1]);
        sum += word;
    }
    // One fold may carry again: 0x1FFFF becomes 0x10000, and only the second pass brings it down
    // to 1.
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return quint16(~sum);
}

void put16(QByteArray& d, int at, quint16 v) {
    d[at] = char(v >> 8);
    d[at + 1] = char(v & 0xff);
}

void put32(QByteArray& d, int at, quint32 v) {
    put16(d, at, quint16(v >> 16));
    put16(d, at + 2, quint16(v & 0xffff));
}

QByteArray withChecksum(QByteArray icmp) {
    // The sum covers its own field, so the old value must be cleared first; reply() passes in a
    // packet that still holds the request's checksum.
    put16(icmp, 2, 0);
    put16(icmp, 2, sum16(icmp));
    return icmp;
}

// Puts a 20-byte IPv4 header without options before the ICMP bytes. The header checksum stays
// zero, so cases that expect a match also need a matcher that accepts that.
QByteArray ip(quint32 source, quint32 destination, const QByteArray& icmp) {
    QByteArray h(20, '\0');
    h[0] = char(0x45);
    put16(h, 2, quint16(20 + icmp.size()));
    h[8] = char(64);
    h[9] = char(IPPROTO_ICMP);
    put32(h, 12, source);
    put32(h, 16, destination);
    return h + icmp;
}

QByteArray request(quint16 id = kId, quint16 seq = kSeq) {
    return icmpEchoPacket(id, seq, "JGBPNG");
}

// A reply is the request with type 8 changed to 0, which makes a new checksum necessary.
QByteArray reply(quint16 id = kId, quint16 seq = kSeq) {
    QByteArray r = request(id, seq);
    r[0] = 0;
    return withChecksum(r);
}

// An ICMP error about a request we sent to the server: it quotes our IP header and 8 bytes.
QByteArray icmpError(quint8 type, quint8 code, quint32 aboutDestination = kServer, quint16 id = kId) {
    QByteArray e(8, '\0');
    e[0] = char(type);
    e[1] = char(code);
    // 28 is the 20-byte IP header plus the 8-byte echo header: the id and sequence are kept, the
    // payload is cut off.
    e += ip(0x0A000001, aboutDestination, request(id)).left(28);
    return withChecksum(e);
}

TEST(Icmp, RequestPacketCarriesIdSequenceAndValidChecksum) {
    const QByteArray p = icmpEchoPacket(0x1234, 0xBEEF, "JGBPNG");
    ASSERT_EQ(p.size(), 14);
    EXPECT_EQ(quint8(p[0]), 8);
    EXPECT_EQ(quint8(p[4]), 0x12);
    EXPECT_EQ(quint8(p[5]), 0x34);
    EXPECT_EQ(quint8(p[6]), 0xBE);
    EXPECT_EQ(quint8(p[7]), 0xEF);
    EXPECT_EQ(sum16(p), 0);
    EXPECT_EQ(p.mid(8), QByteArray("JGBPNG"));
}

TEST(Icmp, RepliesAreMatchedByIdSequenceAndSource) {
    QByteArray corrupt = reply();
    // Flips a payload byte after the checksum was set. Type, id and sequence still match, so only
    // the checksum can reject this packet.
    corrupt[9] = char(corrupt[9] ^ 0x20);
    QByteArray shortHeader = ip(kServer, kLoopback, reply());
    shortHeader[0] = char(0x44); // IHL below 5 words
    QByteArray longHeader = ip(kServer, kLoopback, reply());
    longHeader[0] = char(0x4F); // a 60-byte header in a 40-byte packet
    longHeader.truncate(40);
    // withIp says whether the bytes begin with an IP header; the source is passed separately
    // because a bare ICMP packet has none. Errors come from the router, not the pinged host, so
    // they can match only through the header they quote. Cut to 30 bytes, an error holds its own
    // 8, the quoted 20-byte IP header and 2 bytes of the echo, which ends before the id.
    const struct {
        const char* what;
        QByteArray packet;
        bool withIp;
        quint32 source;
        std::optional<qint32> expected;
    } cases[] = {
        {"the reply", ip(kServer, kLoopback, reply()), true, kServer, IpSuccess},
        {"the reply, datagram socket", reply(), false, kServer, IpSuccess},
        {"our own request seen on loopback", ip(kServer, kServer, request()), true, kServer, std::nullopt},
        {"another program's id", ip(kServer, kLoopback, reply(kId + 1)), true, kServer, std::nullopt},
        {"an earlier sequence", ip(kServer, kLoopback, reply(kId, kSeq - 1)), true, kServer, std::nullopt},
        {"another host's reply", ip(kRouter, kLoopback, reply()), true, kRouter, std::nullopt},
        {"a corrupt reply", corrupt, false, kServer, std::nullopt},
        {"host unreachable", ip(kRouter, kLoopback, icmpError(3, 1)), true, kRouter, IpDestHostUnreachable},
        {"net unreachable", ip(kRouter, kLoopback, icmpError(3, 0)), true, kRouter, IpDestNetUnreachable},
        {"port unreachable", icmpError(3, 3), false, kRouter, IpDestPortUnreachable},
        {"ttl expired", ip(kRouter, kLoopback, icmpError(11, 0)), true, kRouter, IpTtlExpiredTransit},
        {"error about another host", ip(kRouter, kLoopback, icmpError(3, 1, kRouter)), true, kRouter,
         std::nullopt},
        {"error about another id", ip(kRouter, kLoopback, icmpError(3, 1, kServer, 1)), true, kRouter,
         std::nullopt},
        {"error quoting too little", ip(kRouter, kLoopback, icmpError(3, 1).left(30)), true, kRouter,
         std::nullopt},
        {"not ICMP",
         [] {
             QByteArray p = ip(kServer, kLoopback, reply());
             p[9] = char(IPPROTO_UDP);
             return p;
         }(),
         true, kServer, std::nullopt},
        {"IP header too short", shortHeader, true, kServer, std::nullopt},
        {"IP header past the packet", longHeader, true, kServer, std::nullopt},
        {"ICMP header cut", ip(kServer, kLoopback, reply().left(6)), true, kServer, std::nullopt},
        {"empty", QByteArray(), true, kServer, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(icmpMatchReply(c.packet, c.withIp, c.source, kServer, kId, kSeq), c.expected) << c.what;
}

IcmpEchoRequest loopbackRequest(IcmpRoute route, quint16 port = 21) {
    IcmpEchoRequest r;
    r.address = kLoopback;
    r.payload = "JGBPNG";
    r.timeout = 500ms;
    r.route = route;
    r.fallbackTcpPort = port;
    return r;
}

TEST(Icmp, IcmpSocketsGetTheirLoopbackReply) {
    // A raw socket sees its own request first; the reply must still be found.
    int tried = 0;
    for (IcmpRoute route : {IcmpRoute::DatagramSocket, IcmpRoute::RawSocket}) {
        IcmpEchoReply r;
        const qint32 status = systemIcmpEcho(loopbackRequest(route), r);
        if (status == -1)
            continue; // this route is not allowed here
        ++tried;
        EXPECT_EQ(status, IpSuccess);
        EXPECT_EQ(r.address, kLoopback);
        EXPECT_EQ(QByteArray(r.data.data(), r.dataSize), QByteArray("JGBPNG"));
    }
    // Without this the test would pass having checked nothing.
    if (tried == 0)
        GTEST_SKIP() << "neither an unprivileged nor a raw ICMP socket is allowed here";
}

TEST(Icmp, TcpConnectStandsInWhereNoIcmpSocketIsAllowed) {
    testsupport::SilentPort listening;
    ASSERT_TRUE(listening.ok());
    IcmpEchoReply r;
    EXPECT_EQ(systemIcmpEcho(loopbackRequest(IcmpRoute::TcpConnect, listening.port()), r), IpSuccess);
    EXPECT_EQ(r.address, kLoopback);
    // A refused connection must be reported as port unreachable, distinct from a timeout.
    EXPECT_EQ(systemIcmpEcho(loopbackRequest(IcmpRoute::TcpConnect, testsupport::closedPort()), r),
              IpDestPortUnreachable);
}

TEST(Icmp, TcpConnectGivesUpAtTheTimeOut) {
    // A listener whose queue is full drops further connection requests: a host that never answers.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    // The port was left at zero, so the system picks one, and getsockname below reads it back into
    // sa for both later connections.
    ASSERT_EQ(::listen(fd, 0), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len), 0);
    // On Linux a backlog of 0 still holds one connection. This one takes that place, is never
    // accepted, and must stay open until the echo has returned.
    const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);

    IcmpEchoRequest req = loopbackRequest(IcmpRoute::TcpConnect, ntohs(sa.sin_port));
    req.timeout = 300ms;
    IcmpEchoReply r;
    const auto start = Clock::now();
    EXPECT_EQ(systemIcmpEcho(req, r), IpReqTimedOut);
    const auto took = Clock::now() - start;
    // The lower bound shows that the call really waited, with 50 ms of slack; the upper one that
    // the request's 300 ms applied, not the system's much longer connect timeout.
    EXPECT_GE(took, 250ms);
    EXPECT_LT(took, 2s);
    ::close(filler);
    ::close(fd);
}

TEST(Icmp, BackEndCanBeReplacedAndRestored) {
    setIcmpEchoBackend([](const IcmpEchoRequest&, IcmpEchoReply&) { return qint32(IpDestHostUnreachable); });
    IcmpEchoReply r;
    EXPECT_EQ(icmpSendEcho(loopbackRequest(IcmpRoute::Auto), r), IpDestHostUnreachable);
    // The lambda ignores its reply argument, so this status can only have been filled in by
    // icmpSendEcho from the returned value.
    EXPECT_EQ(r.status, IpDestHostUnreachable);
    // An empty function brings the built-in back end back. The checks above are EXPECT, not
    // ASSERT, so a failure there cannot skip this and leave the replacement in place for later
    // tests.
    setIcmpEchoBackend({});
    testsupport::SilentPort listening;
    EXPECT_EQ(icmpSendEcho(loopbackRequest(IcmpRoute::Auto, listening.port()), r), IpSuccess);
}

} // namespace
