// ClsJPEG beside cjpeg at the same settings (the same quantisation tables, sampling, float DCT and
// optimised Huffman tables) on a 2304 × 1728 picture. cjpeg's time includes its start and reading
// the PPM file from a RAM-backed temporary folder; "bytes" is the file size. Prints each time as a
// ratio to cjpeg's after the runs.

#include "JpegTools.h"

#include "../../support/ImageRatios.h"
#include "image/codecs/jpeg/ClsJPEG.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

using image::ClsJPEG;
using namespace jpegtest;

namespace {

constexpr int Width = 2304;
constexpr int Height = 1728;

const Picture& Source() {
    static const Picture picture = MakePicture(Width, Height, 21);
    return picture;
}

Sampling SamplingOf(int code) {
    return code == 0 ? Sampling{1, 1, 1, 1, 1, 1} : Sampling{2, 2, 1, 1, 1, 1};
}

std::vector<std::uint8_t> Encode(const Sampling& s, int quality) {
    const Picture& p = Source();
    ClsJPEG jpeg;
    jpeg.SetQuality(quality);
    jpeg.SetSamplingFrequencies(s.H1, s.V1, s.H2, s.V2, s.H3, s.V3);
    jpeg.SamplePixels({p.Bgra.data(), p.Width, p.Height, static_cast<std::ptrdiff_t>(p.Width) * 4, 4},
                      p.Width, p.Height, 0, 0);
    return jpeg.Encode();
}

void BM_ClsJPEG(benchmark::State& state) {
    const Sampling s = SamplingOf(static_cast<int>(state.range(0)));
    const int quality = static_cast<int>(state.range(1));
    std::size_t bytes = Encode(s, quality).size(); // the picture is made outside the timing
    for (auto _ : state) {
        const auto file = Encode(s, quality);
        bytes = file.size();
        benchmark::DoNotOptimize(file.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetLabel(s.Name());
}

void BM_Cjpeg(benchmark::State& state) {
    const Sampling s = SamplingOf(static_cast<int>(state.range(0)));
    const int quality = static_cast<int>(state.range(1));
    TempFolder dir;
    WritePnm(Source(), dir / "source.ppm");
    auto args = CjpegArguments(Encode(s, quality), s, dir / "tables.txt");
    args.insert(args.end(), {"-outfile", (dir / "out.jpg").string(), (dir / "source.ppm").string()});
    for (auto _ : state) {
        const ToolResult r = RunTool("cjpeg", args);
        if (r.ExitCode != 0) {
            state.SkipWithError(r.Err.c_str());
            return;
        }
    }
    state.counters["bytes"] = static_cast<double>(ReadFile(dir / "out.jpg").size());
    state.SetLabel(s.Name());
}

} // namespace

BENCHMARK(BM_ClsJPEG)->ArgsProduct({{0, 1}, {75, 90}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Cjpeg)->ArgsProduct({{0, 1}, {75, 90}})->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::ImageRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatios of real time, ClsJPEG ÷ cjpeg:\n");
    for (const int quality : {75, 90}) {
        const std::string q = std::to_string(quality);
        reporter.ratio(("2x2 sampling, quality " + q).c_str(), "BM_ClsJPEG/1/" + q + "/real_time",
                       "BM_Cjpeg/1/" + q + "/real_time", "<= 1.5");
        reporter.ratio(("1x1 sampling, quality " + q).c_str(), "BM_ClsJPEG/0/" + q + "/real_time",
                       "BM_Cjpeg/0/" + q + "/real_time", "<= 1.2");
    }
    benchmark::Shutdown();
    return 0;
}
