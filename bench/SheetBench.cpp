// The record sheet on a full-size record file (the default worker and 20 named workers, every day of
// the 12 months marked, about 200 KB): a click on a day cell and a month switch, each with its
// durable write, as ratios to one durable whole-file write of the same bytes; and the time from the
// start of a process to its main window shown with the stored month.
//
// The file lives in a folder below the current one (or $JGB_BENCH_DIR): run it on the disk that
// matters, not on a memory file system.
#include "support/FullSizeRecords.h"
#include "support/ShownMainWindow.h"

#include "grid/DayGrid.h"
#include "platform/forms/ComboBox.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Form.h"
#include "platform/forms/Image.h"
#include "platform/ini/IniFile.h"
#include "platform/system/Paths.h"
#include "records/Globals.h"
#include "records/RecordFile.h"
#include "sheet/Form1.h"
#include "startup/Module1.h"
#include "support/QtTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

struct Fixture {
    QTemporaryDir dir;
    QByteArray bytes;
    Fixture()
        : dir(qEnvironmentVariable("JGB_BENCH_DIR", QDir::currentPath()) + u"/bench-sheet-XXXXXX"_s),
          bytes(bench::fullSizeFile()) {
        support::copyFolder(QStringLiteral(JGB_ASSETS_DIR), dir.path());
        platform::setProgramFolder(dir.path());
        reset();
    }
    void reset() const {
        platform::IniFile::forgetAll();
        bench::writeFile(records::recordFilePath(), bytes);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// The main window shown with the default worker's January.
sheet::Form1& mainWindow() {
    static sheet::Form1* main = [] {
        fixture();
        return &bench::showMainWindow();
    }();
    return *main;
}

void BM_DurableWholeFileWrite(benchmark::State& state) {
    Fixture& f = fixture();
    bench::durableWholeFileWrite(state, f.dir, f.bytes);
}

// A user's click on a cell: the handler with its write (always a changed value), the mark, the
// total and the pay refresh.
void BM_CellClick(benchmark::State& state) {
    sheet::Form1& f = mainWindow();
    grid::DayGrid& g = f.dayGrid();
    int day = 31, round = 0;
    for (auto _ : state) {
        if (day == 31) {
            state.PauseTiming();
            g.Command1_Click();
            day = 0;
            ++round;
            state.ResumeTiming();
        }
        ++day;
        // January holds status (1 + d) % 3; rounds alternate between two other columns.
        const int column = (1 + day + 1 + round % 2) % 3;
        Q_EMIT f.findChild<platform::Image*>(u"Image%1"_s.arg(3 * day - 2 + column))->Click();
    }
}

// The month switch as the chooser runs it: reset, 31 reads and replays, 当前月份 (a changed value).
void BM_MonthSwitch(benchmark::State& state) {
    sheet::Form1& f = mainWindow();
    int i = 0;
    for (auto _ : state)
        f.Combo1->setText((i++ % 2) ? u"1月"_s : u"3月"_s);
}

BENCHMARK(BM_DurableWholeFileWrite)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_CellClick)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_MonthSwitch)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);

// Child mode: the program's start-up over the prepared folder; prints "shown" once the main window
// is up with its month, then ends.
int runStartup(int argc, char** argv) {
    QApplication app(argc, argv);
    platform::script::begin(); // no box may wait for a user here
    platform::setProgramFolder(qEnvironmentVariable("JGB_BENCH_PROGRAM"));
    sheet::Form1::services().onlineTest = [] { return false; };
    startup::Main();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* f = platform::loadedForm<sheet::Form1>();
        if (f && f->isVisible() && !f->Combo1->text().isEmpty()) {
            std::printf("shown\n");
            std::fflush(stdout);
            std::_Exit(0);
        }
    });
    poll.start(0);
    return QApplication::exec();
}

double startupMilliseconds(const char* self) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"JGB_BENCH_PROGRAM"_s, fixture().dir.path());
    env.insert(u"JGB_BENCH_CHILD"_s, u"1"_s);
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    child.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    child.start(QString::fromLocal8Bit(self), {});
    while (child.waitForReadyRead(10000)) {
        if (child.readAll().contains("shown"))
            break;
    }
    const double ms = double(t.nsecsElapsed()) / 1e6;
    child.waitForFinished(5000);
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet("JGB_BENCH_CHILD"))
        return runStartup(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::script::begin();
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    fixture().reset();
    double best = 1e9;
    for (int i = 0; i < 5; ++i)
        best = std::min(best, startupMilliseconds(argv[0]));

    if (bench::printRatios(reporter, fixture().bytes.size()))
        std::printf("Targets: cell click <= 1.5, month switch <= 1.5.\n");
    std::printf("Process start to main window shown (full-size file, best of 5): %.1f ms\n", best);
    benchmark::Shutdown();
    return 0;
}
