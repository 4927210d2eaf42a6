// What the record benchmarks share: a full-size record file (the default worker and 20 named workers,
// every day of the 12 months marked), the durable whole-file write the measurements are set against,
// and a reporter that keeps each result's real time for the ratios printed at the end.
#pragma once

#include "platform/ini/IniDocument.h"

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace bench {

using namespace Qt::StringLiterals;

inline QString workerSection(int w) {
    return (w == 0 ? u"【默认员工】"_s : u"员工"_s + QString::number(w)) + u"-记工"_s;
}
inline QString dayKey(int month, int day) {
    return QString::number(month) + u"月"_s + QString::number(day) + u"日情况"_s;
}
inline QString status(int month, int day) {
    static const QString statuses[] = {u"全天"_s, u"半天"_s, u"休假"_s};
    return statuses[(month + day) % 3];
}

inline QByteArray fullSizeFile() {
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

// A benchmark's own file written whole, or the run ends with the reason: a benchmark set up on a
// file it could not write measures nothing.
inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size() || !f.flush()) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path), qPrintable(f.errorString()));
        std::exit(1);
    }
}

// The yardstick: the same bytes written durably with nothing else around it (temporary file, fsync,
// rename, fsync of the folder).
inline void durableWrite(const QByteArray& folder, const QByteArray& path, const QByteArray& bytes) {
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

// The yardstick's loop: the bytes written durably to a plain file in the benchmark's folder.
inline void durableWholeFileWrite(benchmark::State& state, const QTemporaryDir& dir,
                                  const QByteArray& bytes) {
    const QByteArray folder = QFile::encodeName(dir.path());
    const QByteArray path = QFile::encodeName(dir.filePath(u"plain.qbx"_s));
    for (auto _ : state)
        durableWrite(folder, path, bytes);
    state.counters["file_KB"] = double(bytes.size()) / 1024.0;
}

// Keeps every result's real time per iteration to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                times[QString::fromStdString(r.benchmark_name())] = r.GetAdjustedRealTime();
            if (r.error_occurred)
                failed.append(QString::fromStdString(r.benchmark_name()));
        }
        ConsoleReporter::ReportRuns(runs);
    }
    QMap<QString, double> times;
    QStringList failed; // the benchmarks whose measured step failed
};

// Prints every result as a ratio to the yardstick's; false (and nothing printed) where the yardstick
// did not run.
inline bool printRatios(const RatioReporter& reporter, qsizetype fileBytes) {
    const QString base = u"BM_DurableWholeFileWrite/min_time:1.000/real_time"_s;
    if (!reporter.times.contains(base))
        return false;
    const double unit = reporter.times.value(base);
    std::printf("\nRatio to one durable whole-file write (%.1f us, %lld bytes):\n", unit,
                (long long)fileBytes);
    for (auto it = reporter.times.cbegin(); it != reporter.times.cend(); ++it)
        std::printf("  %-48s %8.3f\n", qPrintable(it.key()), it.value() / unit);
    return true;
}

} // namespace bench
