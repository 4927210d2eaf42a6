// Cloud backup and cloud restore of the full-size record file (about 200 KB) on loopback, end to end
// through the main window's menu handlers with scripted answers, each as a ratio to the bare
// transfer of the same file by the transfer layer plus one durable whole-file write, in the same
// run. The FTP server is the tests' local one (pyftpdlib on 127.0.0.1), stopped by its process id
// at the end.
//
// The program folder lives below the current folder (or $JGB_BENCH_DIR): run it on the disk that
// matters, not on a memory file system.
#include "support/FullSizeRecords.h"
#include "support/ShownMainWindow.h"

#include "online/AccountServer.h"
#include "online/Globals.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Form.h"
#include "platform/ini/IniFile.h"
#include "platform/net/Transfer.h"
#include "platform/system/Paths.h"
#include "records/RecordFile.h"
#include "sheet/Form1.h"
#include "support/LocalServers.h"
#include "support/QtTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString kAccount = u"张三"_s;

struct Fixture {
    QTemporaryDir dir;
    QTemporaryDir serverRoot;
    QByteArray bytes;
    std::unique_ptr<testsupport::LocalServer> server;
    QString program;

    Fixture()
        : dir(qEnvironmentVariable("JGB_BENCH_DIR", QDir::currentPath()) + u"/bench-backup-XXXXXX"_s),
          bytes(bench::fullSizeFile()) {
        program = dir.path() + u"/program"_s;
        support::copyFolder(QStringLiteral(JGB_ASSETS_DIR), program);
        platform::setProgramFolder(program);
        QDir(serverRoot.path()).mkpath(u"Tolvik/Data/Corvane/ShuJu"_s);
        // The account's backup is there from the start, so the restore runs on its own too.
        bench::writeFile(serverRoot.path() + u"/Tolvik/"_s + online::BackupFile(kAccount), bytes);
        QString why;
        testsupport::LocalServer::FtpOptions options;
        options.users.append({u"tolvik"_s, u"bench-secret"_s, false});
        server = testsupport::LocalServer::startFtp(serverRoot.path(), options, &why);
        if (!server) {
            std::fprintf(stderr, "no FTP server: %s\n", qPrintable(why));
            std::exit(1);
        }
        bench::writeFile(
            program + u"/Settings.ini"_s,
            "[Settings]\r\nAccountServerAddress=127.0.0.1\r\nAccountServerPassword=bench-secret\r\n"
            "AccountServerPort=" +
                QByteArray::number(server->port()) + "\r\n");
        resetRecords();
    }
    void resetRecords() const {
        bench::writeFile(records::recordFilePath(), bytes);
        platform::IniFile::forgetAll();
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// The main window shown with the account logged in.
sheet::Form1& mainWindow() {
    static sheet::Form1* main = [] {
        fixture();
        sheet::Form1& f = bench::showMainWindow();
        online::IsLoggedIn = 1;
        online::LoggedInAccount = kAccount;
        return &f;
    }();
    return *main;
}

void menu(sheet::Form1& f, const QString& name) {
    f.findChild<QAction*>(name)->trigger();
}

// The yardstick of the backup: the bare upload of the same bytes plus one durable write.
bool barePut(platform::Transfer& inet) {
    Fixture& f = fixture();
    inet.PutData(online::AccountServer(), f.bytes, online::BackupFile(kAccount));
    const bool ok = platform::WaitForTransfer(inet).result == platform::TransferResult::Ok;
    bench::durableWrite(QFile::encodeName(f.program), QFile::encodeName(f.program + u"/plain.qbx"_s),
                        f.bytes);
    return ok;
}

// The yardstick of the restore: the bare download of the same file plus one durable write.
bool bareGet(platform::Transfer& inet) {
    Fixture& f = fixture();
    inet.Get(online::AccountServer(), online::BackupFile(kAccount), f.program + u"/plain-download.qbx"_s);
    const bool ok = platform::WaitForTransfer(inet).result == platform::TransferResult::Ok;
    bench::durableWrite(QFile::encodeName(f.program), QFile::encodeName(f.program + u"/plain.qbx"_s),
                        f.bytes);
    return ok;
}

// 云端备份 through its handler: the snapshot, the timed upload under a temporary name and its rename,
// the indicator, the locks and the box.
bool cloudBackup() {
    platform::script::clearShown();
    menu(mainWindow(), u"TongBuUP"_s);
    return platform::script::shown().value(0).text == u"数据备份成功！"_s;
}

// 本地同步 through its handler, answered No (no safety copy): the timed download to XData.qbx, its
// check, the atomic replacement of the record file, the reload of the sheet and the box.
bool cloudRestore() {
    platform::script::clearShown();
    platform::script::answer(platform::MsgResult::No);
    menu(mainWindow(), u"TongBuDOWN"_s);
    return platform::script::shown().value(1).text == u"数据同步成功！"_s;
}

void BM_BarePutPlusDurableWrite(benchmark::State& state) {
    platform::Transfer inet;
    for (auto _ : state)
        if (!barePut(inet))
            state.SkipWithError("the upload failed");
}

void BM_CloudBackup(benchmark::State& state) {
    mainWindow();
    for (auto _ : state)
        if (!cloudBackup())
            state.SkipWithError("the backup failed");
}

void BM_BareGetPlusDurableWrite(benchmark::State& state) {
    platform::Transfer inet;
    for (auto _ : state)
        if (!bareGet(inet))
            state.SkipWithError("the download failed");
}

void BM_CloudRestore(benchmark::State& state) {
    mainWindow();
    for (auto _ : state)
        if (!cloudRestore())
            state.SkipWithError("the restore failed");
}

// The same pairs interleaved, so that both sides of a ratio meet the same load of the machine: each
// iteration runs the yardstick, then the handler; the handler's time is the one reported.
double& pairedRatio(const char* name) {
    static QMap<QString, double> ratios;
    return ratios[QString::fromLatin1(name)];
}

template <bool (*Yardstick)(platform::Transfer&), bool (*Handler)()>
void paired(benchmark::State& state, const char* name) {
    mainWindow();
    platform::Transfer inet;
    double yardstick = 0, handler = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const bool bare = Yardstick(inet);
        const double y = double(t.nsecsElapsed()) / 1e9;
        t.restart();
        const bool ok = Handler();
        const double h = double(t.nsecsElapsed()) / 1e9;
        if (!bare || !ok)
            state.SkipWithError("a transfer failed");
        yardstick += y;
        handler += h;
        state.SetIterationTime(h);
    }
    if (yardstick > 0) {
        pairedRatio(name) = handler / yardstick;
        state.counters["ratio"] = handler / yardstick;
    }
}

void BM_CloudBackupPaired(benchmark::State& state) {
    paired<&barePut, &cloudBackup>(state, "backup");
}
void BM_CloudRestorePaired(benchmark::State& state) {
    paired<&bareGet, &cloudRestore>(state, "restore");
}

BENCHMARK(BM_BarePutPlusDurableWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CloudBackup)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_BareGetPlusDurableWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CloudRestore)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CloudBackupPaired)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_CloudRestorePaired)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    for (const char* v : {"ftp_proxy", "FTP_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(v);
    QApplication app(argc, argv);
    platform::script::begin();
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const auto time = [&](const char* name) {
        return reporter.times.value(QString::fromLatin1(name) + u"/min_time:2.000/real_time"_s);
    };
    const double put = time("BM_BarePutPlusDurableWrite"), get = time("BM_BareGetPlusDurableWrite");
    if (put > 0 && get > 0) {
        std::printf("\nFull-size record file, %lld bytes, on loopback:\n", (long long)fixture().bytes.size());
        std::printf("  cloud backup  / (bare PUT + durable write) %8.3f\n", time("BM_CloudBackup") / put);
        std::printf("  cloud restore / (bare GET + durable write) %8.3f\n", time("BM_CloudRestore") / get);
        std::printf("Interleaved, each iteration both sides:\n");
        std::printf("  cloud backup  / (bare PUT + durable write) %8.3f\n", pairedRatio("backup"));
        std::printf("  cloud restore / (bare GET + durable write) %8.3f\n", pairedRatio("restore"));
        std::printf("Targets: each <= 1.5.\n");
    }
    platform::forms::discardAll();
    fixture().server.reset();
    benchmark::Shutdown();
    return 0;
}
