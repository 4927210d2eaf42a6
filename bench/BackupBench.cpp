// Cloud backup and cloud restore of the full-size record file (about 200 KB) on loopback, end to end
// through the main window's menu handlers with scripted answers, each as a ratio to the bare
// transfer of the same file by the transfer layer plus one durable whole-file write, in the same
// run. The backup lies on the server sealed from the start, as a backup leaves it; the bare
// transfers go to a file of their own beside it, so they never touch it. The FTP server is the
// tests' local one (pyftpdlib on 127.0.0.1), stopped by its process id at the end. A benchmark
// whose measured step failed gives no ratio, and the run exits with 1. Last, one of each is counted
// on the wire: its commands and data transfers (JGB_BENCH_COMMANDS=1 lists the commands).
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
#include "platform/net/SealedCopy.h"
#include "platform/net/Transfer.h"
#include "platform/system/Paths.h"
#include "records/RecordFile.h"
#include "sheet/Form1.h"
#include "support/LocalServers.h"
#include "support/QtTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMap>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

const QString kAccount = u"张三"_s;

// Where the bare transfers go: beside the backup, never onto it.
QString plainFile() {
    return online::BackupFile(kAccount) + u".plain"_s;
}

struct Fixture {
    QTemporaryDir dir;
    QTemporaryDir serverRoot;
    QByteArray bytes;
    std::unique_ptr<testsupport::LocalServer> server;
    QString program;
    QString commandLog;

