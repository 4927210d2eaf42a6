/*
 * Sends one ICMP echo to an IPv4 address over whichever transport the system grants and turns each
 * outcome into a status number. icmpSendEcho hands the request to an installed back end or else to
 * systemIcmpEcho, which picks a datagram socket, a raw socket or a TCP connect by the route. Both
 * ICMP sockets run through echoOnIcmpSocket: it sends what icmpEchoPacket builds, then polls until
 * icmpMatchReply accepts a packet, the error queue yields a status or the deadline passes. Calls
 * share the back end slot and the sequence counter.
 */
#include "platform/net/Icmp.h"

#include <QLoggingCategory>
#include <QRandomGenerator>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

Q_LOGGING_CATEGORY(lcIcmp, "jgb.platform.icmp")

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr quint8 kEchoReply = 0;
constexpr quint8 kDestUnreachable = 3;
constexpr quint8 kSourceQuench = 4;
constexpr quint8 kEchoRequest = 8;
constexpr quint8 kTimeExceeded = 11;
constexpr quint8 kParameterProblem = 12;
constexpr int kIcmpHeaderSize = 8;
constexpr int kMinIpHeaderSize = 20;

// A static inside the function is built on first use, so a back end can be set even while other
// statics are still being initialised. An empty function means that none is set.
IcmpEchoBackend& backendSlot() {
    static IcmpEchoBackend backend;
    return backend;
}

// The atomic increment gives concurrent echoes different numbers. The first is 1, and after 65535
// the count wraps to 0.
quint16 nextSequence() {
    static std::atomic<quint16> sequence{0};
    return ++sequence;
}

// Plain char may be signed; without the cast a byte such as 0xC0 would turn negative and spoil the
// shifts in be16. There is no range check, so callers test the size first.
quint8 byteAt(QByteArrayView v, qsizetype i) {
    return static_cast<quint8>(v[i]);
}
quint16 be16(QByteArrayView v, qsizetype i) {
    return quint16(byteAt(v, i) << 8 | byteAt(v, i + 1));
}
quint32 be32(QByteArrayView v, qsizetype i) {
    // Widened before the shift, since a 16-bit value promotes to int and 0xC0A8 shifted by 16 does
    // not fit there.
    return quint32(be16(v, i)) << 16 | be16(v, i + 2);
}

// RFC 1071 internet checksum; a valid message sums to 0.
quint16 checksum(QByteArrayView data) {
    // Worked example: id 1, sequence 1 and no payload give the words 0800 0000 0001 0001, sum
    // 0x0802, checksum 0xF7FD. With that filled in, the words add up to 0xFFFF and the result is
    // 0.
    quint32 sum = 0;
    qsizetype i = 0;
    for (; i + 1 < data.size(); i += 2)
        sum += be16(data, i);
    // An odd last byte counts as the high half of a word padded with zero.
    if (i < data.size())
        sum += quint32(byteAt(data, i)) << 8;
    // One fold can carry again: 0x1FFFF becomes 0x10000, and only the second round gives 1.
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return quint16(~sum);
}

// The IPv4 header at the start of a packet: its length, or 0 when it is not a usable one.
qsizetype ipHeaderLength(QByteArrayView packet) {
    if (packet.size() < kMinIpHeaderSize || (byteAt(packet, 0) >> 4) != 4)
        return 0;
    // The low four bits count 32-bit words: 0x45 means 5 * 4 = 20 bytes, 0x46 means 24, with
    // options.
    const qsizetype length = qsizetype(byteAt(packet, 0) & 0x0f) * 4;
    if (length < kMinIpHeaderSize || length > packet.size())
        return 0;
    return length;
}

qint32 statusForIcmpError(quint8 type, quint8 code) {
    switch (type) {
    case kDestUnreachable:
        switch (code) {
        case 0:
        case 6:
        case 9:
        case 11:
            return IpDestNetUnreachable;
        case 2:
            return IpDestProtUnreachable;
        case 3:
            return IpDestPortUnreachable;
        case 4:
            return IpPacketTooBig;
        case 5:
            return IpBadRoute;
        // Codes without a case of their own, host unreachable (1) among them, count as an
        // unreachable host.
        default:
            return IpDestHostUnreachable;
        }
    case kSourceQuench:
        return IpSourceQuench;
    case kTimeExceeded:
        return code == 1 ? IpTtlExpiredReassem : IpTtlExpiredTransit;
    case kParameterProblem:
        return IpParamProblem;
    default:
        return IpGeneralFailure;
    }
}

