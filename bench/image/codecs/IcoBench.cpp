// The ICO reader beside Qt's ico reader on two icons held in memory: one 256 × 256 PNG entry and one
// 48 × 48 32-bit entry with its mask. Prints each pair's time ratio (own ÷ Qt) after the runs.
#include "../../../tests/image/codecs/IconBuilder.h"
#include "../../../tests/image/codecs/PngFixtures.h"
#include "image/codecs/ico/cICOparser.h"
#include "image/core/c32bppDIB.h"

#include <QByteArray>
#include <QImage>

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

namespace {

using namespace image::test;

// A smooth picture with a round, soft-edged outline, as icons are drawn.
Samples iconPicture(int size) {
    // Depth 8 and colour type 6 mean RGBA in PNG terms, so the loop pushes four values for each
    // pixel, row by row.
    Samples s{size, size, 8, 6, {}};
    const double c = (size - 1) / 2.0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Distance from the centre, scaled so that 1 falls on the middle of each edge; the
            // corners reach about 1.41 and so lie outside the circle.
            const double r = std::hypot(x - c, y - c) / c;
            s.v.push_back(uint16_t(40 + 200 * x / size));
            s.v.push_back(uint16_t(90 + 120 * y / size));
            s.v.push_back(uint16_t(220 - 100 * r * (r < 1)));
            // Alpha is 255 up to r = 0.9, then falls in a straight line to 0 at r = 1: r = 0.95
            // gives about 127. This rim supplies the partly transparent pixels.
            s.v.push_back(uint16_t(r >= 1 ? 0 : r > 0.9 ? 255 * (1 - r) * 10 : 255));
        }
    return s;
}

const std::vector<uint8_t>& pngIcon() {
    static const std::vector<uint8_t> file = [] {
        const auto png = buildPng(iconPicture(256), {});
        // The ICO directory has one byte each for width and height, and 0 there stands for 256.
        return buildIcon({IconEntry{0, 0, 0, 1, 32, png}});
    }();
    return file;
}

const std::vector<uint8_t>& bitmapIcon() {
    static const std::vector<uint8_t> file = [] {
        const Samples s = iconPicture(48);
        IconBitmap b;
        b.width = b.height = 48;
        b.depth = 32;
        for (size_t i = 0; i < s.v.size(); i += 4) {
            // Reorders R, G, B, A samples into one 0xAARRGGBB value. The pixel at x = 24, y = 24
            // has samples 140, 150, 216, 255 and becomes 0xFF8C96D8.
            b.pixels.push_back(uint32_t(s.v[i + 3]) << 24 | uint32_t(s.v[i]) << 16 |
                               uint32_t(s.v[i + 1]) << 8 | s.v[i + 2]);
            // One mask flag for each pixel, in the same order as the pixels, set only where alpha
            // came out as 0; the soft rim stays unmasked.
            b.mask.push_back(s.v[i + 3] == 0);
        }
        return buildIcon({bitmapEntry(b)});
    }();
    return file;
}

const std::vector<uint8_t>& icon(int which) {
    return which == 0 ? pngIcon() : bitmapIcon();
}

void OwnIco(benchmark::State& state) {
    const auto& file = icon(int(state.range(0)));
    for (auto _ : state) {
        // Picture and parser are made anew in each pass, so their construction and release count
        // in the time, as the QImage does in QtIco.
        image::c32bppDIB dib;
        image::cICOparser ico;
        if (!ico.LoadStream(file, 0, 0, &dib) || !dib.hasImage())
            state.SkipWithError("no picture");
        benchmark::DoNotOptimize(dib.BitsPointer());
    }
}

void QtIco(benchmark::State& state) {
    const auto& file = icon(int(state.range(0)));
    // This constructor copies the file, so it stays outside the timed loop.
    const QByteArray bytes(reinterpret_cast<const char*>(file.data()), qsizetype(file.size()));
    for (auto _ : state) {
        QImage image = QImage::fromData(bytes, "ICO");
        if (image.isNull())
            state.SkipWithError("Qt read nothing");
        benchmark::DoNotOptimize(image.constBits());
    }
}

// Keeps each run's real time per iteration so that the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run>& runs) override {
        // Aggregate rows and failed runs are left out, so a failed benchmark has no entry and main
        // prints no ratio for it.
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                times[r.run_name.str()] = r.GetAdjustedRealTime();
        // The base class still prints the usual table; without this call the override would
        // silence it.
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

BENCHMARK(OwnIco)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(QtIco)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* label, const std::string& own, const std::string& ref) {
        const auto a = reporter.times.find(own), b = reporter.times.find(ref);
        // A benchmark filtered out on the command line or ended by an error has no time; its pair
        // is passed over, and a zero reference never becomes a divisor.
        if (a == reporter.times.end() || b == reporter.times.end() || b->second <= 0)
            return;
        std::printf("%-40s %6.2f  (target <= 1.5)\n", label, a->second / b->second);
    };
    std::printf("\nRatios of real time, own ICO reader ÷ Qt's ico reader:\n");
    // The keys are the registered name plus its argument, and the argument picks the file in
    // icon(): 0 the PNG entry, 1 the bitmap entry.
    ratio("256x256 PNG entry", "OwnIco/0", "QtIco/0");
    ratio("48x48 32-bit entry", "OwnIco/1", "QtIco/1");
    benchmark::Shutdown();
    return 0;
}
