// The picture control PngImage: LoadImage_FromFile of a 4-megapixel PNG through the whole chain to
// the first paint beside a QImage load and one QPainter drawImage of the same size; one fade
// step's repaint of a 1-megapixel picture with the render cache on, against the fade's 30 ms step;
// the paint of a moved picture with its drop shadow, cached (large) and made at each paint (small);
// and writing the property bag of a 1-megapixel control.
#include "image/qt/Install.h"
#include "picturecontrol/PngImage.h"
#include "picturecontrol/PropertyBag.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include "support/ImageRatios.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>

namespace {

using picturecontrol::PngImage;

QString& pngPath() {
    static QString path;
    return path;
}

// A photograph-like picture: smooth gradients with a little noise and a soft alpha edge.
QImage photo(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32);
    std::mt19937 rng(11);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int n = int(rng() % 9) - 4;
            const int a = std::min(255, std::min({x, y, w - 1 - x, h - 1 - y}) * 4);
            row[x] = qRgba(std::clamp(x * 255 / w + n, 0, 255), std::clamp(y * 255 / h + n, 0, 255),
                           std::clamp((x + y) % 256 + n, 0, 255), a);
        }
    }
    return img;
}

// A parent window and one control of the given size in it.
struct Host {
    QWidget window;
    PngImage* control;
    explicit Host(int w, int h) : control(new PngImage(&window)) {
        window.resize(w, h);
        control->setAutoSize(false);
        control->setGeometry(0, 0, w, h);
    }
};

void LoadToFirstPaint(benchmark::State& state) {
    QImage target(2000, 2000, QImage::Format_ARGB32_Premultiplied);
    Host host(2000, 2000);
    host.control->setScaleMethod(PngImage::ScaleActualSize);
    for (auto _ : state) {
        if (!host.control->LoadImage_FromFile(pngPath()))
            state.SkipWithError("load failed");
        target.fill(Qt::white);
        host.control->render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}

void QImageLoadAndDraw(benchmark::State& state) {
    QImage target(2000, 2000, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        const QImage picture(pngPath());
        target.fill(Qt::white);
        QPainter p(&target);
        p.drawImage(0, 0, picture);
        p.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}

void FadeStepRepaint(benchmark::State& state) {
    Host host(1000, 1000);
    host.control->setScaleMethod(PngImage::ScaleFit);
    host.control->LoadImage_FromStdPicture(photo(1000, 1000));
    host.control->setAutoRedraw(true);
    host.control->setScaleMethod(PngImage::ScaleStretch); // the relayout renders the cache
    if (!host.control->renderCache())
        state.SkipWithError("no render cache");
    QImage target(1000, 1000, QImage::Format_ARGB32_Premultiplied);
    int opacity = 90;
    for (auto _ : state) {
        host.control->setOpacity(opacity); // what one fade step sets
        opacity = opacity == 90 ? 80 : 90;
        target.fill(Qt::white);
        host.control->render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}

// A picture at its own size in a control a quarter larger each way, moved and with its shadow.
void ShadowAndOffsetPaint(benchmark::State& state) {
    const int side = int(state.range(0)), control = side + side / 4;
    Host host(control, control);
    host.control->setScaleMethod(PngImage::ScaleActualSize);
    host.control->LoadImage_FromStdPicture(photo(side, side));
    std::int32_t x = 5, y = 3, sx = 6, sy = 6;
    host.control->OffsetImage(true, x, y, sx, sy);
    host.control->setShadowOpacity(100);
    host.control->setShadowEnabled(true);
    QImage target(control, control, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        target.fill(Qt::white);
        host.control->render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}

void WritePropertyBag(benchmark::State& state) {
    Host host(1000, 1000);
    host.control->LoadImage_FromStdPicture(photo(1000, 1000)); // a pasted bitmap: encoded as PNG
    host.control->setMirror(1);
    for (auto _ : state) {
        picturecontrol::PropertyBag bag;
        host.control->WriteProperties(bag);
        benchmark::DoNotOptimize(bag.serialize());
    }
}

BENCHMARK(LoadToFirstPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(QImageLoadAndDraw)->Unit(benchmark::kMillisecond);
BENCHMARK(FadeStepRepaint)->Unit(benchmark::kMillisecond);
BENCHMARK(ShadowAndOffsetPaint)->Arg(1000)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(WritePropertyBag)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    image::qt::install();
    QTemporaryDir dir;
    pngPath() = dir.filePath(QStringLiteral("4mp.png"));
    if (!photo(2000, 2000).save(pngPath())) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(pngPath()));
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    bench::ImageRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatios of real time, own ÷ reference:\n");
    reporter.ratio("LoadImage_FromFile 4 MP PNG to first paint / QImage + drawImage", "LoadToFirstPaint",
                   "QImageLoadAndDraw", "<= 1.5");
    const auto fade = reporter.times.find("FadeStepRepaint");
    if (fade != reporter.times.end())
        std::printf("%-56s %6.3f  (of the 30 ms step)\n", "One fade step's repaint, 1 MP, cache on",
                    fade->second / 30.0);
    benchmark::Shutdown();
    return 0;
}
