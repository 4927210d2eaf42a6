// Loading a 1080p PNG file into the image component: with GDI+ absent (the own PNG decoder) beside
// libpng's simplified API, and with GDI+ present beside a plain QImageReader.
#include "image/core/c32bppDIB.h"
#include "image/qt/GdiplusQt.h"
#include "image/qt/Install.h"

#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMap>
#include <QTemporaryDir>

#include "../../support/ImageRatios.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

// Shared by main, which sets it before any benchmark runs, and by the loaders, which read it in
// each pass; hence the non-const reference.
std::string& pngPath() {
    static std::string path;
    return path;
}

// A photograph-like 1920 × 1080 picture: smooth gradients with a little noise, written by libpng.
void writePicture(const std::string& path) {
    std::vector<std::uint8_t> rgb(std::size_t{1920} * 1080 * 3);
    // The fixed seed gives the same noise, and so the same picture, in every run.
    std::mt19937 rng(7);
    for (int y = 0; y < 1080; ++y)
        for (int x = 0; x < 1920; ++x) {
            std::uint8_t* p = &rgb[(std::size_t(y) * 1920 + x) * 3];
            // Noise from -4 to 4, one value for all three channels of a pixel.
            const int n = int(rng() % 9) - 4;
            // Without the clamp the cast would wrap: at x = 0 with n = -4 the value -4 would
            // become 252 instead of 0.
            p[0] = std::uint8_t(std::clamp(x * 255 / 1919 + n, 0, 255));
            p[1] = std::uint8_t(std::clamp(y * 255 / 1079 + n, 0, 255));
            p[2] = std::uint8_t(std::clamp((x + y) % 256 + n, 0, 255));
        }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 1920;
    image.height = 1080;
    image.format = PNG_FORMAT_RGB;
    // The first 0 asks for no conversion to 8 bits and the second for tightly packed rows. Every
    // benchmark needs this file, so a failed write ends the program.
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr))
        std::abort();
}

void loadFile(benchmark::State& state, bool gdiplus) {
    image::qt::setGdiplusPresent(gdiplus);
    // One picture object serves all passes, so after a successful first load each further load
    // replaces a picture already held.
    image::c32bppDIB dib;
    for (auto _ : state) {
        if (!dib.LoadPicture_File(pngPath()))
            state.SkipWithError("not loaded");
        benchmark::DoNotOptimize(dib.BitsPointer());
    }
    // SkipWithError does not leave the function, so this line is also reached after a failed load,
    // and the setting does not stay at false.
    image::qt::setGdiplusPresent(true);
}

void LoadFileGdiplusAbsent(benchmark::State& state) {
    loadFile(state, false);
}

void LoadFileGdiplusPresent(benchmark::State& state) {
    loadFile(state, true);
}

void LibpngSimplified(benchmark::State& state) {
    std::vector<std::uint8_t> pixels;
    for (auto _ : state) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&image, pngPath().c_str()))
            state.SkipWithError("libpng refused");
        // Must stand between the two read calls: the first fills in the file's own format, and the
        // second converts to the one set here. The size macro on the next line depends on it too,
        // giving 1920 × 1080 × 4 = 8,294,400 bytes.
        image.format = PNG_FORMAT_BGRA;
        pixels.resize(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
            state.SkipWithError("libpng failed");
        benchmark::DoNotOptimize(pixels.data());
    }
}

void PlainQImageReader(benchmark::State& state) {
    for (auto _ : state) {
        // Made anew in each pass, so that opening the file is timed here as it is in the other
        // loaders.
        QImageReader reader(QString::fromStdString(pngPath()));
        QImage picture = reader.read();
        if (picture.isNull())
            state.SkipWithError("Qt refused");
        benchmark::DoNotOptimize(picture.constBits());
    }
}

BENCHMARK(LoadFileGdiplusAbsent)->Unit(benchmark::kMillisecond);
BENCHMARK(LibpngSimplified)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadFileGdiplusPresent)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainQImageReader)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Has to come before the QGuiApplication, which picks its platform plugin on construction;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    image::qt::install();
    // Deletes the folder and the picture when main returns, so it has to outlive the benchmark
    // runs.
    QTemporaryDir dir;
    pngPath() = dir.filePath(QStringLiteral("1080p.png")).toStdString();
    writePicture(pngPath());

    benchmark::Initialize(&argc, argv);
    bench::ImageRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatios of real time, own ÷ reference:\n");
    // The names must match the registered ones exactly. They carry no "/real_time" ending because
    // these benchmarks are registered without UseRealTime.
    reporter.ratio("LoadPicture_File 1080p PNG, GDI+ absent / libpng", "LoadFileGdiplusAbsent",
                   "LibpngSimplified", "<= 1.3");
    reporter.ratio("LoadPicture_File 1080p PNG, GDI+ present / QImageReader", "LoadFileGdiplusPresent",
                   "PlainQImageReader", "<= 1.3");
    benchmark::Shutdown();
    return 0;
}
