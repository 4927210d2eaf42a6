// The local FTP peer does what the online tests rely on: login, GBK names, upload, download, 550.
#include "support/LocalServers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstring>

using namespace Qt::StringLiterals;

namespace {

size_t collect(char* data, size_t size, size_t count, void* out) {
    static_cast<QByteArray*>(out)->append(data, qsizetype(size * count));
    return size * count;
}

struct Upload {
    QByteArray bytes;
    qsizetype at = 0;
};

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
    const QByteArray url = base.toUtf8() + '/' + gbkPath.toPercentEncoding("/");
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_USERPWD, "tolvik:secret");
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 10000L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    Upload u;
    if (upload) {
        u.bytes = *upload;
        curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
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
    EXPECT_EQ(curl_easy_perform(c), CURLE_OPERATION_TIMEDOUT);
    curl_easy_cleanup(c);
}

} // namespace
