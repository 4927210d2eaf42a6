// The account server's settings and files, the plain-name rule, the tick count and the indicator.
#include "online/AccountServer.h"
#include "online/Globals.h"
#include "online/MainWindowParts.h"
#include "online/TransferSignal.h"
#include "support/NoRegularFiles.h"

#include "platform/forms/Timer.h"
#include "platform/net/Icmp.h"
#include "sheet/Form1.h"
#include "support/LocalServers.h"
#include "support/ProgramFolderFixture.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class AccountServerTest : public support::ProgramFolderFixture {
  protected:
    // Writes the whole file, so keys from an earlier call are gone and fall back to their
    // defaults.
    void settings(const QByteArray& lines) {
        writeFile(program() + u"/Settings.ini"_s, "[Settings]\r\n" + lines);
    }
};

TEST_F(AccountServerTest, PlainNames) {
    struct Case {
        QString text;
        bool plain;
    };
    // A row such as a:b puts one refused character between plain letters, so a failure points at
    // that character. A single dot passes but two in a row do not. The control characters are
    // sampled below the space (tab), at 0x7F and in the range above it (0x85).
    const Case cases[] = {
        {u"岚舟用户abc123"_s, true}, {u"a.b"_s, true},   {u"a b"_s, false},      {u"a/b"_s, false},
        {u"a\\b"_s, false},          {u"a:b"_s, false},  {u"a..b"_s, false},     {u"a*b"_s, false},
        {u"a?b"_s, false},           {u"a\"b"_s, false}, {u"a<b"_s, false},      {u"a>b"_s, false},
        {u"a|b"_s, false},           {u"a\tb"_s, false}, {u"a\u007fb"_s, false}, {u"a\u0085b"_s, false},
        {u"한국"_s, false},   // no CP936 form
        {u"a#b%c;d"_s, true}, // safe in a path: every segment is percent-encoded
    };
    for (const Case& c : cases)
        EXPECT_EQ(online::IsPlainName(c.text), c.plain) << c.text.toStdString();
}

// Both paths are relative, without a leading slash; the server's base folder, which ends in one,
// goes before them. The account's name is put in unchanged.
TEST_F(AccountServerTest, FilesOfAnAccount) {
    EXPECT_EQ(online::AccountFile(u"岚舟"_s), u"Data/Corvane/ID/岚舟.txt"_s);
    EXPECT_EQ(online::BackupFile(u"Abc"_s), u"Data/Corvane/ShuJu/Abc-岚舟记工表.qbx"_s);
}

TEST_F(AccountServerTest, ServersFromTheSettings) {
    // The spaces around the address are there to be trimmed. The account server's port, user and
    // name encoding are left out, so the checks below see their defaults.
    settings("AccountServerAddress= 10.0.0.5 \r\nAccountServerPassword=pw\r\n"
             "FeedbackServerAddress=10.0.0.6\r\nFeedbackServerUser=fk\r\nFeedbackServerPort=2121\r\n");
    platform::FtpServer a = online::AccountServer();
    EXPECT_EQ(a.host, u"10.0.0.5"_s);
    EXPECT_EQ(a.port, 21);
    EXPECT_EQ(a.user, u"tolvik"_s);
    EXPECT_EQ(a.password, u"pw"_s);
    EXPECT_EQ(a.baseFolder, u"/Tolvik/"_s);
    EXPECT_FALSE(a.utf8Names);
    const platform::FtpServer f = online::FeedbackServer();
    EXPECT_EQ(f.port, 2121);
    // The feedback server's folder is built from its user: fk gives /fk/.
    EXPECT_EQ(f.baseFolder, u"/fk/"_s);

    settings("AccountServerUser=other\r\nAccountServerPort=2100\r\nFtpNameEncoding=utf-8\r\n");
    a = online::AccountServer();
    EXPECT_EQ(a.user, u"other"_s);
    EXPECT_EQ(a.port, 2100);
    EXPECT_TRUE(a.utf8Names);
    // The new file names no address, and the host is empty rather than the earlier one: the
    // settings are read again at each call.
    EXPECT_TRUE(a.host.isEmpty());
    // 0 and 65536 lie just outside the valid ports 1 to 65535. A port that cannot be used gives
    // the default 21, not an error.
    for (const QByteArray& port : {QByteArray("0"), QByteArray("65536"), QByteArray("21x")}) {
        settings("AccountServerPort=" + port + "\r\n");
        EXPECT_EQ(online::AccountServerPort(), 21) << port.constData();
    }
}

