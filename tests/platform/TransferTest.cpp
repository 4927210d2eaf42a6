#include "platform/net/Transfer.h"
#include "platform/net/ReplyText.h"

#include "support/LocalServers.h"
#include "support/SlowLookup.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using platform::Transfer;
using platform::TransferResult;

namespace {

using Clock = std::chrono::steady_clock;

// GBK bytes of "版本:Ver 1.1.00 CN", as the update host stores its texts.
const QByteArray kVersionGbk = QByteArray::fromHex("b0e6b1be") + QByteArray(":Ver 1.1.00 CN");

class TransferTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Requests go straight to 127.0.0.1, whatever proxy the machine names.
        for (const char* v :
             {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            qunsetenv(v);
    }

    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        write(u"记工表更新检测.txt"_s, kVersionGbk);
        write(u"empty.txt"_s, {});
        write(u"broken.txt"_s, QByteArray("ok") + char(0x81));
        write(u"limit.txt"_s, QByteArray(Transfer::kMaxReplyBytes, 'a'));
        write(u"over.txt"_s, QByteArray(Transfer::kMaxReplyBytes + 1, 'a'));
        QString error;
        server_ = testsupport::LocalServer::startHttp(folder_.path(), &error);
        ASSERT_TRUE(server_) << error.toStdString();
    }

    void write(const QString& name, const QByteArray& bytes) {
        QFile f(folder_.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    QString url(const QString& path) const { return server_->baseUrl() + path; }

    QTemporaryDir folder_;
    std::unique_ptr<testsupport::LocalServer> server_;
    Transfer inet_;
};

TEST_F(TransferTest, ReadsAGbkFileWhole) {
    const auto r = inet_.OpenURL(url(u"/记工表更新检测.txt"_s));
    ASSERT_EQ(r.result, TransferResult::Ok) << r.error.toStdString();
    EXPECT_EQ(r.body, kVersionGbk);
    EXPECT_EQ(r.text, u"版本:Ver 1.1.00 CN"_s);
}

TEST_F(TransferTest, EmptyFileIsAnEmptyReplyNotAFailure) {
    const auto r = inet_.OpenURL(url(u"/empty.txt"_s));
    EXPECT_EQ(r.result, TransferResult::Ok);
    EXPECT_TRUE(r.body.isEmpty());
    EXPECT_TRUE(r.text.isEmpty());
}

TEST_F(TransferTest, MissingFileIsNotFound) {
    const auto r = inet_.OpenURL(url(u"/记工表公告.txt"_s));
    EXPECT_EQ(r.result, TransferResult::NotFound);
    EXPECT_TRUE(r.body.isEmpty()); // the error page is not handed on as the text
    EXPECT_TRUE(r.text.isEmpty());
}

TEST_F(TransferTest, DecodesByTheNamedCharsetAndReplacesBrokenBytes) {
    // The folder listing comes as "text/html; charset=utf-8".
    const auto listing = inet_.OpenURL(url(u"/"_s));
    ASSERT_EQ(listing.result, TransferResult::Ok);
    EXPECT_TRUE(listing.text.contains(u"记工表更新检测.txt"_s));
    const auto broken = inet_.OpenURL(url(u"/broken.txt"_s));
    ASSERT_EQ(broken.result, TransferResult::Ok);
    EXPECT_EQ(broken.text, u"ok\uFFFD"_s);
}

// A text saved with the UTF-8 byte order mark is UTF-8, whatever charset the server names; the
// mark is no part of the text.
TEST_F(TransferTest, TheUtf8ByteOrderMarkMakesTheTextUtf8) {
    const QByteArray withMark = "\xEF\xBB\xBF" + u"版本:Ver 1.1.00 CN"_s.toUtf8();
    write(u"bom.txt"_s, withMark);
    write(u"bom-gbk.txt"_s, withMark);
    write(u"bom-gbk.txt.content-type"_s, "text/plain; charset=gbk");
    write(u"gbk-as-utf8.txt"_s, kVersionGbk);
    write(u"gbk-as-utf8.txt.content-type"_s, "text/plain; charset=UTF-8");
    for (const QString& name : {u"bom.txt"_s, u"bom-gbk.txt"_s}) {
        const auto r = inet_.OpenURL(url(u"/"_s + name));
        ASSERT_EQ(r.result, TransferResult::Ok) << r.error.toStdString();
        EXPECT_EQ(r.body, withMark);
        EXPECT_EQ(r.text, u"版本:Ver 1.1.00 CN"_s) << name.toStdString();
    }
    // Without the mark, the charset the server names decides.
    const auto named = inet_.OpenURL(url(u"/gbk-as-utf8.txt"_s));
    ASSERT_EQ(named.result, TransferResult::Ok);
    EXPECT_EQ(named.contentType, u"text/plain; charset=UTF-8"_s);
    EXPECT_EQ(named.status, 200);
    EXPECT_TRUE(named.text.startsWith(QChar(QChar::ReplacementCharacter))) << named.text.toStdString();
}

// Every failed read is logged with its address (never a user or password in it) and, when the server
// answered, its status.
TEST_F(TransferTest, FailuresAreLoggedWithTheirAddress) {
    static QStringList lines;
    lines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& m) { lines.append(m); });
    const quint16 closed = testsupport::closedPort();
    const struct {
        QString address, logged, why;
        long status;
    } cases[] = {
        {url(u"/记工表公告.txt"_s), url(u"/记工表公告.txt"_s), u"HTTP status 404"_s, 404},
        {u"http://admin:s3cret@127.0.0.1:%1/记工表公告.txt"_s.arg(server_->port()), url(u"/记工表公告.txt"_s),
         u"HTTP status 404"_s, 404},
        {u"http://127.0.0.1:%1/记工表更新检测.txt"_s.arg(closed),
         u"http://127.0.0.1:%1/记工表更新检测.txt"_s.arg(closed), u"failed: "_s, 0},
    };
    for (const auto& c : cases) {
        lines.clear();
        const auto r = inet_.OpenURL(c.address);
        EXPECT_NE(r.result, TransferResult::Ok);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.address, c.logged);
        ASSERT_EQ(lines.size(), 1) << c.address.toStdString();
        EXPECT_TRUE(lines[0].startsWith(u"HTTP read of "_s + c.logged + u" failed: "_s))
            << lines[0].toStdString();
        EXPECT_TRUE(lines[0].contains(c.why)) << lines[0].toStdString();
        EXPECT_FALSE(lines[0].contains(u"s3cret"_s) || lines[0].contains(u"admin"_s))
            << lines[0].toStdString();
    }
    qInstallMessageHandler(previous);
}