// Serves failed sends and connects as well as errors the kernel reports later. A refused TCP
// connect therefore ends as IpDestPortUnreachable, not as an answer.
qint32 statusForErrno(int err) {
    switch (err) {
    case ENETUNREACH:
        return IpDestNetUnreachable;
    case EHOSTUNREACH:
        return IpDestHostUnreachable;
    case ECONNREFUSED:
        return IpDestPortUnreachable;
    case ETIMEDOUT:
        return IpReqTimedOut;
    case ENOBUFS:
    case ENOMEM:
        return IpNoResources;
    case EMSGSIZE:
        return IpPacketTooBig;
    default:
        return IpGeneralFailure;
    }
}

// Owns the descriptor, so every return path closes it. Copying is deleted because two owners would
// close the same number twice. A failed ::socket gives -1, which is held but never closed.
class Socket {
  public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

  private:
    int fd_;
};

sockaddr_in socketAddress(quint32 address, quint16 port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(address);
    sa.sin_port = htons(port);
    return sa;
}

// Milliseconds left until the deadline, rounded up so that poll does not wake early; 0 when past.
int remainingMs(Clock::time_point deadline) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero())
        return 0;
    return int(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

// The time is cut to whole milliseconds, so an answer after 0.9 ms reports 0. The data fields are
// left alone, which lets keepData run before this.
void finish(IcmpEchoReply& reply, qint32 status, quint32 from, Clock::time_point start) {
    reply.status = status;
    reply.address = from;
    reply.roundTripTime =
        quint32(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Needs a message of at least kIcmpHeaderSize bytes, which a successful icmpMatchReply has
// established. A payload of 300 bytes keeps its first 250, and dataSize says 250.
void keepData(IcmpEchoReply& reply, QByteArrayView icmp) {
    const auto data = icmp.sliced(kIcmpHeaderSize);
    const auto n = std::min<qsizetype>(data.size(), IcmpEchoReply::kDataCapacity);
    std::memcpy(reply.data.data(), data.data(), size_t(n));
    reply.dataSize = quint16(n);
}

// An ICMP error from the error queue of an unprivileged socket (the kernel has matched it to the
// socket already). Returns the status, or nullopt when the message is no ICMP error.
std::optional<qint32> readErrorQueue(int fd) {
    // Takes the bytes of the datagram the error is about, which nothing reads; the error itself
    // arrives in the control message.
    char data[512];
    char control[512];
    iovec iov{data, sizeof data};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    if (::recvmsg(fd, &msg, MSG_ERRQUEUE | MSG_DONTWAIT) < 0)
        return std::nullopt;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_IP || c->cmsg_type != IP_RECVERR)
            continue;
        sock_extended_err ee;
        std::memcpy(&ee, CMSG_DATA(c), sizeof ee);
        if (ee.ee_origin == SO_EE_ORIGIN_ICMP)
            return statusForIcmpError(ee.ee_type, ee.ee_code);
        // An error that did not come from an ICMP message, such as a local one, has only an errno
        // to go by.
        return statusForErrno(int(ee.ee_errno));
    }
    return std::nullopt;
}

// Sends the request on an open ICMP socket and waits for the matching answer.
qint32 echoOnIcmpSocket(const Socket& s, bool raw, const IcmpEchoRequest& request, IcmpEchoReply& reply) {
    // Taken once, so the timeout covers the send and all the waiting together.
    const auto start = Clock::now();
    const auto deadline = start + request.timeout;
    quint16 id = quint16(QRandomGenerator::global()->bounded(1, 0x10000));
    const quint16 sequence = nextSequence();
    // Must be set before the send, so that an ICMP error coming back is queued on this socket. A
    // raw socket receives such errors as ordinary packets instead.
    if (!raw) {
        const int on = 1;
        ::setsockopt(s.fd(), SOL_IP, IP_RECVERR, &on, sizeof on);
    }
    const QByteArray packet = icmpEchoPacket(id, sequence, request.payload);
    const sockaddr_in to = socketAddress(request.address, 0);
    if (::sendto(s.fd(), packet.constData(), size_t(packet.size()), 0, reinterpret_cast<const sockaddr*>(&to),
                 sizeof to) < 0) {
        // Saved first, because logging may change errno.
        const int err = errno;
        qCDebug(lcIcmp) << "echo not sent:" << std::strerror(err);
        finish(reply, statusForErrno(err), 0, start);
        return reply.status;
    }
    if (!raw) {
        // An unprivileged socket carries the kernel's own id: its local port.
        sockaddr_in local{};
        // Asked after the send, which is what binds the socket to a port. The kernel writes that
        // number into the packet in place of the random id, so replies carry it.
        socklen_t len = sizeof local;
        if (::getsockname(s.fd(), reinterpret_cast<sockaddr*>(&local), &len) == 0)
            id = ntohs(local.sin_port);
    }
    // Room for the largest IPv4 packet, 65535 bytes. It can stay uninitialised because only the
    // bytes just received are viewed.
    QByteArray buffer(65536, Qt::Uninitialized);
    for (;;) {
        // Worked out anew each round, so foreign packets and interrupting signals cannot stretch
        // the wait.
        const int wait = remainingMs(deadline);
        if (wait == 0)
            break;
        pollfd p{s.fd(), POLLIN, 0};
        const int ready = ::poll(&p, 1, wait);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        // poll reports POLLERR without being asked for it. The error's sender is not read from the
        // queue, so the reply names the target address.
        if (p.revents & POLLERR) {
            if (const auto status = readErrorQueue(s.fd())) {
                finish(reply, *status, request.address, start);
                return reply.status;
            }
        }
        if (!(p.revents & POLLIN))
            continue;
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const ssize_t n = ::recvfrom(s.fd(), buffer.data(), size_t(buffer.size()), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &fromLen);
        // The announced packet may be gone by now; the read then fails instead of blocking past
        // the deadline, and the wait goes on.
        if (n < 0)
            continue;
        const QByteArrayView got(buffer.constData(), qsizetype(n));
        const quint32 source = ntohl(from.sin_addr.s_addr);
        const auto status = icmpMatchReply(got, raw, source, request.address, id, sequence);
        if (!status)
            continue;
        if (*status == IpSuccess)
            keepData(reply, raw ? got.sliced(ipHeaderLength(got)) : got);
        // For an ICMP error on a raw socket, source is the host that reported it, often a router
        // and not the target.
        finish(reply, *status, source, start);
        return reply.status;
    }
    finish(reply, IpReqTimedOut, 0, start);
    return reply.status;
}

// Where no ICMP socket is allowed: an accepted TCP connection to the port counts as an answer.
qint32 echoByTcpConnect(const IcmpEchoRequest& request, IcmpEchoReply& reply) {
    const auto start = Clock::now();
    const auto deadline = start + request.timeout;
    Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!s.valid())
        return reply.status = -1;
    const sockaddr_in to = socketAddress(request.address, request.fallbackTcpPort);
    if (::connect(s.fd(), reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
        finish(reply, IpSuccess, request.address, start);
        return reply.status;
    }
    // A non-blocking connect normally reports EINPROGRESS; any other error is final.
    if (errno != EINPROGRESS) {
        finish(reply, statusForErrno(errno), 0, start);
        return reply.status;
    }
    for (;;) {
        const int wait = remainingMs(deadline);
        if (wait == 0)
            break;
        pollfd p{s.fd(), POLLOUT, 0};
        const int ready = ::poll(&p, 1, wait);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        // Becoming writable only means that the connect has ended; SO_ERROR tells whether it
        // succeeded.
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &err, &len) < 0)
            err = errno;
        finish(reply, err == 0 ? IpSuccess : statusForErrno(err), err == 0 ? request.address : 0, start);
        return reply.status;
    }
    finish(reply, IpReqTimedOut, 0, start);
    return reply.status;
}

} // namespace

