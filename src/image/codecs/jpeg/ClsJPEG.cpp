#include "image/codecs/jpeg/ClsJPEG.h"

#include "image/codecs/jpeg/ClsJPEGBlocks.h"
#include "image/codecs/jpeg/ClsJPEGError.h"
#include "image/codecs/jpeg/ClsJPEGFile.h"
#include "image/pixels/DrawContext.h"
#include "image/pixels/PixelSurface.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iconv.h>
#include <limits>
#include <new>

namespace image {

namespace {

// For each block position in natural order (row × 8 + column), its index in the zig-zag sequence.
constexpr std::array<int, 64> ZigZag = {0,  1,  5,  6,  14, 15, 27, 28, 2,  4,  7,  13, 16, 26, 29, 42,
                                        3,  8,  12, 17, 25, 30, 41, 43, 9,  11, 18, 24, 31, 40, 44, 53,
                                        10, 19, 23, 32, 39, 45, 52, 54, 20, 22, 33, 38, 46, 51, 55, 60,
                                        21, 34, 37, 47, 50, 56, 59, 61, 35, 36, 48, 49, 57, 58, 62, 63};

// The example tables of the JPEG standard (Annex K, Tables K.1 and K.2), natural order.
constexpr std::array<int, 64> LuminanceNatural = {
    16, 11,  10,  16, 24, 40, 51, 61, 12,  12,  14,  19,  26, 58, 60, 55,  14,  13,  16,  24, 40, 57,
    69, 56,  14,  17, 22, 29, 51, 87, 80,  62,  18,  22,  37, 56, 68, 109, 103, 77,  24,  35, 55, 64,
    81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98,  112, 100, 103, 99};
constexpr std::array<int, 64> ChrominanceNatural = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

constexpr std::array<double, 8> AanFactors = {0.353553390593273, 0.25489778955208,  0.270598050073098,
                                              0.300672443467523, 0.353553390593273, 0.449988111568207,
                                              0.653281482438186, 1.28145772387074};

// Colour conversion per component: red, green, blue, constant.
constexpr float Conversion[3][4] = {
    {0.299f, 0.587f, 0.114f, -128.0f},
    {-0.16874f, -0.33126f, 0.5f, 0.0f},
    {0.5f, -0.41869f, -0.08131f, 0.0f},
};

constexpr int MaxSide = 65535;
// Canvas and coefficients together; a device context would refuse a bitmap long before this.
constexpr std::uint64_t MaxWorkingBytes = std::uint64_t{1} << 30;

const char* const FixedComment = "JPEG Encoder Class\r\n"
                                 "Written by the developers of the Lanzhou work sheet\r\n"
                                 "Source code published with the program's sources";

[[noreturn]] void Raise(const char* description) {
    throw ClsJPEGError(ClsJPEGError::EncoderError, description);
}

int Category(int v) {
    const unsigned a = static_cast<unsigned>(v < 0 ? -v : v);
    return static_cast<int>(std::bit_width(a));
}

std::array<int, 64> ToZigZag(const std::array<int, 64>& natural) {
    std::array<int, 64> z{};
    for (int p = 0; p < 64; ++p)
        z[ZigZag[p]] = natural[p];
    return z;
}

const std::array<int, 64> BaseLuminance = ToZigZag(LuminanceNatural);
const std::array<int, 64> BaseChrominance = ToZigZag(ChrominanceNatural);

// UTF-8 to code page 936; false when the text is not valid UTF-8 or holds a character the code
// page has no code for.
bool ToCodePage936(const std::string& text, std::string& out) {
    out.clear();
    if (text.empty())
        return true;
    iconv_t cd = iconv_open("CP936", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    std::string buffer(text.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* o = buffer.data();
    std::size_t outLeft = buffer.size();
    const std::size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    if (r == static_cast<std::size_t>(-1) || inLeft != 0 || r != 0)
        return false;
    buffer.resize(buffer.size() - outLeft);
    out = std::move(buffer);
    return true;
}

// Box-filtered shrink of one axis by `ratio` (the largest sampling factor over the component's):
// output sample j is the mean of the source interval [j × ratio, (j + 1) × ratio), where the
// decoder puts it. Source indices beyond the last one repeat the last one, like the padding.
struct Tap {
    int Source;
    double Weight;
};

std::vector<std::vector<Tap>> ShrinkTaps(int from, int to, double ratio) {
    std::vector<std::vector<Tap>> taps(static_cast<std::size_t>(to));
    for (int j = 0; j < to; ++j) {
        const double a = j * ratio;
        const double b = (j + 1) * ratio;
        for (int k = static_cast<int>(std::floor(a)); k < b; ++k) {
            const double overlap = std::min<double>(k + 1, b) - std::max<double>(k, a);
            if (overlap > 1e-9)
                taps[static_cast<std::size_t>(j)].push_back({std::min(k, from - 1), overlap / ratio});
        }
    }
    return taps;
}

// The factor of a shrink from the largest sampling factor to a component's when it is 1, 2 or 4;
// 0 otherwise.
int ExactShrink(int largest, int own) {
    if (largest % own != 0)
        return 0;
    const int by = largest / own;
    return by == 1 || by == 2 || by == 4 ? by : 0;
}

} // namespace

ClsJPEG::ClsJPEG() {
    SetSamplingFrequencies(2, 2, 1, 1, 1, 1);
    SetQuality(75);
}

void ClsJPEG::SetQuality(int vData) {
    if (vData < 1 || vData > 100)
        return;
    const double scale = vData < 50 ? std::nearbyint(5000.0 / vData) : 200.0 - 2.0 * vData;
    std::array<QuantTable, 2> tables{};
    for (int z = 0; z < 64; ++z) {
        const double y = std::nearbyint((scale * BaseLuminance[z] + 50.0) / 100.0);
        const double c = std::nearbyint((scale * BaseChrominance[z] + 50.0) / 100.0);
        tables[0].Qk[z] = static_cast<std::int16_t>(std::clamp(y, 1.0, 255.0));
        tables[1].Qk[z] = static_cast<std::int16_t>(std::clamp(c, 1.0, 255.0));
    }
    const std::array<QuantTable, 4> previous = quantTables_;
    quantTables_[0] = tables[0];
    quantTables_[1] = tables[1];
    try {
        PrepareQuantTable(0);
        PrepareQuantTable(1);
    } catch (...) {
        quantTables_ = previous;
        throw;
    }
    quality_ = vData;
}

void ClsJPEG::PrepareQuantTable(int t) {
    QuantTable& table = quantTables_[static_cast<std::size_t>(t)];
    const int upper = precision_ == 12 ? 65535 : 255;
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            const int z = ZigZag[r * 8 + c];
            const int q = table.Qk[z];
            if (q <= 0 || q > upper)
                Raise("错误量子化表");
            table.Divisors[z] = static_cast<float>(AanFactors[c] * AanFactors[r] / q);
        }
    }
}

void ClsJPEG::SetSamplingFrequencies(int H1, int V1, int H2, int V2, int H3, int V3) {
    const auto valid = [](int f) { return f >= 1 && f <= 4; };
    if (!valid(H1) || !valid(V1))
        Raise("无效采样值");
    std::vector<JpegComponent> components;
    if (H2 == 0 && V2 == 0 && H3 == 0 && V3 == 0) {
        components.resize(1);
        components[0].Id = 1;
    } else {
        if (!valid(H2) || !valid(V2) || !valid(H3) || !valid(V3))
            Raise("无效采样值");
        components.resize(3);
        const int factors[3][2] = {{H1, V1}, {H2, V2}, {H3, V3}};
        for (int i = 0; i < 3; ++i) {
            components[static_cast<std::size_t>(i)].Id = i + 1;
            components[static_cast<std::size_t>(i)].H = factors[i][0];
            components[static_cast<std::size_t>(i)].V = factors[i][1];
            components[static_cast<std::size_t>(i)].Tq = i == 0 ? 0 : 1;
        }
    }
    components_ = std::move(components);
    CoefficientStore().swap(coefficients_);
    hMax_ = 1;
    vMax_ = 1;
    for (const JpegComponent& c : components_) {
        hMax_ = std::max(hMax_, c.H);
        vMax_ = std::max(vMax_, c.V);
    }
    sampled_ = false;
}

void ClsJPEG::SetComment(const std::string& value) {
    std::string bytes;
    if (!ToCodePage936(value, bytes))
        Raise("无效注释");
    if (bytes.size() > 65533)
        Raise("无效注释长度");
    comment_ = value;
    commentBytes_ = std::move(bytes);
}

// ---- Sampling ----

int ClsJPEG::SampleHDC(const DrawContext& lHDC, int lWidth, int lHeight, int lSrcLeft, int lSrcTop) {
    if (lWidth > MaxSide || lHeight > MaxSide)
        Raise("无效图像尺寸");
    DropSamples();
    if (lWidth < 1 || lHeight < 1)
        return 1;
    // The canvas: a 24-bit surface of the rectangle's size rounded up to whole blocks, in a memory
    // context of its own, into which the rectangle of lHDC is copied at its own size.
    DrawContext memory;
    std::shared_ptr<PixelSurface> canvas =
        PixelSurface::create((lWidth + 7) / 8 * 8, (lHeight + 7) / 8 * 8, 24);
    if (canvas == nullptr)
        return 1;
    memory.select(canvas);
    memory.copyFrom(0, 0, lWidth, lHeight, lHDC, lSrcLeft, lSrcTop);
    const Pixels capture{canvas->row(0), lWidth, lHeight, -static_cast<std::ptrdiff_t>(canvas->stride()), 3};
    const int result = SampleCapture(capture);
    memory.select(nullptr);
    return result;
}

int ClsJPEG::SamplePixels(const Pixels& source, int lWidth, int lHeight, int lSrcLeft, int lSrcTop) {
    if (lWidth > MaxSide || lHeight > MaxSide)
        Raise("无效图像尺寸");
    DropSamples();
    if (lWidth < 1 || lHeight < 1)
        return 1;
    // A buffer whose layout cannot be read safely is no source at all.
    const bool readable =
        source.Data != nullptr && source.Width > 0 && source.Height > 0 &&
        (source.BytesPerPixel == 3 || source.BytesPerPixel == 4) &&
        std::abs(source.RowStep) >= static_cast<std::ptrdiff_t>(source.Width) * source.BytesPerPixel;
    if (!readable)
        return 1;
    const bool inside = lSrcLeft >= 0 && lSrcTop >= 0 &&
                        static_cast<long long>(lSrcLeft) + lWidth <= source.Width &&
                        static_cast<long long>(lSrcTop) + lHeight <= source.Height;
    if (inside) {
        const Pixels capture{source.Data + static_cast<std::ptrdiff_t>(lSrcTop) * source.RowStep +
                                 static_cast<std::ptrdiff_t>(lSrcLeft) * source.BytesPerPixel,
                             lWidth, lHeight, source.RowStep, source.BytesPerPixel};
        return SampleCapture(capture);
    }
    // Part of the rectangle lies outside the source: copy what there is onto black.
    std::vector<std::uint8_t> copy;
    try {
        if (static_cast<std::uint64_t>(lWidth) * static_cast<std::uint64_t>(lHeight) * 3 > MaxWorkingBytes)
            return 1;
        copy.assign(static_cast<std::size_t>(lWidth) * static_cast<std::size_t>(lHeight) * 3, 0);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    const long long firstX = std::clamp<long long>(-static_cast<long long>(lSrcLeft), 0, lWidth);
    const long long endX = std::clamp<long long>(static_cast<long long>(source.Width) - lSrcLeft, 0, lWidth);
    for (int y = 0; y < lHeight; ++y) {
        const long long sy = static_cast<long long>(lSrcTop) + y;
        if (sy < 0 || sy >= source.Height)
            continue;
        const std::uint8_t* row = source.Data + static_cast<std::ptrdiff_t>(sy) * source.RowStep;
        std::uint8_t* dst = copy.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(lWidth) * 3;
        for (long long x = firstX; x < endX; ++x)
            std::copy_n(row + static_cast<std::ptrdiff_t>(lSrcLeft + x) * source.BytesPerPixel, 3,
                        dst + x * 3);
    }
    return SampleCapture({copy.data(), lWidth, lHeight, static_cast<std::ptrdiff_t>(lWidth) * 3, 3});
}

void ClsJPEG::DropSamples() {
    sampled_ = false;
    for (JpegComponent& c : components_)
        c.Coefficients = {};
    CoefficientStore().swap(coefficients_);
}

// Samples every component from the captured rectangle (exactly the image's pixels): a component at
// full size reads the capture itself, a smaller one a shrunk copy in `canvas_` (shared with the
// component before it when both have the same size). The padding of a plane up to whole blocks
// repeats its last column and its last row.
int ClsJPEG::SampleCapture(const Pixels& capture) {
    const int lWidth = capture.Width;
    const int lHeight = capture.Height;
    std::uint64_t working = 0;
    for (JpegComponent& c : components_) {
        c.SampledWidth = static_cast<int>(std::ceil(static_cast<double>(c.H) * lWidth / hMax_));
        c.SampledHeight = static_cast<int>(std::ceil(static_cast<double>(c.V) * lHeight / vMax_));
        c.PlaneWidth = (c.SampledWidth + 7) / 8 * 8;
        c.PlaneHeight = (c.SampledHeight + 7) / 8 * 8;
        working += static_cast<std::uint64_t>(c.PlaneWidth) * static_cast<std::uint64_t>(c.PlaneHeight) * 2;
        if (c.SampledWidth != lWidth || c.SampledHeight != lHeight)
            working +=
                static_cast<std::uint64_t>(c.SampledWidth) * static_cast<std::uint64_t>(c.SampledHeight) * 3;
    }
    if (working > MaxWorkingBytes)
        return 1;

    precision_ = 8;
    imageWidth_ = lWidth;
    imageHeight_ = lHeight;
    try {
        // One store for every component's coefficients.
        std::size_t total = 0;
        for (const JpegComponent& c : components_)
            total += static_cast<std::size_t>(c.PlaneWidth) * static_cast<std::size_t>(c.PlaneHeight);
        coefficients_.resize(total);
        total = 0;
        for (JpegComponent& c : components_) {
            const std::size_t n =
                static_cast<std::size_t>(c.PlaneWidth) * static_cast<std::size_t>(c.PlaneHeight);
            c.Coefficients = std::span<std::int16_t>(coefficients_.data() + total, n);
            total += n;
        }
        std::vector<std::size_t> columns;
        std::vector<std::uint8_t> strip;
        std::size_t i = 0;
        while (i < components_.size()) {
            // The components from i on with the same sampled size share one capture, and every block
            // of it is read once for all of them.
            std::size_t end = i + 1;
            while (end < components_.size() && components_[end].SampledWidth == components_[i].SampledWidth &&
                   components_[end].SampledHeight == components_[i].SampledHeight)
                ++end;
            const JpegComponent& first = components_[i];
            const int w = first.SampledWidth, h = first.SampledHeight;
            // A shrink by 1, 2 or 4 along each axis averages whole pixels: made a block row at a
            // time with integer sums instead of on a canvas of its own.
            const int byX = ExactShrink(hMax_, first.H), byY = ExactShrink(vMax_, first.V);
            const bool full = w == lWidth && h == lHeight;
            const bool inStrips = !full && byX > 0 && byY > 0;
            Pixels plane = capture;
            std::size_t readable =
                static_cast<std::size_t>(capture.Width) * static_cast<std::size_t>(capture.BytesPerPixel);
            if (inStrips) {
                plane = {nullptr, w, h, static_cast<std::ptrdiff_t>(w) * 3, 3};
                // Room for the eight rows and for the wide steps' reads past the last pixel.
                strip.assign(static_cast<std::size_t>(w) * 3 * 8 + 32, 0);
                readable = static_cast<std::size_t>(w) * 3 + 32;
            } else if (!full) {
                Shrink(capture, first);
                plane = {canvas_.data(), w, h, static_cast<std::ptrdiff_t>(w) * 3, 3};
                readable = static_cast<std::size_t>(w) * 3;
            }
            // Byte offsets of the plane's columns, the padding repeating the last one.
            columns.resize(static_cast<std::size_t>(first.PlaneWidth));
            for (int x = 0; x < first.PlaneWidth; ++x)
                columns[static_cast<std::size_t>(x)] =
                    static_cast<std::size_t>(std::min(x, plane.Width - 1)) *
                    static_cast<std::size_t>(plane.BytesPerPixel);

            jpegblocks::Component kernel[3];
            alignas(32) float byColumn[3][64];
            for (std::size_t k = i; k < end; ++k) {
                const JpegComponent& comp = components_[k];
                const float* f = Conversion[k];
                const QuantTable& table = quantTables_[static_cast<std::size_t>(comp.Tq)];
                jpegblocks::byColumn(table.Divisors.data(), byColumn[k - i]);
                kernel[k - i] = {f[0], f[1], f[2], f[3], table.Divisors.data(), byColumn[k - i], nullptr};
            }
            const int count = static_cast<int>(end - i);
            for (int by = 0; by < first.BlockRows(); ++by) {
                jpegblocks::Samples samples;
                samples.bytesPerPixel = plane.BytesPerPixel;
                for (int r = 0; r < 8; ++r) {
                    // Rows below the plane repeat its last one.
                    const int y = std::min(by * 8 + r, plane.Height - 1);
                    if (inStrips) {
                        std::uint8_t* row =
                            strip.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(w) * 3;
                        ShrinkRow(capture, y, w, byX, byY, row);
                        samples.rows[r] = row;
                    } else {
                        samples.rows[r] = plane.Data + static_cast<std::ptrdiff_t>(y) * plane.RowStep;
                    }
                }
                for (int bx = 0; bx < first.BlocksPerRow(); ++bx) {
                    samples.columns = columns.data() + static_cast<std::size_t>(bx) * 8;
                    samples.contiguous = bx * 8 + 8 <= plane.Width && samples.columns[0] + 32 <= readable;
                    const std::size_t at =
                        (static_cast<std::size_t>(by) * static_cast<std::size_t>(first.BlocksPerRow()) +
                         static_cast<std::size_t>(bx)) *
                        64;
                    for (std::size_t k = i; k < end; ++k)
                        kernel[k - i].out = components_[k].Coefficients.data() + at;
                    jpegblocks::encode(samples, kernel, count);
                }
            }
            i = end;
        }
    } catch (const std::bad_alloc&) {
        DropSamples();
        std::vector<std::uint8_t>().swap(canvas_);
        return 1;
    }
    std::vector<std::uint8_t>().swap(canvas_);
    sampledTables_ = {quantTables_[0], quantTables_[1]};
    sampled_ = true;
    return 0;
}

// Shrunk row y of a plane w wide made from the capture by averaging byX × byY pixels (each 1, 2 or
// 4), the capture's last column and row repeating past its edges: the result of Shrink for such
// factors, where every weight is a power of two and every float and double of its sums is exact,
// so that its rounding (half away from zero) is ⌊(sum + n ÷ 2) ÷ n⌋ of the n pixels' integer sum.
void ClsJPEG::ShrinkRow(const Pixels& capture, int y, int w, int byX, int byY, std::uint8_t* out) {
    const int n = byX * byY;
    const int shift = std::countr_zero(static_cast<unsigned>(n));
    const std::uint8_t* rows[4];
    for (int dy = 0; dy < byY; ++dy)
        rows[dy] = capture.Data +
                   static_cast<std::ptrdiff_t>(std::min(y * byY + dy, capture.Height - 1)) * capture.RowStep;
    const std::ptrdiff_t bpp = capture.BytesPerPixel;
    for (int j = 0; j < w; ++j) {
        int sum[3] = {n / 2, n / 2, n / 2};
        for (int dx = 0; dx < byX; ++dx) {
            const std::ptrdiff_t at =
                static_cast<std::ptrdiff_t>(std::min(j * byX + dx, capture.Width - 1)) * bpp;
            for (int dy = 0; dy < byY; ++dy) {
                sum[0] += rows[dy][at];
                sum[1] += rows[dy][at + 1];
                sum[2] += rows[dy][at + 2];
            }
        }
        out[j * 3 + 0] = static_cast<std::uint8_t>(sum[0] >> shift);
        out[j * 3 + 1] = static_cast<std::uint8_t>(sum[1] >> shift);
        out[j * 3 + 2] = static_cast<std::uint8_t>(sum[2] >> shift);
    }
}

// Shrinks the capture to the component's sampled size w × h into `canvas_`, halftone-style: each
// pixel is the area-weighted mean of the capture pixels it stands for. The ratio is that of the
// sampling factors, not width / w: with a side that is not a multiple of the factors w is rounded
// up, and stretching to exactly w would shift the samples against the luminance by up to a pixel
// across the picture. Horizontal pass into `rows`, then vertical pass.
void ClsJPEG::Shrink(const Pixels& capture, const JpegComponent& c) {
    const int w = c.SampledWidth;
    const int h = c.SampledHeight;
    const auto hTaps = ShrinkTaps(capture.Width, w, static_cast<double>(hMax_) / c.H);
    const auto vTaps = ShrinkTaps(capture.Height, h, static_cast<double>(vMax_) / c.V);
    const std::size_t rowFloats = static_cast<std::size_t>(w) * 3;
    std::vector<float> rows(static_cast<std::size_t>(capture.Height) * rowFloats);
    for (int y = 0; y < capture.Height; ++y) {
        const std::uint8_t* row = capture.Data + static_cast<std::ptrdiff_t>(y) * capture.RowStep;
        float* dst = rows.data() + static_cast<std::size_t>(y) * rowFloats;
        for (int j = 0; j < w; ++j) {
            double sum[3] = {0, 0, 0};
            for (const Tap& t : hTaps[static_cast<std::size_t>(j)]) {
                const std::uint8_t* s = row + static_cast<std::ptrdiff_t>(t.Source) * capture.BytesPerPixel;
                sum[0] += t.Weight * s[0];
                sum[1] += t.Weight * s[1];
                sum[2] += t.Weight * s[2];
            }
            dst[j * 3 + 0] = static_cast<float>(sum[0]);
            dst[j * 3 + 1] = static_cast<float>(sum[1]);
            dst[j * 3 + 2] = static_cast<float>(sum[2]);
        }
    }
    canvas_.resize(static_cast<std::size_t>(h) * rowFloats);
    std::vector<double> acc(rowFloats);
    for (int i = 0; i < h; ++i) {
        std::fill(acc.begin(), acc.end(), 0.0);
        for (const Tap& t : vTaps[static_cast<std::size_t>(i)]) {
            const float* src = rows.data() + static_cast<std::size_t>(t.Source) * rowFloats;
            for (std::size_t k = 0; k < rowFloats; ++k)
                acc[k] += t.Weight * src[k];
        }
        std::uint8_t* dst = canvas_.data() + static_cast<std::size_t>(i) * rowFloats;
        for (std::size_t k = 0; k < rowFloats; ++k)
            dst[k] = static_cast<std::uint8_t>(std::clamp(std::lround(acc[k]), 0L, 255L));
    }
}

// ---- Scans ----

// A scan takes the next component and, while the scan holds fewer than three components, each
// following one as long as the blocks per MCU stay at most 10 (the baseline limit).
std::vector<ClsJPEG::Scan> ClsJPEG::GroupScans() const {
    std::vector<Scan> scans;
    const int n = static_cast<int>(components_.size());
    int i = 0;
    while (i < n) {
        Scan s{i, i};
        int sum = components_[static_cast<std::size_t>(i)].H * components_[static_cast<std::size_t>(i)].V;
        ++i;
        while (i < n && s.Last - s.First + 1 < 3) {
            const JpegComponent& c = components_[static_cast<std::size_t>(i)];
            if (sum + c.H * c.V > 10)
                break;
            sum += c.H * c.V;
            s.Last = i++;
        }
        scans.push_back(s);
    }
    return scans;
}

// Calls visit(component index, block) for every block of the scan in coding order; a null block is a
// dummy block of an interleaved scan (beyond the component's plane in the last MCU column or row).
template <typename Visit> void ClsJPEG::ForEachBlock(const Scan& scan, Visit&& visit) const {
    if (scan.First == scan.Last) {
        const JpegComponent& c = components_[static_cast<std::size_t>(scan.First)];
        const std::int16_t* b = c.Coefficients.data();
        const std::size_t blocks = c.Coefficients.size() / 64;
        for (std::size_t k = 0; k < blocks; ++k, b += 64)
            visit(scan.First, b);
        return;
    }
    const int mcuColumns = (imageWidth_ + 8 * hMax_ - 1) / (8 * hMax_);
    const int mcuRows = (imageHeight_ + 8 * vMax_ - 1) / (8 * vMax_);
    for (int my = 0; my < mcuRows; ++my) {
        for (int mx = 0; mx < mcuColumns; ++mx) {
            for (int ci = scan.First; ci <= scan.Last; ++ci) {
                const JpegComponent& c = components_[static_cast<std::size_t>(ci)];
                const int perRow = c.BlocksPerRow();
                const int rows = c.BlockRows();
                for (int v = 0; v < c.V; ++v) {
                    const int by = my * c.V + v;
                    for (int h = 0; h < c.H; ++h) {
                        const int bx = mx * c.H + h;
                        if (bx >= perRow || by >= rows)
                            visit(ci, nullptr);
                        else
                            visit(ci, c.Coefficients.data() +
                                          (static_cast<std::size_t>(by) * static_cast<std::size_t>(perRow) +
                                           static_cast<std::size_t>(bx)) *
                                              64);
                    }
                }
            }
        }
    }
}

std::int64_t ClsJPEG::OptimizeTables(const std::vector<Scan>& scans) {
    std::array<std::array<std::int64_t, 257>, 2> dc{};
    std::array<std::array<std::int64_t, 257>, 2> ac{};
    std::array<bool, 2> used{};
    for (const Scan& scan : scans) {
        std::array<int, 3> predictor{};
        ForEachBlock(scan, [&](int ci, const std::int16_t* b) {
            const std::size_t t = ci == 0 ? 0 : 1;
            used[t] = true;
            if (b == nullptr) {
                ++dc[t][0];
                ++ac[t][0];
                return;
            }
            ++dc[t][static_cast<std::size_t>(Category(b[0] - predictor[static_cast<std::size_t>(ci)]))];
            predictor[static_cast<std::size_t>(ci)] = b[0];
            // The AC coefficients that are not 0, each after the run of zeros before it.
            int last = 0;
            for (std::uint64_t nonzero = jpegblocks::NonzeroMask(b) & ~std::uint64_t{1}; nonzero != 0;
                 nonzero &= nonzero - 1) {
                const int k = std::countr_zero(nonzero);
                int run = k - last - 1;
                while (run > 15) {
                    ++ac[t][0xF0];
                    run -= 16;
                }
                ++ac[t][static_cast<std::size_t>(run * 16 + Category(b[k]))];
                last = k;
            }
            if (last < 63)
                ++ac[t][0];
        });
    }
    std::int64_t bits = 0;
    for (std::size_t t = 0; t < 2; ++t) {
        if (!used[t])
            continue;
        std::array<std::int64_t, 257> counts = dc[t];
        OptimizeHuffman(counts, dcTables_[t]);
        ExpandHuffman(dcTables_[t], precision_ == 12 ? 15 : 11);
        for (int s = 0; s < 16; ++s)
            bits +=
                dc[t][static_cast<std::size_t>(s)] * (dcTables_[t].Length[static_cast<std::size_t>(s)] + s);
        counts = ac[t];
        OptimizeHuffman(counts, acTables_[t]);
        ExpandHuffman(acTables_[t], 255);
        for (int s = 0; s < 256; ++s)
            bits += ac[t][static_cast<std::size_t>(s)] *
                    (acTables_[t].Length[static_cast<std::size_t>(s)] + (s & 15));
    }
    return (bits + 7) / 8;
}

// Annex K.2: code lengths by repeatedly merging the two least frequent subtrees, then limited to 16
// bits. Symbol 256 is reserved with count 1 so that no real code consists of ones only.
void ClsJPEG::OptimizeHuffman(std::array<std::int64_t, 257>& counts, HuffmanTable& table) {
    std::array<int, 257> codeSize{};
    std::array<int, 257> others;
    others.fill(-1);
    counts[256] = 1;
    for (;;) {
        int c1 = -1;
        std::int64_t v = std::numeric_limits<std::int64_t>::max();
        for (int i = 0; i <= 256; ++i) {
            if (counts[static_cast<std::size_t>(i)] != 0 && counts[static_cast<std::size_t>(i)] <= v) {
                v = counts[static_cast<std::size_t>(i)];
                c1 = i;
            }
        }
        int c2 = -1;
        v = std::numeric_limits<std::int64_t>::max();
        for (int i = 0; i <= 256; ++i) {
            if (counts[static_cast<std::size_t>(i)] != 0 && counts[static_cast<std::size_t>(i)] <= v &&
                i != c1) {
                v = counts[static_cast<std::size_t>(i)];
                c2 = i;
            }
        }
        if (c2 < 0)
            break;
        counts[static_cast<std::size_t>(c1)] += counts[static_cast<std::size_t>(c2)];
        counts[static_cast<std::size_t>(c2)] = 0;
        ++codeSize[static_cast<std::size_t>(c1)];
        while (others[static_cast<std::size_t>(c1)] >= 0) {
            c1 = others[static_cast<std::size_t>(c1)];
            ++codeSize[static_cast<std::size_t>(c1)];
        }
        others[static_cast<std::size_t>(c1)] = c2;
        ++codeSize[static_cast<std::size_t>(c2)];
        while (others[static_cast<std::size_t>(c2)] >= 0) {
            c2 = others[static_cast<std::size_t>(c2)];
            ++codeSize[static_cast<std::size_t>(c2)];
        }
    }
    counts.fill(0);

    // A code can be at most 256 long here (257 symbols).
    std::array<int, 258> bits{};
    int longest = 0;
    for (int i = 0; i <= 256; ++i) {
        const int size = codeSize[static_cast<std::size_t>(i)];
        if (size > 0) {
            ++bits[static_cast<std::size_t>(size)];
            longest = std::max(longest, size);
        }
    }
    for (int i = longest; i > 16; --i) {
        while (bits[static_cast<std::size_t>(i)] > 0) {
            int j = i - 2;
            while (bits[static_cast<std::size_t>(j)] == 0)
                --j;
            bits[static_cast<std::size_t>(i)] -= 2;
            ++bits[static_cast<std::size_t>(i - 1)];
            bits[static_cast<std::size_t>(j + 1)] += 2;
            --bits[static_cast<std::size_t>(j)];
        }
    }
    if (longest > 0)
        --bits[static_cast<std::size_t>(std::min(longest, 16))];

    table = HuffmanTable{};
    for (int i = 1; i <= 16; ++i)
        table.Bits[static_cast<std::size_t>(i - 1)] =
            static_cast<std::uint8_t>(bits[static_cast<std::size_t>(i)]);
    std::size_t p = 0;
    for (int size = 1; size <= longest; ++size)
        for (int s = 0; s < 256; ++s)
            if (codeSize[static_cast<std::size_t>(s)] == size)
                table.HuffVal[p++] = static_cast<std::uint8_t>(s);
}

// Annex C: canonical codes from Bits and HuffVal, refusing tables no decoder could read.
void ClsJPEG::ExpandHuffman(HuffmanTable& table, int largestSymbol) {
    table.CodeMask.fill(0);
    table.Code.fill(-1);
    table.Length.fill(0);
    int code = 0;
    int mask = 1;
    int position = 0;
    bool any = false;
    for (int length = 1; length <= 16; ++length) {
        const int n = table.Bits[static_cast<std::size_t>(length - 1)];
        if (position + n > 256)
            Raise("错误霍夫曼码表");
        for (int k = 0; k < n; ++k) {
            const int symbol = table.HuffVal[static_cast<std::size_t>(position++)];
            if (symbol > largestSymbol || table.Code[static_cast<std::size_t>(symbol)] >= 0)
                Raise("错误霍夫曼码表");
            table.CodeMask[static_cast<std::size_t>(symbol)] = mask;
            table.Code[static_cast<std::size_t>(symbol)] = code;
            table.Length[static_cast<std::size_t>(symbol)] = static_cast<std::uint8_t>(length);
            ++code;
            any = true;
        }
        mask *= 2;
        if (code >= mask)
            Raise("错误霍夫曼码表");
        code *= 2;
    }
    if (!any)
        Raise("错误霍夫曼码表");
}

void ClsJPEG::EncodeScans(const std::vector<Scan>& scans) {
    for (const Scan& scan : scans) {
        const int ns = scan.Last - scan.First + 1;
        WriteMarker(0xDA);
        WriteWord(6 + 2 * ns);
        out_.push_back(static_cast<std::uint8_t>(ns));
        for (int ci = scan.First; ci <= scan.Last; ++ci) {
            const int t = ci == 0 ? 0 : 1;
            out_.push_back(static_cast<std::uint8_t>(components_[static_cast<std::size_t>(ci)].Id));
            out_.push_back(static_cast<std::uint8_t>(t * 16 + t));
        }
        out_.push_back(0x00);
        out_.push_back(0x3F);
        out_.push_back(0x00);

        ResetBits();
        std::array<int, 3> predictor{};
        ForEachBlock(scan, [&](int ci, const std::int16_t* b) {
            const std::size_t t = ci == 0 ? 0 : 1;
            if (b == nullptr)
                EncodeDummyBlock(dcTables_[t], acTables_[t]);
            else
                EncodeBlock(b, predictor[static_cast<std::size_t>(ci)], dcTables_[t], acTables_[t]);
        });
        FlushBits();
    }
}

void ClsJPEG::EncodeBlock(const std::int16_t* block, int& predictor, const HuffmanTable& dc,
                          const HuffmanTable& ac) {
    const int diff = block[0] - predictor;
    predictor = block[0];
    const int n = Category(diff);
    PutCode(dc, n);
    if (n > 0)
        PutBits(n, static_cast<std::uint32_t>(diff < 0 ? diff - 1 : diff));
    int last = 0;
    for (std::uint64_t nonzero = jpegblocks::NonzeroMask(block) & ~std::uint64_t{1}; nonzero != 0;
         nonzero &= nonzero - 1) {
        const int k = std::countr_zero(nonzero);
        int run = k - last - 1;
        while (run > 15) {
            PutCode(ac, 0xF0);
            run -= 16;
        }
        const int v = block[k];
        const int m = Category(v);
        PutCode(ac, run * 16 + m);
        PutBits(m, static_cast<std::uint32_t>(v < 0 ? v - 1 : v));
        last = k;
    }
    if (last < 63)
        PutCode(ac, 0x00);
}

void ClsJPEG::EncodeDummyBlock(const HuffmanTable& dc, const HuffmanTable& ac) {
    PutCode(dc, 0);
    PutCode(ac, 0x00);
}

// ---- Bit writer ----

void ClsJPEG::ResetBits() {
    bitBuffer_ = 0;
    bitCount_ = 0;
}

// Appends the low `count` bits (at most 16) of `value`, most significant first; every finished 0xFF
// byte is followed by a stuffed 0x00. Finished bytes are written four at a time.
void ClsJPEG::PutBits(int count, std::uint32_t value) {
    bitBuffer_ = (bitBuffer_ << count) | (value & ((std::uint32_t{1} << count) - 1));
    bitCount_ += count;
    if (bitCount_ < 32)
        return;
    bitCount_ -= 32;
    const auto word = static_cast<std::uint32_t>(bitBuffer_ >> bitCount_);
    // A byte of all ones is rare: without one the four bytes go out as they are.
    const bool anyFF = ((word & 0x7F7F7F7Fu) + 0x01010101u) & word & 0x80808080u;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto byte = static_cast<std::uint8_t>(word >> shift);
        out_.push_back(byte);
        if (anyFF && byte == 0xFF)
            out_.push_back(0x00);
    }
}

void ClsJPEG::PutCode(const HuffmanTable& table, int symbol) {
    const int length = table.Length[static_cast<std::size_t>(symbol)];
    if (length == 0)
        Raise("错误霍夫曼码表");
    PutBits(length, static_cast<std::uint32_t>(table.Code[static_cast<std::size_t>(symbol)]));
}

// Writes the bits still held, the last byte completed with 1-bits.
void ClsJPEG::FlushBits() {
    if (bitCount_ % 8 != 0) {
        const int fill = 8 - bitCount_ % 8;
        bitBuffer_ = (bitBuffer_ << fill) | ((std::uint32_t{1} << fill) - 1);
        bitCount_ += fill;
    }
    while (bitCount_ >= 8) {
        bitCount_ -= 8;
        const auto byte = static_cast<std::uint8_t>(bitBuffer_ >> bitCount_);
        out_.push_back(byte);
        if (byte == 0xFF)
            out_.push_back(0x00);
    }
    ResetBits();
}

// ---- Segments ----

void ClsJPEG::WriteMarker(std::uint8_t m) {
    out_.push_back(0xFF);
    out_.push_back(m);
}

void ClsJPEG::WriteWord(int value) {
    out_.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
    out_.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

void ClsJPEG::WriteJFIF() {
    static constexpr std::uint8_t App0[18] = {0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',  0x00,
                                              0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
    out_.insert(out_.end(), std::begin(App0), std::end(App0));
}

void ClsJPEG::WriteCOM(const std::string& bytes) {
    if (bytes.empty())
        return;
    WriteMarker(0xFE);
    WriteWord(static_cast<int>(bytes.size()) + 2);
    out_.insert(out_.end(), bytes.begin(), bytes.end());
}

void ClsJPEG::WriteDQT(int t) {
    const QuantTable& table = sampledTables_[static_cast<std::size_t>(t)];
    const bool wide = std::any_of(table.Qk.begin(), table.Qk.end(), [](std::int16_t q) { return q > 255; });
    if (wide && precision_ != 12)
        Raise("量子化表中无效精度");
    WriteMarker(0xDB);
    WriteWord(2 + 1 + 64 * (wide ? 2 : 1));
    out_.push_back(static_cast<std::uint8_t>((wide ? 0x10 : 0x00) + t));
    for (std::int16_t q : table.Qk) {
        if (wide)
            out_.push_back(static_cast<std::uint8_t>((q >> 8) & 0xFF));
        out_.push_back(static_cast<std::uint8_t>(q & 0xFF));
    }
}

void ClsJPEG::WriteSOF(std::uint8_t m) {
    const int n = static_cast<int>(components_.size());
    WriteMarker(m);
    WriteWord(8 + 3 * n);
    out_.push_back(static_cast<std::uint8_t>(precision_));
    WriteWord(imageHeight_);
    WriteWord(imageWidth_);
    out_.push_back(static_cast<std::uint8_t>(n));
    for (const JpegComponent& c : components_) {
        out_.push_back(static_cast<std::uint8_t>(c.Id));
        out_.push_back(static_cast<std::uint8_t>(c.H * 16 + c.V));
        out_.push_back(static_cast<std::uint8_t>(c.Tq));
    }
}

void ClsJPEG::WriteDHT(int t, bool ac) {
    const HuffmanTable& table = (ac ? acTables_ : dcTables_)[static_cast<std::size_t>(t)];
    int values = 0;
    for (std::uint8_t b : table.Bits)
        values += b;
    WriteMarker(0xC4);
    WriteWord(2 + 1 + 16 + values);
    out_.push_back(static_cast<std::uint8_t>((ac ? 0x10 : 0x00) + t));
    out_.insert(out_.end(), table.Bits.begin(), table.Bits.end());
    out_.insert(out_.end(), table.HuffVal.begin(), table.HuffVal.begin() + values);
}

// ---- File ----

std::vector<std::uint8_t> ClsJPEG::Encode() {
    if (!sampled_)
        Raise("没有有效的采样数据");
    const std::vector<Scan> scans = GroupScans();
    const std::int64_t estimate = OptimizeTables(scans);
    out_.clear();
    out_.reserve(static_cast<std::size_t>(estimate + estimate / 3 + 1000) + commentBytes_.size());
    const bool colour = components_.size() == 3;
    WriteMarker(0xD8);
    WriteJFIF();
    WriteCOM(commentBytes_);
    WriteCOM(FixedComment);
    WriteDQT(0);
    if (colour)
        WriteDQT(1);
    WriteSOF(0xC0);
    WriteDHT(0, false);
    WriteDHT(0, true);
    if (colour) {
        WriteDHT(1, false);
        WriteDHT(1, true);
    }
    EncodeScans(scans);
    WriteMarker(0xD9);
    std::vector<std::uint8_t> file;
    file.swap(out_);
    return file;
}

int ClsJPEG::SaveFile(const std::filesystem::path& fileName, bool overwrite) {
    if (fileName.empty())
        return 1;
    if (!overwrite && ClsJPEGFile::NameTaken(fileName))
        return 2;
    const std::vector<std::uint8_t> bytes = Encode();
    return ClsJPEGFile::Write(fileName, bytes, overwrite) == ClsJPEGFile::Written ? 0 : 2;
}

} // namespace image
