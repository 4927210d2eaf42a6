// The record file on a full-size file: the default worker and 20 named workers, every day of the 12
// months marked. Each measurement is printed as a ratio to one durable whole-file write of the same
// bytes (temporary file, fsync, rename, fsync of the folder).
//
// The file lives in a folder below the current one (or $JGB_BENCH_DIR), so run it on the disk that
// matters, not on a memory file system.
#include "records/RecordFile.h"
#include "records/WriteBatch.h"

#include "support/FullSizeRecords.h"

#include "platform/ini/IniFile.h"
#include "platform/system/Paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

using bench::dayKey;
using bench::status;
using bench::workerSection;

struct Fixture {
    QTemporaryDir dir;
    QByteArray bytes;
    QString path;
    Fixture()
        : dir(qEnvironmentVariable("JGB_BENCH_DIR", QDir::currentPath()) + u"/bench-records-XXXXXX"_s),
          bytes(bench::fullSizeFile()) {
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

void BM_DurableWholeFileWrite(benchmark::State& state) {
    Fixture& f = fixture();
    bench::durableWholeFileWrite(state, f.dir, f.bytes);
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

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (!bench::printRatios(reporter, fixture().bytes.size()))
        return 0;
    std::printf("One key read: %.2f us\n", reporter.times.value(u"BM_KeyRead/real_time"_s));
    std::printf(
        "Targets: day write <= 1.5, month switch <= 2, clearing all months <= 3, key read < 20 us.\n");
    benchmark::Shutdown();
    return 0;
}