// The online test's TCP fallback, where no ICMP socket can be had, tries the account server's FTP port.
TEST_F(AccountServerTest, TheOnlineTestTriesTheAccountServersPort) {
    settings("AccountServerAddress=127.0.0.1\r\nAccountServerPort=2345\r\n");
    quint16 port = 0;
    // Takes the place of the real echo: it notes the fallback port and reports success, so the
    // test needs no network or ICMP rights.
    platform::setIcmpEchoBackend([&port](const platform::IcmpEchoRequest& r, platform::IcmpEchoReply& reply) {
        port = r.fallbackTcpPort;
        reply.status = platform::IpSuccess;
        return reply.status;
    });
    // Emptied before the form is made, because making the form is what runs the online test, which
    // then reaches the backend above.
    sheet::Form1::services().onlineTest = {};
    platform::form<sheet::Form1>();
    // The backend holds a reference to the local port, so it has to go before this test returns.
    platform::setIcmpEchoBackend({});
    EXPECT_EQ(port, 2345);
    EXPECT_EQ(online::NetworkAvailable, 1);
}

TEST_F(AccountServerTest, IndicatorTable) {
    ASSERT_TRUE(QDir().mkpath(program() + u"/Ico/Signal"_s));
    support::copyFolder(QStringLiteral(JGB_ASSETS_DIR) + u"/Ico"_s, program() + u"/Ico"_s);
    QWidget host;
    auto* signal = new platform::Image(&host, u"信号"_s);
    auto* latency = new platform::Label(&host, u"延时"_s);
    // Only the picture and the label are filled in. Both are children of host and die with it,
    // which is why the parts are cleared at the end.
    online::mainWindow() = {nullptr, signal, latency, nullptr, nullptr, nullptr};
    using platform::TransferResult;
    struct Case {
        qint16 ticks;
        TransferResult result;
        int picture;
        QString text;
    };
    // The rows stand on both sides of each limit: below 150 ms picture 4, below 300 picture 3,
    // below 1000 picture 2, and from 1000 on picture 1 with the no-signal text. 32767 is the
    // largest count a qint16 holds.
    const Case cases[] = {
        {0, TransferResult::Ok, 4, u"0ms"_s},
        {149, TransferResult::Ok, 4, u"149ms"_s},
        {150, TransferResult::NotFound, 3, u"150ms"_s}, // the server answered
        {299, TransferResult::Ok, 3, u"299ms"_s},
        {300, TransferResult::Ok, 2, u"300ms"_s},
        {999, TransferResult::NotFound, 2, u"999ms"_s},
        {1000, TransferResult::Ok, 1, u"无信号"_s},
        {32767, TransferResult::Ok, 1, u"无信号"_s},
        // A transfer that failed tells nothing of the line, however fast it failed.
        {2, TransferResult::Failed, 1, u"无信号"_s},
        {500, TransferResult::Failed, 1, u"无信号"_s},
    };
    for (const Case& c : cases) {
        // A copy, because ShowTransferSignal takes the count by reference and sets it back to 0
        // for the next transfer.
        qint16 ticks = c.ticks;
        online::ShowTransferSignal(ticks, c.result);
        EXPECT_EQ(signal->picturePath(), program() + u"/Ico/Signal/%1.ico"_s.arg(c.picture)) << c.ticks;
        EXPECT_FALSE(signal->picture().isNull());
        EXPECT_EQ(latency->caption(), c.text);
        EXPECT_EQ(ticks, 0);
        EXPECT_EQ(online::TransferTicks, 0);
    }
    // A picture that cannot load leaves the one shown; the text is still set.
    ASSERT_TRUE(QFile::remove(program() + u"/Ico/Signal/4.ico"_s));
    // 20 ms asks for picture 4, which was just removed. The last row of the table left picture 1,
    // so that one has to stay.
    qint16 ticks = 20;
    online::ShowTransferSignal(ticks, platform::TransferResult::Ok);
    EXPECT_EQ(signal->picturePath(), program() + u"/Ico/Signal/1.ico"_s);
    EXPECT_FALSE(signal->picture().isNull());
    EXPECT_EQ(latency->caption(), u"20ms"_s);
    // So does one that is no regular file, at once: a FIFO no one writes to is not waited on.
    QTemporaryDir targets;
    ASSERT_TRUE(targets.isValid());
    support::forEachNoRegularFile(targets.path(), [&](const QString& target) {
        // Takes away the link of the round before, since QFile::link does not replace an existing
        // name. In the first round there is nothing to remove, so the result is not checked.
        QFile::remove(program() + u"/Ico/Signal/4.ico"_s);
        ASSERT_TRUE(QFile::link(target, program() + u"/Ico/Signal/4.ico"_s));
        ticks = 30;
        online::ShowTransferSignal(ticks, platform::TransferResult::Ok);
        EXPECT_EQ(signal->picturePath(), program() + u"/Ico/Signal/1.ico"_s);
        EXPECT_EQ(latency->caption(), u"30ms"_s);
    });
    online::mainWindow() = {};
}

