// FTP transfers of the full-size record file on loopback through the transfer layer, set against
// the same transfer by the curl command line (the same libcurl) in the same run; and how long the
// window thread's events wait while a throttled transfer runs (the longest gap between two ticks of
// a 10 ms timer).
#include "platform/ini/Codepage.h"
#include "platform/net/Transfer.h"
#include "support/FullSizeRecords.h"
#include "support/LocalServers.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString kUser = u"tolvik"_s;
const QString kPassword = u"bench-secret"_s;
const QString kRemote = u"Data/Corvane/ShuJu/bench-岚舟记工表.qbx"_s;

struct Fixture {
    QTemporaryDir root;  // the server's files
    QTemporaryDir local; // the program's side
    QByteArray bytes = bench::fullSizeFile();
    std::unique_ptr<testsupport::LocalServer> server;
    std::unique_ptr<testsupport::LocalServer> throttled;
    QString netrc;

    Fixture() {
        testsupport::LocalServer::ignoreProxies();
        QDir(root.path()).mkpath(u"Tolvik/Data/Corvane/ShuJu"_s);
        write(root.path() + u"/Tolvik/"_s + kRemote, bytes);
        write(root.path() + u"/Tolvik/Data/big.bin"_s, QByteArray(64 * 1024, 'x'));
        write(local.filePath(u"Data.qbx"_s), bytes);
        testsupport::LocalServer::FtpOptions options;
        options.users.append({kUser, kPassword, false});
        QString error;
        server = testsupport::LocalServer::startFtp(root.path(), options, &error);
        options.bytesPerSecond = 32 * 1024;
        throttled = testsupport::LocalServer::startFtp(root.path(), options, &error);
        if (!server || !throttled) {
            std::fprintf(stderr, "no FTP server: %s\n", qPrintable(error));
            std::abort();
        }
        // curl reads the credentials from a file, not from its command line.
        netrc = local.filePath(u"netrc"_s);
        write(netrc, "machine 127.0.0.1 login " + kUser.toUtf8() + " password " + kPassword.toUtf8() + "\n");
    }
    static void write(const QString& path, const QByteArray& b) { bench::writeFile(path, b); }
    platform::FtpServer ftp(const testsupport::LocalServer& s) const {
        platform::FtpServer f;
        f.host = u"127.0.0.1"_s;
        f.port = s.port();
        f.user = kUser;
        f.password = kPassword;
        f.baseFolder = u"/Tolvik/"_s;
        return f;
    }
    // The address curl is given: the same CP936 bytes, percent-encoded.
    QString curlUrl(const QString& remote) const {
        QByteArray path;
        for (const QString& segment : (u"Tolvik/"_s + remote).split(u'/'))
            path += '/' + platform::encodeGbk(segment).value_or(QByteArray()).toPercentEncoding();
        return server->baseUrl() + QString::fromLatin1(path);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void runCurl(benchmark::State& state, const QStringList& arguments) {
    QProcess curl;
    curl.start(u"curl"_s, QStringList{u"-s"_s, u"-S"_s, u"--netrc-file"_s, fixture().netrc} + arguments);
    if (!curl.waitForFinished(60'000) || curl.exitCode() != 0)
        state.SkipWithError("curl failed");
}

// One transfer through the layer per iteration: `start` begins it, then the wait for its end.
template <typename Start> void runLayer(benchmark::State& state, const char* failure, Start start) {
    platform::Transfer inet;
    for (auto _ : state) {
        start(inet);
        if (platform::WaitForTransfer(inet).result != platform::TransferResult::Ok)
            state.SkipWithError(failure);
    }
    state.SetBytesProcessed(state.iterations() * fixture().bytes.size());
}

void BM_LayerGet(benchmark::State& state) {
    Fixture& f = fixture();
    const QString target = f.local.filePath(u"XData.qbx"_s);
    runLayer(state, "the download failed",
             [&](platform::Transfer& inet) { inet.Get(f.ftp(*f.server), kRemote, target); });
}

// The same download into memory: no temporary file, no flush to disk, no rename.
void BM_LayerGetData(benchmark::State& state) {
    Fixture& f = fixture();
    runLayer(state, "the download failed",
             [&](platform::Transfer& inet) { inet.GetData(f.ftp(*f.server), kRemote); });
}

void BM_CurlGet(benchmark::State& state) {
    Fixture& f = fixture();
    const QString target = f.local.filePath(u"curl.qbx"_s);
    for (auto _ : state)
        runCurl(state, {u"-o"_s, target, f.curlUrl(kRemote)});
    state.SetBytesProcessed(state.iterations() * f.bytes.size());
}

void BM_LayerPut(benchmark::State& state) {
    Fixture& f = fixture();
    const QString source = f.local.filePath(u"Data.qbx"_s);
    runLayer(state, "the upload failed",
             [&](platform::Transfer& inet) { inet.Put(f.ftp(*f.server), source, kRemote); });
}

void BM_CurlPut(benchmark::State& state) {
    Fixture& f = fixture();
    const QString source = f.local.filePath(u"Data.qbx"_s);
    for (auto _ : state)
        runCurl(state, {u"-T"_s, source, f.curlUrl(kRemote)});
    state.SetBytesProcessed(state.iterations() * f.bytes.size());
}

// What the command line costs before it transfers anything: curl started and ended.
void BM_CurlStartOnly(benchmark::State& state) {
    for (auto _ : state)
        runCurl(state, {u"--version"_s});
}

// The longest wait of a 10 ms timer while 64 KB come through a data channel of 32 KB/s.
double longestGapMs = 0;

void BM_TimerGapDuringThrottledGet(benchmark::State& state) {
    Fixture& f = fixture();
    platform::Transfer inet;
    for (auto _ : state) {
        QElapsedTimer clock;
        qint64 last = 0;
        qint64 longest = 0;
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        clock.start();
        timer.start(10);
        inet.GetData(f.ftp(*f.throttled), u"Data/big.bin"_s);
        if (platform::WaitForTransfer(inet).result != platform::TransferResult::Ok)
            state.SkipWithError("the throttled download failed");
        timer.stop();
        longestGapMs = std::max(longestGapMs, double(longest) / 1e6);
    }
    state.counters["longest_gap_ms"] = longestGapMs;
}

BENCHMARK(BM_LayerGet)->MinTime(1.0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayerGetData)->MinTime(1.0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlGet)->MinTime(1.0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayerPut)->MinTime(1.0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlPut)->MinTime(1.0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlStartOnly)->MinTime(1.0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimerGapDuringThrottledGet)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto time = [&](const char* name) {
        for (auto it = reporter.times.cbegin(); it != reporter.times.cend(); ++it)
            if (it.key().startsWith(QLatin1StringView(name) + u'/'))
                return it.value();
        return 0.0;
    };
    std::printf("\nFull-size record file: %lld bytes\n", (long long)fixture().bytes.size());
    if (time("BM_CurlGet") > 0)
        std::printf("  GET through the transfer layer / curl command line: %6.3f  (target at most 1.2)\n",
                    time("BM_LayerGet") / time("BM_CurlGet"));
    if (time("BM_CurlPut") > 0)
        std::printf("  PUT through the transfer layer / curl command line: %6.3f  (target at most 1.2)\n",
                    time("BM_LayerPut") / time("BM_CurlPut"));
    // The same with curl's own start and end taken out of its times (a lower bound for curl).
    const double start = time("BM_CurlStartOnly");
    if (start > 0 && time("BM_CurlGet") > start && time("BM_CurlPut") > start)
        std::printf(
            "  The same without curl's start (%.2f ms):   GET %6.3f (into memory %6.3f)   PUT %6.3f\n", start,
            time("BM_LayerGet") / (time("BM_CurlGet") - start),
            time("BM_LayerGetData") / (time("BM_CurlGet") - start),
            time("BM_LayerPut") / (time("BM_CurlPut") - start));
    if (longestGapMs > 0)
        std::printf(
            "  Longest gap of a 10 ms timer during a throttled transfer: %.1f ms  (target under 50)\n",
            longestGapMs);
    benchmark::Shutdown();
    return 0;
}
