// Own blending and scaling of the image component beside pixman and Qt doing the same work.
// Prints each pair's time ratio (own ÷ reference) after the runs.
#include "image/core/c32bppDIB.h"

#include "../../support/ImageRatios.h"
#include <QImage>

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

using namespace image;

namespace {

constexpr std::int32_t Side = 1024;

// One picture serves all the benchmarks here, filled on the first call and kept for the life of
// the process, so a setting changed on it carries over into later runs.
c32bppDIB& picture() {
    static c32bppDIB d;
    if (!d.hasImage()) {
        d.InitializeDIB(Side, Side);
        // The count is in pixels, not bytes: 1024 * 1024 = 1,048,576, each four bytes wide.
        bench::fillPicture(d.BitsPointer(), std::int64_t{Side} * Side);
    }
    return d;
}

// Grey 0x80 goes into every byte first, then each fourth byte from offset 3, the alpha, becomes
// 255. Colours stay at or below alpha, as premultiplied pixels require.
void opaqueHost(c32bppDIB& host) {
    host.InitializeDIB(Side, Side);
    std::memset(host.BitsPointer(), 0x80, host.pixelByteCount());
    for (std::uint64_t i = 3; i < host.pixelByteCount(); i += 4)
        host.BitsPointer()[i] = 255;
}

void OwnBlend(benchmark::State& state) {
    c32bppDIB host;
    opaqueHost(host);
    for (auto _ : state) {
        PixelBuffer none;
        picture().BlendToDC(nullptr, none, 0, 0, 0, 0, Side, Side, 255, &host, -1, 0);
        benchmark::DoNotOptimize(host.BitsPointer());
    }
}

// The host is not reset between passes, so each one composites over the last result. OVER keeps it
// opaque: a + 255 * (255 - a) / 255 = 255.
void PixmanOver(benchmark::State& state) {
    c32bppDIB host;
    opaqueHost(host);
    // Both images are a8r8g8b8 premultiplied; the bottom-up order does not change the work.
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, Side, Side,
                                                   reinterpret_cast<std::uint32_t*>(picture().BitsPointer()), Side * 4);
    // pixman works directly on the host's memory, so the host must outlive this image. The stride
    // is 1024 * 4 = 4096 bytes.
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, Side, Side,
                                                   reinterpret_cast<std::uint32_t*>(host.BitsPointer()), Side * 4);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, Side, Side);
        benchmark::DoNotOptimize(host.BitsPointer());
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
}

template <bool Smooth> void OwnScale(benchmark::State& state) {
    const auto to = static_cast<std::int32_t>(state.range(0));
    c32bppDIB& d = picture();
    // Set in each run because the picture is shared and the other instantiation leaves its own
    // choice behind.
    d.setHighQualityInterpolation(Smooth);
    for (auto _ : state) {
        // Fresh buffers in each pass keep the cost of obtaining the output inside the timing, as
        // the new QImage does in QtScale.
        PixelBuffer out, mirrored;
        std::int32_t w = to, h = to;
        float light = 0;
        d.ScaleImage(out, mirrored, nullptr, 0, 0, 0, 0, 0, 0, w, h, light);
        benchmark::DoNotOptimize(out.data());
    }
}

template <bool Smooth> void QtScale(benchmark::State& state) {
    const auto to = static_cast<int>(state.range(0));
    // This QImage wraps the picture's pixels without copying them.
    const QImage src(picture().BitsPointer(), Side, Side, Side * 4, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QImage out = src.scaled(to, to, Qt::IgnoreAspectRatio, Smooth ? Qt::SmoothTransformation : Qt::FastTransformation);
        benchmark::DoNotOptimize(out.constBits());
    }
}


} // namespace

BENCHMARK(OwnBlend)->Unit(benchmark::kMillisecond);
BENCHMARK(PixmanOver)->Unit(benchmark::kMillisecond);
// The name and argument form the key, such as "OwnScaleNearest/1536", that main looks up. If they
// differ, that ratio line is silently left out.
BENCHMARK(OwnScale<false>)->Name("OwnScaleNearest")->Arg(1536)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK(QtScale<false>)->Name("QtScaleFast")->Arg(1536)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK(OwnScale<true>)->Name("OwnScaleSmooth")->Arg(1536)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK(QtScale<true>)->Name("QtScaleSmooth")->Arg(1536)->Arg(512)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::ImageRatioReporter reporter;
    // Must come before the ratio calls, since the reporter collects its times during the runs.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatios of real time, own ÷ reference (QImage::scaled may use several threads):\n");
    // The target is only printed: 6 ms against 4 ms shows 1.50, and the exit code stays 0 whatever
    // the ratio.
    reporter.ratio("blend 1024x1024 over opaque / pixman OVER", "OwnBlend", "PixmanOver", "<= 2");
    reporter.ratio("nearest 1024 -> 1536 / Qt fast", "OwnScaleNearest/1536", "QtScaleFast/1536", "-");
    reporter.ratio("nearest 1024 -> 512 / Qt fast", "OwnScaleNearest/512", "QtScaleFast/512", "-");
    reporter.ratio("smooth 1024 -> 1536 / Qt smooth", "OwnScaleSmooth/1536", "QtScaleSmooth/1536", "<= 2");
    reporter.ratio("smooth 1024 -> 512 / Qt smooth", "OwnScaleSmooth/512", "QtScaleSmooth/512", "<= 2");
    benchmark::Shutdown();
    return 0;
}
