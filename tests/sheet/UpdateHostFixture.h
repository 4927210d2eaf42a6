#pragma once
// A window test with an update host: a local HTTP server (one per test suite) serving the host's
// texts in GBK, and a launch hook that records what would be opened instead of opening it.
#include "CommandsFixture.h"

#include "support/LocalServers.h"

#include <QDir>
#include <QStringList>

#include <memory>
#include <string_view>
#include <utility>

namespace commandstest {

// The update check's log lines (category jgb.sheet.updatecheck), collected while it lives.
class UpdateCheckLog {
  public:
    UpdateCheckLog() : previous_(qInstallMessageHandler(collect)) { lines().clear(); }
    ~UpdateCheckLog() { qInstallMessageHandler(previous_); }
    UpdateCheckLog(const UpdateCheckLog&) = delete;
    UpdateCheckLog& operator=(const UpdateCheckLog&) = delete;
    // The lines since the last take.
    static QStringList take() { return std::exchange(lines(), {}); }

  private:
    static QStringList& lines() {
        static QStringList l;
        return l;
    }
    static void collect(QtMsgType, const QMessageLogContext& context, const QString& message) {
        if (context.category == std::string_view("jgb.sheet.updatecheck"))
            lines().append(message);
    }
    QtMessageHandler previous_;
};

class UpdateHostTest : public CommandsTest {
  protected:
    static inline const QString kVersion = QStringLiteral("版本:Ver 1.1.00 CN");

    static void SetUpTestSuite() {
        site = std::make_unique<QTemporaryDir>();
        QString why;
        server = testsupport::LocalServer::startHttp(site->path(), &why);
        ASSERT_NE(server, nullptr) << why.toStdString();
    }
    static void TearDownTestSuite() {
        server.reset();
        site.reset();
    }
    void SetUp() override {
        CommandsTest::SetUp();
        ASSERT_NE(server, nullptr);
        for (const QString& f : QDir(site->path()).entryList(QDir::Files))
            QFile::remove(site->path() + u'/' + f);
        settings(server->baseUrl() + u'/', server->baseUrl() + QStringLiteral("/stime.asp"));
        serve(QStringLiteral("记工表更新检测.txt"), kVersion);
        serve(QStringLiteral("记工表更新内容.txt"), QStringLiteral("修正了打印的问题"));
        serve(QStringLiteral("记工表更新时间.txt"), QStringLiteral("2026-12-01"));
        serve(QStringLiteral("记工表新版下载地址.txt"),
              QStringLiteral("http://downloads.example.org/jgb-1.2.exe\r\n"));
        serve(QStringLiteral("记工表公告.txt"), QStringLiteral("欢迎使用岚舟记工表"));
        serve(QStringLiteral("stime.asp"),
              QStringLiteral("<script>var hrs = 09;\nvar min = 05;\nvar sec = 07;</script>"));
        launched.clear();
        platform::setLaunchHook([this](const platform::Launch& l) {
            launched.append(l);
            return browserOpens;
        });
    }
    // Settings.ini with the update host, the time page and further lines ("Key=value\n...").
    void settings(const QString& updateServer, const QString& timePage, const QString& more = {}) {
        writeGbk(path(QStringLiteral("Settings.ini")),
                 QStringLiteral("[Settings]\nUpdateServerAddress=") + updateServer +
                     QStringLiteral("\nTimePageAddress=") + timePage + u'\n' + more);
    }
    // A file of the update host, in GBK as the host keeps them.
    static void serve(const QString& name, const QString& text) {
        serveBytes(name, *platform::encodeGbk(text));
    }
    // A file of the update host as these bytes, served with this Content-Type (none: the server's
    // own guess, text/plain without a charset).
    static void serveBytes(const QString& name, const QByteArray& bytes, const QString& contentType = {}) {
        writeFile(site->path() + u'/' + name, bytes);
        const QString typeFile = site->path() + u'/' + name + QStringLiteral(".content-type");
        if (contentType.isEmpty())
            QFile::remove(typeFile);
        else
            writeFile(typeFile, contentType.toUtf8());
    }
    static void unserve(const QString& name) { QFile::remove(site->path() + u'/' + name); }

    QStringList boxTexts() const {
        QStringList out;
        for (const auto& b : platform::script::shown())
            out << b.text;
        return out;
    }

    static inline std::unique_ptr<QTemporaryDir> site;
    static inline std::unique_ptr<testsupport::LocalServer> server;
    QList<platform::Launch> launched;
    bool browserOpens = true; // what the launch hook answers
};

} // namespace commandstest
