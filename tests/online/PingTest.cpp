/*
 * Checks how online::PingHost, SendIcmpEcho and IcmpStatusText turn an address and an echo status
 * into online or offline. Most tests put a FakeEcho in place of the platform's echo back end, so
 * the status is scripted and the request can be inspected. That back end is shared state, so a
 * fake is installed for its own scope only and two must not overlap. The loopback test installs
 * none and goes through the platform's own route.
 */
#include "online/Ping.h"

#include "support/LocalServers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using platform::IcmpEchoReply;
using platform::IcmpEchoRequest;

namespace {

using Clock = std::chrono::steady_clock;

// Replaces the echo's back end for one test and records what it was asked.
class FakeEcho {
  public:
    explicit FakeEcho(std::function<qint32(const IcmpEchoRequest&)> answer) : answer_(std::move(answer)) {
        // The back end holds this object's address, so the fake must stay where it was built. The
        // call is counted and recorded before the answer runs, so both survive an answer that
        // throws.
        platform::setIcmpEchoBackend([this](const IcmpEchoRequest& r, IcmpEchoReply& reply) {
            ++calls;
            last = r;
            reply.status = answer_(r);
            return reply.status;
        });
    }
    // Takes the lambda out before the members it uses are gone.
    ~FakeEcho() { platform::setIcmpEchoBackend({}); }
    int calls = 0;
    IcmpEchoRequest last;

  private:
    std::function<qint32(const IcmpEchoRequest&)> answer_;
};

TEST(Ping, OnlyStatusZeroReadsAsSuccess) {
    EXPECT_EQ(online::IcmpStatusText(0), u"ip success"_s);
    EXPECT_EQ(online::IcmpStatusText(11004), u"ip dest port unreachable"_s);
    EXPECT_EQ(online::IcmpStatusText(11005), u"ip dest port unreachable"_s);
    EXPECT_EQ(online::IcmpStatusText(11010), u"ip req timed out"_s);
    EXPECT_EQ(online::IcmpStatusText(-1), u"inet_addr: bad IP format"_s);
    EXPECT_EQ(online::IcmpStatusText(1), u"unknown msg returned"_s);
    for (qint32 status = -2; status <= 11300; ++status)
        EXPECT_EQ(online::IcmpStatusText(status).contains(u"success"_s), status == 0) << status;
}

TEST(Ping, SendsOneEchoToTheTrimmedAddress) {
    FakeEcho echo([](const IcmpEchoRequest&) { return platform::IpSuccess; });
    EXPECT_TRUE(online::PingHost(u"  192.0.2.7  "_s, 2121));
    ASSERT_EQ(echo.calls, 1);
    EXPECT_EQ(echo.last.address, 0xC0000207u);
    EXPECT_EQ(echo.last.payload.size(), 6);
    EXPECT_EQ(echo.last.timeout, 500ms);
    EXPECT_EQ(echo.last.fallbackTcpPort, 2121);
    EXPECT_EQ(echo.last.route, platform::IcmpRoute::Auto);
}

TEST(Ping, AnyOtherStatusIsOffline) {
    for (qint32 status :
         {qint32(platform::IpReqTimedOut), qint32(platform::IpDestHostUnreachable),
          qint32(platform::IpDestPortUnreachable), qint32(platform::IpGeneralFailure), 500, -1, 7}) {
        // A new fake for each status, so its count starts at zero.
        FakeEcho echo([status](const IcmpEchoRequest&) { return status; });
        EXPECT_FALSE(online::PingHost(u"192.0.2.7"_s)) << status;
        EXPECT_EQ(echo.calls, 1);
    }
}

TEST(Ping, NoReplyIsOfflineWithinTheTimeOut) {
    // A silent host: the back end waits out the time-out it was given, as the system's does.
    FakeEcho echo([](const IcmpEchoRequest& r) {
        std::this_thread::sleep_for(r.timeout);
        return qint32(platform::IpReqTimedOut);
    });
    const auto start = Clock::now();
    EXPECT_FALSE(online::PingHost(u"192.0.2.7"_s));
    // With the 500 ms time-out, four tries in a row would already break this limit.
    EXPECT_LT(Clock::now() - start, 2s);
}

TEST(Ping, FailingBackEndIsOfflineAndNeverThrows) {
    // The return type is spelled out because a body that only throws would deduce void.
    FakeEcho echo([](const IcmpEchoRequest&) -> qint32 { throw std::runtime_error("no sockets"); });
    EXPECT_FALSE(online::PingHost(u"192.0.2.7"_s));
    IcmpEchoReply reply;
    EXPECT_EQ(online::SendIcmpEcho(u"192.0.2.7"_s, online::kEchoPayload, reply), -1);
}

TEST(Ping, MalformedAddressesAreOfflineWithoutAnEcho) {
    FakeEcho echo([](const IcmpEchoRequest&) { return platform::IpSuccess; });
    const QString addresses[] = {
        u""_s,
        u"   "_s,
        u"localhost"_s,
        u"account.example"_s,
        u"127.0.0.1.5"_s,
        u"256.1.1.1"_s,
        u"1.2.3"_s,
        u"127.1"_s,
        u"0x7f.0.0.1"_s,
        u"\t127.0.0.1"_s,
        u"127.0.0.1\r\n"_s,
        u"127.0.0.1 x"_s,
        u"::1"_s,
        u"１２７.0.0.1"_s,
        u"255.255.255.255"_s,
        u"127.0.0.1:21"_s,
    };
    for (const QString& a : addresses) {
        EXPECT_FALSE(online::PingHost(a)) << a.toStdString();
        IcmpEchoReply reply;
        EXPECT_EQ(online::SendIcmpEcho(a, online::kEchoPayload, reply), -1) << a.toStdString();
    }
    // The fake would have answered success, so the refusals above come from the address check
    // alone.
    EXPECT_EQ(echo.calls, 0);
}

TEST(Ping, LoopbackAnswers) {
    // Through whichever route the system allows; the TCP connect finds a listening port here.
    testsupport::SilentPort ftp;
    ASSERT_TRUE(ftp.ok());
    EXPECT_TRUE(online::PingHost(u" 127.0.0.1 "_s, ftp.port()));
    IcmpEchoReply reply;
    EXPECT_EQ(online::SendIcmpEcho(u"127.0.0.1"_s, online::kEchoPayload, reply, ftp.port()), 0);
    EXPECT_EQ(reply.status, 0);
    EXPECT_EQ(reply.address, 0x7F000001u);
}

} // namespace
