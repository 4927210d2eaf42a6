// Render beside pixman and QPainter doing the same drawing: a 1920×1080 picture over an opaque
// surface plain, enlarged 2× and reduced to half with smooth scaling, and a 512×512 picture turned
// by 33 degrees. Each runs with the default threads and on one thread (Render as with
// JGB_BENCH_THREADS=1, QPainter with Qt's thread pool held to one thread; pixman uses one anyway),
// the reduction also on a machine made busy by a spinning thread on every core. Prints each time
// as a ratio to the faster reference after the runs. JGB_BENCH_VECTORS=256 keeps Render's routes
// off the 512-bit units, JGB_BENCH_VECTORS=128 also off AVX2 (as on a processor without it, whose
// 128-bit SSSE3 and SSE4.1 the blending rows take) and JGB_BENCH_VECTORS=0 off every unit beyond
// the baseline SSE2 (the plain path); pixman and QPainter pick their own (Qt 6.4 draws by AVX2 where
// the processor has it, whatever QT_NO_CPU_FEATURE says).
#include "../../support/ImageRatios.h"
#include "image/core/c32bppDIB.h"
#include "image/pixels/BlendRow.h"

#include <QImage>
#include <QPainter>
#include <QThread>
#include <QThreadPool>
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace image;

namespace {

constexpr std::int32_t PictureWidth = 1920, PictureHeight = 1080, TurnSide = 512, TurnCanvas = 760;

c32bppDIB& picture(std::int32_t w, std::int32_t h) {
    static c32bppDIB large, square;
    c32bppDIB& d = w == TurnSide ? square : large;
    if (!d.hasImage()) {
        d.InitializeDIB(w, h);
        bench::fillPicture(d.BitsPointer(), std::int64_t{w} * h);
        d.setGDIplusEnabled(false);
    }
    return d;
}

// An opaque 32-bit surface in a drawing context.
struct Target {
    std::shared_ptr<PixelSurface> surface;
    DrawContext dc;
    Target(std::int32_t w, std::int32_t h) : surface(PixelSurface::create(w, h, 32)) {
        std::memset(surface->bits(), 0x80, surface->byteCount());
        for (std::uint64_t i = 3; i < surface->byteCount(); i += 4)
            surface->bits()[i] = 255;
        dc.select(surface);
    }
    QImage image() {
        return QImage(surface->bits(), surface->width(), surface->height(),
                      static_cast<qsizetype>(surface->stride()), QImage::Format_ARGB32_Premultiplied);
    }
};

// The threads of a run: 0 the default ones, 1 one thread for Render and for QPainter's drawing.
class Threads {
  public:
    explicit Threads(std::int64_t setting) {
        setScalingThreadLimit(static_cast<unsigned>(setting));
        QThreadPool::globalInstance()->setMaxThreadCount(setting == 1 ? 1 : QThread::idealThreadCount());
    }
    ~Threads() {
        setScalingThreadLimit(0);
        QThreadPool::globalInstance()->setMaxThreadCount(QThread::idealThreadCount());
    }
    Threads(const Threads&) = delete;
    Threads& operator=(const Threads&) = delete;
};

// Other work on the machine for a run: when on, one thread spinning on every core.
class Busy {
  public:
    explicit Busy(bool on) {
        if (!on)
            return;
        for (unsigned i = 0, n = std::max(std::thread::hardware_concurrency(), 1u); i < n; ++i)
            spinners_.emplace_back([this] {
                std::uint64_t spins = 0;
                while (!stop_.load(std::memory_order_relaxed))
                    benchmark::DoNotOptimize(++spins);
            });
    }
    ~Busy() {
        stop_ = true;
        for (std::thread& t : spinners_)
            t.join();
    }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

