// The record file on a full-size file: the default worker and 20 named workers, every day of the 12
// months marked. Each measurement is printed as a ratio to one durable whole-file write of the same
// bytes (temporary file, fsync, rename, fsync of the folder).
//
// The file lives in a folder below the current one (or $JGB_BENCH_DIR), so run it on the disk that
// matters, not on a memory file system.
#include "records/RecordFile.h"
#include "records/WriteBatch.h"

#include "platform/IniDocument.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QString workerSection(int w) {
    return (w == 0 ? u"【默认员工】"_s : u"员工"_s + QString::number(w)) + u"-记工"_s;
}
QString dayKey(int month, int day) {
    return QString::number(month) + u"月"_s + QString::number(day) + u"日情况"_s;
}
QString status(int month, int day) {
    static const QString statuses[] = {u"全天"_s, u"半天"_s, u"休假"_s};
    return statuses[(month + day) % 3];
}

QByteArray fullSizeFile() {
    platform::IniDocument doc(
        QByteArrayLiteral("*******************\r\n* warning banner  *\r\n*******************\r\n\r\n"));
    auto set = [&](const QString& s, const QString& k, const QString& v) {
        doc.set(*platform::IniDocument::makeEntry(s, k, v));
    };
    set(u"数据"_s, u"是否替换过源文件"_s, u"Yes"_s);
    set(u"数据"_s, u"当前员工"_s, u"【默认员工】"_s);
    set(u"数据"_s, u"当前员工数组编号"_s, u"1"_s);
    set(u"多人记工"_s, u"当前总子菜单项"_s, u"20"_s);
    for (int w = 1; w <= 20; ++w)
        set(u"多人记工"_s, QString::number(w), u"员工"_s + QString::number(w));
    set(u"工资"_s, u"是否开启每日工资"_s, u"Yes"_s);
    set(u"工资"_s, u"每日工资"_s, u"200"_s);
    for (int w = 0; w <= 20; ++w) {
        set(workerSection(w), u"当前月份"_s, u"1"_s);
        for (int m = 1; m <= 12; ++m)
            for (int d = 1; d <= 31; ++d)
                set(workerSection(w), dayKey(m, d), status(m, d));
    }
    return doc.toBytes();
}

struct Fixture {
    QTemporaryDir dir;
    QByteArray bytes;
    QString path;
    Fixture()
        : dir(qEnvironmentVariable("JGB_BENCH_DIR", QDir::currentPath()) + u"/bench-records-XXXXXX"_s),
          bytes(fullSizeFile()) {
        platform::setProgramFolder(dir.path());
        path = records::recordFilePath();
        reset();
    }
    void reset() {
        platform::IniFile::forgetAll();
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
        f.close();
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// The yardstick: the same bytes written durably with nothing else around it.
void durableWrite(const QByteArray& folder, const QByteArray& path, const QByteArray& bytes) {
    const QByteArray tmp = path + ".tmp";
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size() || ::fsync(fd) != 0)
        std::abort();
    ::close(fd);
    if (::rename(tmp.constData(), path.constData()) != 0)
        std::abort();
    const int dfd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::fsync(dfd);
    ::close(dfd);
}

void BM_DurableWholeFileWrite(benchmark::State& state) {
    Fixture& f = fixture();
    const QByteArray folder = QFile::encodeName(f.dir.path());
    const QByteArray path = QFile::encodeName(f.dir.filePath(u"plain.qbx"_s));
    for (auto _ : state)
        durableWrite(folder, path, f.bytes);
    state.counters["file_KB"] = double(f.bytes.size()) / 1024.0;
}

void BM_KeyRead(benchmark::State& state) {
    Fixture& f = fixture();
    f.reset();
    benchmark::DoNotOptimize(records::GetFromINI(workerSection(0), dayKey(1, 1)));
    int i = 0;
    for (auto _ : state) {
        ++i;
        benchmark::DoNotOptimize(records::GetFromINI(workerSection(i % 21), dayKey(i % 12 + 1, i % 31 + 1)));
    }
}

// The first read after another program changed the file: the whole file is parsed again.
void BM_ReadAfterOutsideChange(benchmark::State& state) {
    Fixture& f = fixture();
    f.reset();
    for (auto _ : state) {
        platform::IniFile::forgetAll();
        benchmark::DoNotOptimize(records::GetFromINI(workerSection(3), dayKey(5, 5)));
    }
}

// One click on a cell: one day written with a new status.
void BM_DayWrite(benchmark::State& state) {
    Fixture& f = fixture();
    f.reset();
    int i = 0;
    for (auto _ : state) {
        ++i;
        records::WriteToINI(workerSection(5), dayKey(3, 7), (i & 1) ? u"休假"_s : u"全天"_s);
    }
}

// The month switch: 31 statuses read and written back through the cell handler, then the month
// stored as the worker's last-shown one.
void monthSwitch(int month) {
    records::WriteBatch batch;
    const QString section = workerSection(7);
    for (int d = 1; d <= 31; ++d) {
        const QString key = dayKey(month, d);
        const QString v = records::GetFromINI(section, key);
        if (!v.isEmpty())
            records::WriteToINI(section, key, v);
    }
    records::WriteToINI(section, u"当前月份"_s, QString::number(month));
}

void BM_MonthSwitch(benchmark::State& state) {
    Fixture& f = fixture();
    f.reset();
    int i = 0;
    for (auto _ : state)
        monthSwitch(++i % 12 + 1);
}

// Clearing all months of a worker: 372 day keys written with "".
void BM_ClearAllMonths(benchmark::State& state) {
    Fixture& f = fixture();
    f.reset();
    for (auto _ : state) {
        // Marks the worker's days again, durably, so the clearing has its full work to do.
        state.PauseTiming();
        {
            records::WriteBatch batch;
            for (int m = 1; m <= 12; ++m)
                for (int d = 1; d <= 31; ++d)
                    records::WriteToINI(workerSection(9), dayKey(m, d), status(m, d));
        }
        state.ResumeTiming();
        records::WriteBatch batch;
        for (int m = 1; m <= 12; ++m)
            for (int d = 1; d <= 31; ++d)
                records::WriteToINI(workerSection(9), dayKey(m, d), QString());
    }
}

BENCHMARK(BM_DurableWholeFileWrite)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_KeyRead)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ReadAfterOutsideChange)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DayWrite)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_MonthSwitch)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ClearAllMonths)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);

// Keeps every result's real time per iteration to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                times[QString::fromStdString(r.benchmark_name())] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    QMap<QString, double> times;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const QString base = u"BM_DurableWholeFileWrite/min_time:1.000/real_time"_s;
    if (!reporter.times.contains(base))
        return 0;
    const double unit = reporter.times.value(base);
    std::printf("\nRatio to one durable whole-file write (%.1f us, %lld bytes):\n", unit,
                (long long)fixture().bytes.size());
    for (auto it = reporter.times.cbegin(); it != reporter.times.cend(); ++it)
        std::printf("  %-48s %8.3f\n", qPrintable(it.key()), it.value() / unit);
    std::printf("One key read: %.2f us\n", reporter.times.value(u"BM_KeyRead/real_time"_s));
    std::printf(
        "Targets: day write <= 1.5, month switch <= 2, clearing all months <= 3, key read < 20 us.\n");
    benchmark::Shutdown();
    return 0;
}