QByteArray icmpEchoPacket(quint16 id, quint16 sequence, QByteArrayView payload) {
    QByteArray packet(kIcmpHeaderSize, '\0');
    packet[0] = char(kEchoRequest);
    packet[4] = char(id >> 8);
    packet[5] = char(id & 0xff);
    packet[6] = char(sequence >> 8);
    packet[7] = char(sequence & 0xff);
    packet.append(payload);
    // Summed while bytes 2 and 3 are still zero, as the checksum requires, and stored there
    // afterwards.
    const quint16 sum = checksum(packet);
    packet[2] = char(sum >> 8);
    packet[3] = char(sum & 0xff);
    return packet;
}

std::optional<qint32> icmpMatchReply(QByteArrayView packet, bool withIpHeader, quint32 source,
                                     quint32 destination, quint16 id, quint16 sequence) {
    QByteArrayView icmp = packet;
    if (withIpHeader) {
        const qsizetype header = ipHeaderLength(packet);
        if (header == 0 || byteAt(packet, 9) != IPPROTO_ICMP)
            return std::nullopt;
        // The header's total length cuts off trailing bytes: 60 received with a total of 48 and a
        // 20-byte header leave 28 of ICMP. A total below the header length leaves none, which the
        // size check below rejects; one beyond the packet is held to what arrived.
        const qsizetype total = be16(packet, 2);
        icmp = packet.sliced(header, std::clamp(total, header, packet.size()) - header);
    }
    if (icmp.size() < kIcmpHeaderSize)
        return std::nullopt;
    const quint8 type = byteAt(icmp, 0);
    if (type == kEchoReply) {
        if (source != destination || be16(icmp, 4) != id || be16(icmp, 6) != sequence || checksum(icmp) != 0)
            return std::nullopt;
        return IpSuccess;
    }
    if (type != kDestUnreachable && type != kSourceQuench && type != kTimeExceeded &&
        type != kParameterProblem)
        return std::nullopt; // our own request on loopback lands here, and any other traffic
    // An error carries the IP header and the first 8 bytes of the datagram it is about.
    const QByteArrayView inner = icmp.sliced(kIcmpHeaderSize);
    // The outer source is not compared, since a router on the way may send the error. What ties it
    // to this request is the quoted datagram: its destination, id and sequence. With a plain
    // 20-byte inner header that takes at least 8 + 20 + 8 = 36 bytes.
    const qsizetype innerHeader = ipHeaderLength(inner);
    if (innerHeader == 0 || inner.size() < innerHeader + kIcmpHeaderSize ||
        byteAt(inner, 9) != IPPROTO_ICMP || be32(inner, 16) != destination)
        return std::nullopt;
    const QByteArrayView ours = inner.sliced(innerHeader);
    if (byteAt(ours, 0) != kEchoRequest || be16(ours, 4) != id || be16(ours, 6) != sequence)
        return std::nullopt;
    return statusForIcmpError(type, byteAt(icmp, 1));
}