  private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> spinners_;
};

// The destination size of a run: scale in percent of the picture.
std::int32_t scaled(std::int32_t v, std::int64_t percent) {
    return static_cast<std::int32_t>(v * percent / 100);
}

enum class Way { Own, Blending };

// Render of the whole picture at the run's scale; Blending uses the blending transfer (plain
// drawing only), Own the own routes. Smooth scaling asks for high-quality interpolation.
template <Way way> void RenderPicture(benchmark::State& state) {
    const std::int64_t percent = state.range(0);
    const Threads threads(state.range(1));
    const Busy busy(state.range(2) != 0);
    c32bppDIB& d = picture(PictureWidth, PictureHeight);
    d.setAlphaBlendFriendly(way == Way::Blending);
    d.setHighQualityInterpolation(true);
    const std::int32_t w = scaled(PictureWidth, percent), h = scaled(PictureHeight, percent);
    Target target(w, h);
    for (auto _ : state) {
        d.Render(&target.dc, 0, 0, w, h, 0, 0, 0, 0);
        benchmark::DoNotOptimize(target.surface->bits());
    }
}

void PixmanOver(benchmark::State& state) {
    const std::int64_t percent = state.range(0);
    const Busy busy(state.range(1) != 0);
    c32bppDIB& d = picture(PictureWidth, PictureHeight);
    const std::int32_t w = scaled(PictureWidth, percent), h = scaled(PictureHeight, percent);
    Target target(w, h);
    // Both are a8r8g8b8 premultiplied; the bottom-up order does not change the work.
    pixman_image_t* src =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, PictureWidth, PictureHeight,
                                 reinterpret_cast<std::uint32_t*>(d.BitsPointer()), PictureWidth * 4);
    pixman_image_t* dst = pixman_image_create_bits(
        PIXMAN_a8r8g8b8, w, h, reinterpret_cast<std::uint32_t*>(target.surface->bits()), w * 4);
    if (percent != 100) {
        pixman_transform_t scale;
        pixman_transform_init_scale(&scale, pixman_double_to_fixed(100.0 / static_cast<double>(percent)),
                                    pixman_double_to_fixed(100.0 / static_cast<double>(percent)));
        pixman_image_set_transform(src, &scale);
        pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    }
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, w, h);
        benchmark::DoNotOptimize(target.surface->bits());
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
}

void QPainterDraw(benchmark::State& state) {
    const std::int64_t percent = state.range(0);
    const Threads threads(state.range(1));
    const Busy busy(state.range(2) != 0);
    c32bppDIB& d = picture(PictureWidth, PictureHeight);
    const QImage src(d.BitsPointer(), PictureWidth, PictureHeight, PictureWidth * 4,
                     QImage::Format_ARGB32_Premultiplied);
    const std::int32_t w = scaled(PictureWidth, percent), h = scaled(PictureHeight, percent);
    Target target(w, h);
    QImage dst = target.image();
    for (auto _ : state) {
        QPainter p(&dst);
        p.setRenderHint(QPainter::SmoothPixmapTransform, percent != 100);
        p.drawImage(QRect(0, 0, w, h), src);
        p.end();
        benchmark::DoNotOptimize(dst.constBits());
    }
}

// The 512×512 picture turned by 33 degrees about the canvas's centre, nearest or smooth.
void RenderTurned(benchmark::State& state) {
    const bool smooth = state.range(0) != 0;
    const Threads threads(state.range(1));
    c32bppDIB& d = picture(TurnSide, TurnSide);
    d.setAlphaBlendFriendly(true);
    d.setHighQualityInterpolation(smooth);
    Target target(TurnCanvas, TurnCanvas);
    const std::int32_t at = (TurnCanvas - TurnSide) / 2;
    for (auto _ : state) {
        d.Render(&target.dc, at, at, 0, 0, 0, 0, 0, 0, 100, true, true, nullptr, -1, 0, 33);
        benchmark::DoNotOptimize(target.surface->bits());
    }
}

