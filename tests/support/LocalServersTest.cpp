// The local FTP peer does what the online tests rely on: login, GBK names, upload, download, 550;
// the listing faults, the rights of a folder and a command held while another user is served.
#include "support/LocalServers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// libcurl calls this once per chunk, so bytes are appended to what the target already holds.
// Returning anything but size * count would make libcurl abort the transfer with a write error.
size_t collect(char* data, size_t size, size_t count, void* out) {
    static_cast<QByteArray*>(out)->append(data, qsizetype(size * count));
    return size * count;
}

struct Upload {
    QByteArray bytes;
    qsizetype at = 0;
};

// Copies what fits the buffer, at most what is left, and moves on by that much. With 6 bytes to
// send and room for them, the first call returns 6 and the next 0, which tells libcurl the data is
// at an end.
size_t supply(char* buffer, size_t size, size_t count, void* in) {
    auto* u = static_cast<Upload*>(in);
    const size_t n = std::min(size * count, size_t(u->bytes.size() - u->at));
    std::memcpy(buffer, u->bytes.constData() + u->at, n);
    u->at += qsizetype(n);
    return n;
}

// One FTP transfer with libcurl; the path is given as GBK bytes, percent-encoded.
CURLcode ftp(const QString& base, const QByteArray& gbkPath, QByteArray* download, const QByteArray* upload) {
    CURL* c = curl_easy_init();
    // The slash is left out of the encoding so that it still separates folders; byte B2 becomes
    // %B2, which libcurl decodes again before it sends the name.
    const QByteArray url = base.toUtf8() + '/' + gbkPath.toPercentEncoding("/");
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_USERPWD, "tolvik:secret");
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 10000L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    Upload u;
    if (upload) {
        u.bytes = *upload;
        curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
        // The first upload goes into a root without Data/ID; libcurl then makes the folders it
        // cannot enter.
        curl_easy_setopt(c, CURLOPT_FTP_CREATE_MISSING_DIRS, long(CURLFTP_CREATE_DIR));
        curl_easy_setopt(c, CURLOPT_READFUNCTION, supply);
        curl_easy_setopt(c, CURLOPT_READDATA, &u);
        curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(u.bytes.size()));
    } else {
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, download);
    }
    const CURLcode rc = curl_easy_perform(c);
    curl_easy_cleanup(c);
    return rc;
}

TEST(LocalServers, FtpServerStoresAndServesGbkNamedFiles) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QString error;
    auto server = testsupport::LocalServer::startFtp(root.path(), u"tolvik"_s, u"secret"_s, &error);
    ASSERT_TRUE(server) << error.toStdString();
    EXPECT_GT(server->pid(), 0);

    // The name travels as four GBK bytes but is looked up on disk as Unicode, so the open below
    // fails unless the server converted it.
    const QByteArray gbkName = QByteArray("Data/ID/") + QByteArray::fromHex("b2e2cad4") + ".txt"; // 测试
    const QByteArray content = "line\r\n";
    ASSERT_EQ(ftp(server->baseUrl(), gbkName, nullptr, &content), CURLE_OK);
    QFile stored(root.filePath(u"Data/ID/测试.txt"_s));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), content);

    QByteArray back;
    ASSERT_EQ(ftp(server->baseUrl(), gbkName, &back, nullptr), CURLE_OK);
    EXPECT_EQ(back, content);
    QByteArray none;
    EXPECT_EQ(ftp(server->baseUrl(), "Data/ID/missing.txt", &none, nullptr), CURLE_REMOTE_FILE_NOT_FOUND);

    const QString base = server->baseUrl();
    server->stop();
    EXPECT_NE(ftp(base, gbkName, &back, nullptr), CURLE_OK);
}

TEST(LocalServers, SilentPortAcceptsButNeverAnswers) {
    testsupport::SilentPort silent;
    ASSERT_TRUE(silent.ok());
    CURL* c = curl_easy_init();
    const QByteArray url = "http://127.0.0.1:" + QByteArray::number(silent.port()) + "/";
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 200L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // A refused connection would give CURLE_COULDNT_CONNECT; running into the 200 ms limit means
    // the client waited for an answer that did not come.
    EXPECT_EQ(curl_easy_perform(c), CURLE_OPERATION_TIMEDOUT);
    curl_easy_cleanup(c);
}

// What one listing or read of the server came to: libcurl's code, the bytes, the server's replies.
struct Exchange {
    CURLcode rc = CURLE_OK;
    QByteArray bytes;
    QByteArray replies;
};