// With Auto, only a socket that cannot be opened leads on to the next route. Once one is open its
// result is final, even a timeout, so the time limits of several routes never add up. A forced
// ICMP route returns -1 instead of falling back.
qint32 systemIcmpEcho(const IcmpEchoRequest& request, IcmpEchoReply& reply) noexcept {
    try {
        reply = IcmpEchoReply{};
        const bool any = request.route == IcmpRoute::Auto;
        if (any || request.route == IcmpRoute::DatagramSocket) {
            Socket s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
            if (s.valid())
                return echoOnIcmpSocket(s, false, request, reply);
            qCDebug(lcIcmp) << "no unprivileged ICMP socket:" << std::strerror(errno);
            if (!any)
                return reply.status = -1;
        }
        if (any || request.route == IcmpRoute::RawSocket) {
            Socket s(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP));
            if (s.valid())
                return echoOnIcmpSocket(s, true, request, reply);
            qCDebug(lcIcmp) << "no raw ICMP socket:" << std::strerror(errno);
            if (!any)
                return reply.status = -1;
        }
        return echoByTcpConnect(request, reply);
    } catch (...) {
        return reply.status = -1;
    }
}

qint32 icmpSendEcho(const IcmpEchoRequest& request, IcmpEchoReply& reply) noexcept {
    try {
        // The back end's return value overwrites whatever it stored in reply.status, so the two
        // agree. If it throws, the caller gets -1.
        if (const auto& backend = backendSlot())
            return reply.status = backend(request, reply);
        return systemIcmpEcho(request, reply);
    } catch (...) {
        return reply.status = -1;
    }
}

void setIcmpEchoBackend(IcmpEchoBackend backend) {
    backendSlot() = std::move(backend);
}

} // namespace platform