TEST_F(AccountServerTest, TimedTransferTicksFollowTheClock) {
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath(u"Tolvik/Data"_s));
    QFile big(root.path() + u"/Tolvik/Data/big.bin"_s);
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write(QByteArray(64 * 1024, 'x'));
    big.close();
    testsupport::LocalServer::FtpOptions options;
    options.users.append({u"tolvik"_s, u"pw"_s, false});
    // 64 KiB at 32 KiB a second takes about two seconds, well past the 1000 ms from which the
    // indicator says there is no signal, even for a transfer that succeeds.
    options.bytesPerSecond = 32 * 1024;
    QString error;
    auto server = testsupport::LocalServer::startFtp(root.path(), options, &error);
    ASSERT_TRUE(server) << error.toStdString();
    // The port is known only once the server runs, so the settings are written after the start.
    settings("AccountServerAddress=127.0.0.1\r\nAccountServerPassword=pw\r\nAccountServerPort=" +
             QByteArray::number(server->port()) + "\r\n");

    QWidget host;
    auto* latency = new platform::Label(&host, u"延时"_s);
    online::mainWindow() = {nullptr, nullptr, latency, nullptr, nullptr, nullptr};
    QObject window;
    // Made disabled with a 1 ms interval; TimedTransfer switches it on for the transfer and has it
    // off again afterwards.
    auto* timer1 = new platform::Timer(&window, u"Timer1"_s, 1, false);
    online::TransferTimer ticks(timer1);
    platform::Transfer inet;
    qint16 during = 0;
    QTimer probe;
    // The count is back at 0 when TimedTransfer returns, so its highest value has to be caught on
    // the way. The probe can fire only because the transfer keeps the event loop running.
    QObject::connect(&probe, &QTimer::timeout, [&] { during = std::max(during, ticks.TimerTicks); });
    probe.start(50);
    const platform::FtpOutcome r = online::TimedTransfer(inet, ticks, [](platform::Transfer& t) {
        return t.GetData(online::AccountServer(), u"Data/big.bin"_s);
    });
    probe.stop();
    ASSERT_EQ(r.result, platform::TransferResult::Ok) << r.error.toStdString();
    EXPECT_GE(during, 500);                     // the ticks count milliseconds, not timer events
    EXPECT_EQ(latency->caption(), u"无信号"_s); // about 2 s
    EXPECT_EQ(ticks.TimerTicks, 0);
    EXPECT_FALSE(timer1->enabled());

    // The same transfer and counter are used again, so the count must start from 0. A missing file
    // is still an answer from the server, and the caption changes from the no-signal text to a
    // time.
    const platform::FtpOutcome missing = online::TimedTransfer(inet, ticks, [](platform::Transfer& t) {
        return t.GetData(online::AccountServer(), u"Data/none"_s);
    });
    EXPECT_EQ(missing.result, platform::TransferResult::NotFound);
    EXPECT_TRUE(latency->caption().endsWith(u"ms"_s)) << latency->caption().toStdString();
    online::mainWindow() = {};
}

} // namespace