// NLST of a folder (a path ending in "/") or RETR of a file, as the user.
Exchange fetch(const QString& base, const QByteArray& path, const char* user) {
    Exchange e;
    CURL* c = curl_easy_init();
    const QByteArray url = base.toUtf8() + '/' + path;
    const QByteArray userPassword = QByteArray(user) + ":secret";
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_USERPWD, userPassword.constData());
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 10000L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // libcurl then sends the whole path with the command instead of changing folder first, so a
    // refusal meets NLST or RETR and not a CWD.
    curl_easy_setopt(c, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_NOCWD)); // as the program asks
    curl_easy_setopt(c, CURLOPT_DIRLISTONLY, path.endsWith('/') ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &e.bytes);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &e.replies);
    e.rc = curl_easy_perform(c);
    // Closing may still send QUIT and pass the reply to the header callback, so e has to be alive
    // here too.
    curl_easy_cleanup(c);
    return e;
}

using testsupport::LocalServer;
using Kind = LocalServer::FtpFaultKind;

// The server serves root_, while the fault file and the command log live in local_ and so stay out
// of the listings. The tests steer the running server by rewriting the fault file. server_ is
// declared last and therefore destroyed first, before the two folders are removed.
class LocalFtpFaults : public ::testing::Test {
  protected:
    void SetUp() override {
        LocalServer::ignoreProxies();
        ASSERT_TRUE(root_.isValid() && local_.isValid());
        ASSERT_TRUE(QDir(root_.path()).mkpath(u"Data/ID"_s));
        for (const char* n : {"a.qbx", "a.qbx.part", "a.qbx.old"}) {
            QFile f(root_.filePath(u"Data/ID/"_s + QString::fromLatin1(n)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // The content starts with the file's own name, so a read of the wrong file shows:
            // a.qbx holds 13 bytes, 5 of name, 6 of " bytes" and the line end.
            f.write(QByteArray(n) + " bytes\r\n");
        }
        faults_ = local_.filePath(u"faults"_s);
        ASSERT_TRUE(LocalServer::setFtpFaults(faults_, {}));
        LocalServer::FtpOptions o;
        o.users = {{u"tolvik"_s, u"secret"_s}, {u"helper"_s, u"secret"_s}};
        o.faultFile = faults_;
        o.commandLog = local_.filePath(u"commands"_s);
        QString error;
        server_ = LocalServer::startFtp(root_.path(), o, &error);
        ASSERT_TRUE(server_) << error.toStdString();
    }
    QTemporaryDir root_, local_;
    QString faults_;
    std::unique_ptr<LocalServer> server_;
};

// Each listing fault answers the listing as complete; the names it gives are as the row says.
TEST_F(LocalFtpFaults, ListingFaultsAnswerTheListingAsComplete) {
    // As the server sends it; libcurl's ASCII mode gives line feeds alone.
    const QByteArray whole = "a.qbx\r\na.qbx.old\r\na.qbx.part\r\n";
    const QByteArray received = QByteArray(whole).replace("\r\n", "\n");
    ASSERT_EQ(fetch(server_->baseUrl(), "Data/ID/", "tolvik").bytes, received);
    // The cut row ends inside a name: whole is 7 + 11 + 12 = 30 bytes, so 15 are kept, the first
    // line and "a.qbx.ol".
    const struct {
        Kind kind;
        const char* names;
        QByteArray expected;
    } rows[] = {{Kind::ListEmpty, "", ""},
                {Kind::ListOmit, "*.part", "a.qbx\r\na.qbx.old\r\n"},
                {Kind::ListOmit, "", ""},
                {Kind::ListCut, "", whole.left(whole.size() / 2)},
                {Kind::ListFailed, "", ""}};
    // Each row replaces the fault file and then lists twice: the first listing meets the fault,
    // the second must be whole again, so no row carries over into the next.
    for (const auto& row : rows) {
        SCOPED_TRACE(LocalServer::faultKindName(row.kind).toStdString() + " " + row.names);
        ASSERT_TRUE(LocalServer::setFtpFaults(
            faults_, {{u"NLST"_s, u"*"_s, 1, row.kind, {}, QString::fromLatin1(row.names)}}));
        const Exchange e = fetch(server_->baseUrl(), "Data/ID/", "tolvik");
        // The transfer succeeds in every row, so the return code alone cannot tell a client that
        // names are missing.
        EXPECT_EQ(e.rc, CURLE_OK);
        EXPECT_EQ(e.bytes, QByteArray(row.expected).replace("\r\n", "\n")); // libcurl's ASCII mode
        // The ListFailed row must carry this reply and the other rows must not. ListEmpty yields
        // no names either, so the reply text is what tells the two apart.
        EXPECT_EQ(e.replies.contains("226 Transfer done (but failed to open directory)."),
                  row.kind == Kind::ListFailed)
            << e.replies.toStdString();
        // Only the first listing was struck.
        EXPECT_EQ(fetch(server_->baseUrl(), "Data/ID/", "tolvik").bytes, received);
    }
}

// A folder closed to every user: nothing there is read or listed, the listing refused as pyftpdlib
// refuses it or answered as vsftpd does; open again once the faults are off.
TEST_F(LocalFtpFaults, AClosedFolderReadsNothing) {
    for (const bool asVsftpd : {false, true}) {
        SCOPED_TRACE(asVsftpd ? "as vsftpd" : "as pyftpdlib");
        ASSERT_TRUE(LocalServer::setFtpFaults(faults_, {}, {{u"Data/ID"_s, u""_s, asVsftpd}}));
        const Exchange listing = fetch(server_->baseUrl(), "Data/ID/", "helper");
        if (asVsftpd) {
            EXPECT_EQ(listing.rc, CURLE_OK);
            EXPECT_TRUE(listing.replies.contains("226 Transfer done (but failed to open directory)."));
        } else {
            EXPECT_NE(listing.rc, CURLE_OK);
        }
        // Holds for both answers: as vsftpd the listing succeeds but is empty, so a client that
        // looks at the code and the names alone would take the folder for an empty one.
        EXPECT_EQ(listing.bytes, QByteArray());
        const Exchange read = fetch(server_->baseUrl(), "Data/ID/a.qbx", "tolvik");
        EXPECT_NE(read.rc, CURLE_OK);
        EXPECT_TRUE(read.replies.contains("550 Not enough privileges.")) << read.replies.toStdString();
        ASSERT_TRUE(LocalServer::setFtpFaults(faults_, {}));
        EXPECT_EQ(fetch(server_->baseUrl(), "Data/ID/a.qbx", "tolvik").bytes, "a.qbx bytes\r\n");
    }
}

// A command held for one user waits, unanswered, while the other user's are carried out; released,
// it is carried out after them (the command log's numbers say so).
TEST_F(LocalFtpFaults, AHeldCommandWaitsWhileTheOtherUserIsServed) {
    ASSERT_TRUE(LocalServer::setFtpFaults(faults_, {{u"RETR"_s, u"a.qbx"_s, 1, Kind::Hold, u"helper"_s}}));
    // fetch blocks until the command is released, so it needs a thread of its own; a deferred task
    // would not start before get and no hold would be seen. If an assertion below fails, the
    // future's destructor waits for the fetch, which its 10 s timeout ends.
    auto held =
        std::async(std::launch::async, [&] { return fetch(server_->baseUrl(), "Data/ID/a.qbx", "helper"); });
    qint64 at = 0;
    QStringList holds;
    QElapsedTimer waited;
    waited.start();
    // tolvik's read may start only after helper's RETR is known to be held; otherwise the order in
    // the log would prove nothing. The wait gives up after 10 s.
    while (holds.isEmpty() && waited.elapsed() < 10'000) {
        holds = LocalServer::readHeld(faults_, &at);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(holds, QStringList{u"helper RETR a.qbx"_s});
    EXPECT_EQ(fetch(server_->baseUrl(), "Data/ID/a.qbx", "tolvik").bytes, "a.qbx bytes\r\n");
    EXPECT_EQ(held.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    ASSERT_TRUE(LocalServer::releaseHeld(faults_, u"helper"_s));
    ASSERT_EQ(held.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const Exchange e = held.get();
    EXPECT_EQ(e.rc, CURLE_OK);
    EXPECT_EQ(e.bytes, "a.qbx bytes\r\n");
    // -1 stands for a RETR missing from the log, and either one missing fails the checks below.
    // helper asked first, so its higher number shows that the command was carried out on release
    // and not on arrival.
    qint64 tolvik = -1, helper = -1;
    for (const LocalServer::FtpCommand& c : LocalServer::readCommandLog(local_.filePath(u"commands"_s)))
        if (c.command == u"RETR"_s)
            (c.user == u"helper"_s ? helper : tolvik) = c.seq;
    EXPECT_GT(tolvik, 0);
    EXPECT_GT(helper, tolvik);
}

} // namespace