void QPainterTurned(benchmark::State& state) {
    const bool smooth = state.range(0) != 0;
    const Threads threads(state.range(1));
    c32bppDIB& d = picture(TurnSide, TurnSide);
    const QImage src(d.BitsPointer(), TurnSide, TurnSide, TurnSide * 4, QImage::Format_ARGB32_Premultiplied);
    Target target(TurnCanvas, TurnCanvas);
    QImage dst = target.image();
    for (auto _ : state) {
        QPainter p(&dst);
        p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
        p.translate(TurnCanvas / 2.0, TurnCanvas / 2.0);
        p.rotate(33);
        p.drawImage(QPointF(-TurnSide / 2.0, -TurnSide / 2.0), src);
        p.end();
        benchmark::DoNotOptimize(dst.constBits());
    }
}

} // namespace

// Arguments: scale in percent, threads (0 default, 1 one), busy machine (0, 1); pixman: scale, busy.
BENCHMARK(RenderPicture<Way::Own>)
    ->Name("RenderOwn")
    ->ArgsProduct({{100, 200, 50}, {0, 1}, {0}})
    ->Args({50, 0, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(RenderPicture<Way::Blending>)
    ->Name("RenderBlending")
    ->ArgsProduct({{100}, {0, 1}, {0}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(PixmanOver)->ArgsProduct({{100, 200, 50}, {0}})->Args({50, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(QPainterDraw)
    ->ArgsProduct({{100, 200, 50}, {0, 1}, {0}})
    ->Args({50, 0, 1})
    ->Unit(benchmark::kMillisecond);
// Arguments: nearest or smooth, threads.
BENCHMARK(RenderTurned)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(QPainterTurned)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

namespace {

// The lines of one thread setting: "0" the default threads, "1" one thread.
void printRatios(const bench::ImageRatioReporter& r, const std::string& t, const char* heading,
                 const char* enlarged, const char* reduced, const char* turned) {
    const std::string own = "RenderOwn/", qp = "QPainterDraw/", px = "PixmanOver/";
    std::printf("%s\nRatios of real time, Render ÷ the faster of pixman and QPainter:\n", heading);
    r.ratioToFaster("1920x1080 over opaque, own route", own + "100/" + t + "/0", px + "100/0",
                    qp + "100/" + t + "/0", "<= 1.0");
    r.ratioToFaster("1920x1080 over opaque, blending transfer", "RenderBlending/100/" + t + "/0",
                    px + "100/0", qp + "100/" + t + "/0", "<= 1.0");
    r.ratioToFaster("1920x1080 enlarged 2x, smooth, own route", own + "200/" + t + "/0", px + "200/0",
                    qp + "200/" + t + "/0", enlarged);
    r.ratioToFaster("1920x1080 reduced to 0.5x, smooth, own route", own + "50/" + t + "/0", px + "50/0",
                    qp + "50/" + t + "/0", reduced);
    std::printf("Ratios of real time, Render ÷ QPainter:\n");
    r.ratio("512x512 turned 33 degrees, nearest", "RenderTurned/0/" + t, "QPainterTurned/0/" + t, "<= 2");
    r.ratio("512x512 turned 33 degrees, smooth", "RenderTurned/1/" + t, "QPainterTurned/1/" + t, turned);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // As on a processor without the wider vector units (see the top of this file).
    if (const char* widest = std::getenv("JGB_BENCH_VECTORS"); widest != nullptr && *widest != '\0')
        blendrow::setWidestVectors(static_cast<unsigned>(std::strtoul(widest, nullptr, 10)));
    bench::ImageRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatios(reporter, "0", "\nDefault threads:", "<= 1.0", "<= 1.5", "<= 1.0");
    std::printf("With a spinning thread on every core, default threads:\n");
    reporter.ratioToFaster("1920x1080 reduced to 0.5x, smooth, own route, busy", "RenderOwn/50/0/1",
                           "PixmanOver/50/1", "QPainterDraw/50/0/1", "<= 1.5");
    printRatios(
        reporter, "1",
        "\nOne thread (Render as with JGB_BENCH_THREADS=1, QPainter with Qt's thread pool held to one):",
        "<= 1.5", "<= 1.5", "<= 1.0");
    benchmark::Shutdown();
    return 0;
}