TEST(ReplyText, BytesForTheLogAreShortAndCannotBreakTheLine) {
    const struct {
        QByteArray bytes;
        QString text, logged;
    } cases[] = {
        {{}, {}, u"0 bytes"_s},
        {"ab", u"ab"_s, u"2 bytes, beginning 61 62 \"ab\""_s},
        {"a\r\nb\"\\", u"a\r\nb\"\\"_s, u"6 bytes, beginning 61 0d 0a 62 22 5c \"a\\r\\nb\\\"\\\\\""_s},
        {"\xEF\xBB\xBF"
         "x",
         u"\uFEFFx\u001b\u2028"_s, u"4 bytes, beginning ef bb bf 78 \"\\ufeffx\\u001b\\u2028\""_s},
        {QByteArray(17, 'z'), QString(25, u'z'),
         u"17 bytes, beginning 7a 7a 7a 7a 7a 7a 7a 7a 7a 7a 7a 7a 7a 7a 7a 7a … \""_s + QString(24, u'z') +
             u"…\""_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::bytesForLog(c.bytes, c.text), c.logged) << c.text.toStdString();
}

TEST_F(TransferTest, ReplySizeIsBounded) {
    const auto limit = inet_.OpenURL(url(u"/limit.txt"_s));
    EXPECT_EQ(limit.result, TransferResult::Ok);
    EXPECT_EQ(limit.body.size(), Transfer::kMaxReplyBytes);
    const auto over = inet_.OpenURL(url(u"/over.txt"_s));
    EXPECT_EQ(over.result, TransferResult::Failed);
    EXPECT_TRUE(over.body.isEmpty());
}

TEST_F(TransferTest, ServerThatIsGoneFails) {
    const QString address = url(u"/记工表更新检测.txt"_s);
    server_->stop();
    const auto r = inet_.OpenURL(address);
    EXPECT_EQ(r.result, TransferResult::Failed);
    EXPECT_FALSE(r.error.isEmpty());
}

TEST_F(TransferTest, PeerThatNeverAnswersFailsAtTheTimeOut) {
    testsupport::SilentPort silent;
    ASSERT_TRUE(silent.ok());
    Transfer inet;
    EXPECT_EQ(inet.requestTimeout(), 60s);
    inet.setRequestTimeout(300ms);
    const auto start = Clock::now();
    const auto r = inet.OpenURL(u"http://127.0.0.1:%1/记工表更新检测.txt"_s.arg(silent.port()));
    const auto took = Clock::now() - start;
    EXPECT_EQ(r.result, TransferResult::Failed);
    EXPECT_GE(took, 250ms);
    EXPECT_LT(took, 5s);
}

// A name server that does not answer: a read broken off while libcurl waits for the host's name returns
// within about a second, leaving the lookup behind; once the name answers, it is read as usual.
TEST_F(TransferTest, AReadBrokenOffDuringANameLookupReturnsAtOnce) {
    const QString address =
        u"http://%1:%2/记工表更新检测.txt"_s.arg(QLatin1StringView(support::kSlowHost)).arg(server_->port());
    {
        const support::SlowLookups slow(8s);
        std::atomic<bool> stop{false};
        std::atomic<Clock::rep> stoppedAt{0};
        std::thread breaker([&] {
            if (slow.waitForLookup(5s)) {
                stoppedAt.store(Clock::now().time_since_epoch().count());
                stop.store(true);
            }
        });
        const auto r = inet_.OpenURL(address, &stop);
        const auto returned = Clock::now();
        breaker.join();
        ASSERT_NE(stoppedAt.load(), 0) << "no lookup of the name";
        EXPECT_EQ(r.result, TransferResult::Failed);
        EXPECT_LT(returned - Clock::time_point(Clock::duration(stoppedAt.load())), 2s);
    }
    const auto r = inet_.OpenURL(address);
    EXPECT_EQ(r.result, TransferResult::Ok) << r.error.toStdString();
    EXPECT_EQ(r.body, kVersionGbk);
}

TEST_F(TransferTest, OnlyHttpAddressesAreRead) {
    const QString addresses[] = {
        u""_s,
        u"记工表更新检测.txt"_s,
        u"/记工表更新检测.txt"_s,
        u"file://"_s + folder_.filePath(u"empty.txt"_s),
        u"ftp://127.0.0.1:%1/empty.txt"_s.arg(server_->port()),
        u"gopher://127.0.0.1:%1/"_s.arg(server_->port()),
    };
    for (const QString& a : addresses) {
        const auto r = inet_.OpenURL(a);
        EXPECT_EQ(r.result, TransferResult::Failed) << a.toStdString();
    }
}

} // namespace