    Fixture()
        : dir(qEnvironmentVariable("JGB_BENCH_DIR", QDir::currentPath()) + u"/bench-backup-XXXXXX"_s),
          bytes(bench::fullSizeFile()) {
        program = dir.path() + u"/program"_s;
        support::copyFolder(QStringLiteral(JGB_ASSETS_DIR), program);
        platform::setProgramFolder(program);
        QDir(serverRoot.path()).mkpath(u"Tolvik/Data/Corvane/ShuJu"_s);
        // The account's backup is there from the start, sealed, so the restore runs on its own too;
        // so is the bare transfers' file.
        bench::writeFile(serverRoot.path() + u"/Tolvik/"_s + online::BackupFile(kAccount),
                         platform::SealedCopy::seal(bytes, 1, QDateTime::currentDateTimeUtc(), u"bench"_s));
        bench::writeFile(serverRoot.path() + u"/Tolvik/"_s + plainFile(), bytes);
        QString why;
        testsupport::LocalServer::FtpOptions options;
        options.users.append({u"tolvik"_s, u"bench-secret"_s, false});
        commandLog = dir.path() + u"/commands.log"_s;
        options.commandLog = commandLog;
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

// The command runs from the event loop (a queued handler), so the events are let through.
void menu(sheet::Form1& f, const QString& name) {
    f.findChild<QAction*>(name)->trigger();
    support::processEvents();
}

// The yardstick of the backup: the bare upload of the same bytes plus one durable write.
bool barePut(platform::Transfer& inet) {
    Fixture& f = fixture();
    inet.PutData(online::AccountServer(), f.bytes, plainFile());
    const bool ok = platform::WaitForTransfer(inet).result == platform::TransferResult::Ok;
    bench::durableWrite(QFile::encodeName(f.program), QFile::encodeName(f.program + u"/plain.qbx"_s),
                        f.bytes);
    return ok;
}

// The yardstick of the restore: the bare download of the same file plus one durable write.
bool bareGet(platform::Transfer& inet) {
    Fixture& f = fixture();
    inet.Get(online::AccountServer(), plainFile(), f.program + u"/plain-download.qbx"_s);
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
        if (!barePut(inet)) {
            state.SkipWithError("the upload failed");
            break;
        }
}

void BM_CloudBackup(benchmark::State& state) {
    mainWindow();
    for (auto _ : state)
        if (!cloudBackup()) {
            state.SkipWithError("the backup failed");
            break;
        }
}

void BM_BareGetPlusDurableWrite(benchmark::State& state) {
    platform::Transfer inet;
    for (auto _ : state)
        if (!bareGet(inet)) {
            state.SkipWithError("the download failed");
            break;
        }
}

void BM_CloudRestore(benchmark::State& state) {
    mainWindow();
    for (auto _ : state)
        if (!cloudRestore()) {
            state.SkipWithError("the restore failed");
            break;
        }
}

// The same pairs interleaved, so that both sides of a ratio meet the same load of the machine: each
// iteration runs the yardstick, then the handler; the handler's time is the one reported. A pair
// with a failed side has no ratio.
QMap<QString, double>& pairedRatios() {
    static QMap<QString, double> ratios;
    return ratios;
}

// The commands the server received while `step` ran, and how many of them moved data (a listing,
// a download or an upload).
struct Counted {
    int commands = 0, transfers = 0;
    bool ok = false;
};
template <typename Step> Counted counted(Step step) {
    const QString& log = fixture().commandLog;
    const qint64 from = QFileInfo(log).size();
    Counted c;
    c.ok = step();
    for (const auto& command : testsupport::LocalServer::readCommandLog(log, from)) {
        if (qEnvironmentVariableIsSet("JGB_BENCH_COMMANDS"))
            std::printf("    %s %s\n", qPrintable(command.command), qPrintable(command.argument));
        ++c.commands;
        if (QStringList{u"RETR"_s, u"STOR"_s, u"NLST"_s, u"LIST"_s, u"MLSD"_s}.contains(command.command))
            ++c.transfers;
    }
    return c;
}

template <bool (*Yardstick)(platform::Transfer&), bool (*Handler)()>
void paired(benchmark::State& state, const char* name) {
    mainWindow();
    platform::Transfer inet;
    double yardstick = 0, handler = 0;
    bool failed = false;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const bool bare = Yardstick(inet);
        const double y = double(t.nsecsElapsed()) / 1e9;
        t.restart();
        const bool ok = Handler();
        const double h = double(t.nsecsElapsed()) / 1e9;
        if (!bare || !ok) {
            state.SkipWithError(bare ? "the handler failed" : "the bare transfer failed");
            failed = true;
            break;
        }
        yardstick += y;
        handler += h;
        state.SetIterationTime(h);
    }
    if (!failed && yardstick > 0) {
        pairedRatios()[QString::fromLatin1(name)] = handler / yardstick;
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
    testsupport::LocalServer::ignoreProxies();
    QApplication app(argc, argv);
    // The transfer's log of every step of every iteration says nothing the timings need.
    QLoggingCategory::setFilterRules(u"jgb.platform.transfer.info=false"_s);
    platform::script::begin();
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const auto time = [&](const char* name) -> std::optional<double> {
        const QString key = QString::fromLatin1(name) + u"/min_time:2.000/real_time"_s;
        if (!reporter.times.contains(key))
            return std::nullopt;
        return reporter.times.value(key);
    };
    // One ratio, or none where either side did not run or failed.
    const auto ratio = [](const char* what, std::optional<double> own, std::optional<double> bare) {
        if (own && bare && *bare > 0)
            std::printf("  %s %8.3f\n", what, *own / *bare);
        else
            std::printf("  %s      (none: a side failed or did not run)\n", what);
    };
    std::printf("\nFull-size record file, %lld bytes, on loopback:\n", (long long)fixture().bytes.size());
    ratio("cloud backup  / (bare PUT + durable write)", time("BM_CloudBackup"), time("BM_BarePutPlusDurableWrite"));
    ratio("cloud restore / (bare GET + durable write)", time("BM_CloudRestore"), time("BM_BareGetPlusDurableWrite"));
    std::printf("Interleaved, each iteration both sides:\n");
    const auto pairedRatio = [](const char* name) -> std::optional<double> {
        if (!pairedRatios().contains(QString::fromLatin1(name)))
            return std::nullopt;
        return pairedRatios().value(QString::fromLatin1(name));
    };
    ratio("cloud backup  / (bare PUT + durable write)", pairedRatio("backup"), 1.0);
    ratio("cloud restore / (bare GET + durable write)", pairedRatio("restore"), 1.0);
    std::printf("Targets: the backup <= 3, the restore <= 2.\n");
    // What one of each takes on the wire.
    platform::Transfer inet;
    const Counted put = counted([&] { return barePut(inet); });
    const Counted backup = counted(cloudBackup);
    const Counted get = counted([&] { return bareGet(inet); });
    const Counted restore = counted(cloudRestore);
    const auto line = [](const char* what, const Counted& c) {
        std::printf("  %-14s %3d commands, %2d data transfers%s\n", what, c.commands, c.transfers,
                    c.ok ? "" : " (failed)");
    };
    std::printf("On the wire, one of each:\n");
    line("bare PUT", put);
    line("cloud backup", backup);
    line("bare GET", get);
    line("cloud restore", restore);
    if (!reporter.failed.isEmpty())
        std::printf("Failed: %s\n", qPrintable(reporter.failed.join(u", "_s)));
    platform::forms::discardAll();
    fixture().server.reset();
    benchmark::Shutdown();
    return reporter.failed.isEmpty() ? 0 : 1;
}
