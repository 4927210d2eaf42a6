/*
 * Decodes pictures, encodes PNG and draws bitmaps with Qt behind the GdiplusPlatform interface.
 * Loaded bytes go through a reader that yields either a ReaderPicture, whose pixels are decoded
 * only in drawInto, or a QtPicture that already holds them. drawImage builds one transform from
 * source memory to destination memory for QPainter, and takes a copied region through extra passes
 * when a colour matrix or a strong reduction needs them. Start tokens are kept in file-wide state
 * under a mutex, while an atomic switch, tested on entry to the startup, load, encoder, save and
 * draw calls, makes them fail.
 */
#include "image/qt/GdiplusQt.h"

#include "files/RegularFile.h"
#include "image/codecs/png/cPNGwriter.h"
#include "image/pixels/PixelMemoryLimit.h"
#include "image/qt/QtImages.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLoggingCategory>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

Q_LOGGING_CATEGORY(lcGdiplus, "jgb.image.gdiplus")

namespace image::qt {

namespace {

std::atomic<bool> presentSwitch{true};
// Guards liveStarts, lastToken and startCount, which change together; presentSwitch is atomic and
// is read without it.
std::mutex startsMutex;
std::set<std::int32_t> liveStarts;
std::int32_t lastToken = 0;
long startCount = 0;

class QtPicture final : public GdipPicture {
  public:
    explicit QtPicture(QImage image) : image_(std::move(image)) {}
    std::int32_t width() const override { return image_.width(); }
    std::int32_t height() const override { return image_.height(); }
    bool opaque() const override { return image_.format() == QImage::Format_RGB32; }
    bool drawInto(PixelSurface& target) const override { return copyUpright(image_, target); }

  private:
    QImage image_; // RGB32 or ARGB32_Premultiplied
};

// A picture of 32-bit pixels whose size the reader knows from its header: decoded straight into
// the target's memory when it is drawn, then turned bottom-up (and premultiplied) in place.
class ReaderPicture final : public GdipPicture {
  public:
    ReaderPicture(std::unique_ptr<QImageReader> reader, QSize size, QImage::Format format)
        : reader_(std::move(reader)), size_(size), format_(format) {}
    std::int32_t width() const override { return size_.width(); }
    std::int32_t height() const override { return size_.height(); }
    bool opaque() const override { return format_ == QImage::Format_RGB32; }

    bool drawInto(PixelSurface& target) const override {
        if (target.bitsPerPixel() != 32 || target.width() != size_.width() ||
            target.height() != size_.height())
            return false;
        // Cleared first, so that a draw that fails, or that ends in copyUpright, does not leave
        // the answer of an earlier draw behind.
        drawnAlpha_.reset();
        QImage wrapped = wrap(target);
        // The wrapper starts out as premultiplied ARGB. Only when its size and format match those
        // the reader is about to produce can the reader decode into this memory instead of
        // allocating an image.
        wrapped.reinterpretAsFormat(format_);
        if (!reader_->read(&wrapped) || wrapped.isNull())
            return false;
        if (wrapped.constBits() != target.bits()) // the reader made pixels of its own
            return copyUpright(wrapped, target);
        // One pass turns the rows bottom-up and premultiplies them, noting on the way whether any
        // pixel is less than opaque.
        const bool premultiply = format_ == QImage::Format_ARGB32;
        const auto width = static_cast<std::size_t>(target.width());
        std::vector<std::uint8_t> swap(width * 4);
        std::uint32_t alphaAnd = 0xFF;
        // Swaps rows from the outside in. With height 5 the pairs are 0 and 4, then 1 and 3, and
        // row 2 is finished in place. The top row is saved first because the bottom row is written
        // over it.
        for (std::int32_t top = 0, bottom = target.height() - 1; top <= bottom; ++top, --bottom) {
            if (top == bottom) {
                finishRow(target.memoryRow(top), target.memoryRow(top), width, premultiply, alphaAnd);
                break;
            }
            std::memcpy(swap.data(), target.memoryRow(top), width * 4);
            finishRow(target.memoryRow(top), target.memoryRow(bottom), width, premultiply, alphaAnd);
            finishRow(target.memoryRow(bottom), swap.data(), width, premultiply, alphaAnd);
        }
        // For RGB32 finishRow leaves alphaAnd untouched, so it says nothing there and the answer
        // stays empty.
        drawnAlpha_ = premultiply ? std::optional<bool>(alphaAnd != 0xFF) : std::nullopt;
        return true;
    }

    std::optional<bool> drawnAlpha() const override { return drawnAlpha_; }

    // The device the reader reads, kept as long as the reader.
    void keep(std::unique_ptr<QIODevice> device) { device_ = std::move(device); }

  private:
    // Copies a row of straight or opaque pixels, premultiplied when asked; alphaAnd collects the
    // alpha bytes (0xFF: all opaque). The rows may be one and the same.
    static void finishRow(std::uint8_t* to, const std::uint8_t* from, std::size_t width, bool premultiply,
                          std::uint32_t& alphaAnd) {
        if (!premultiply) {
            if (to != from)
                std::memcpy(to, from, width * 4);
            return;
        }
        std::uint32_t a = alphaAnd;
        std::size_t x = 0;
#if defined(__SSE2__)
        // Four pixels at a time in 16-bit lanes, with qPremultiply's own integer steps for each
        // colour: t = c × a, then (t + (t >> 8) + 128) >> 8; the alpha byte stays.
        const __m128i zero = _mm_setzero_si128();
        const __m128i half = _mm_set1_epi16(0x80);
        // _mm_set_epi16 takes the highest lane first, so the mask covers lanes 3 and 7, the alpha
        // lanes of the two pixels.
        const __m128i alphaLanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
        const auto twoPixels = [&](__m128i px) {
            // The selector 0xFF repeats lane 3 of each half over that half, which puts each
            // pixel's alpha beside all of its channels.
            const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(px, 0xFF), 0xFF);
            const __m128i t = _mm_mullo_epi16(px, alpha);
            // The sums fit unsigned 16-bit lanes: at c = a = 255, t is 65025 and the sum 65025 +
            // 254 + 128 = 65407, which shifts down to 255. For c = 200 and a = 128, t is 25600 and
            // the result (25600 + 100 + 128) >> 8 = 100.
            const __m128i v = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), half), 8);
            return _mm_or_si128(_mm_and_si128(alphaLanes, px), _mm_andnot_si128(alphaLanes, v));
        };
        // All bits set is the neutral start for AND: a bit stays set only if every pixel of the
        // row's groups of four has it.
        __m128i alphas = _mm_set1_epi32(-1);
        for (; x + 4 <= width; x += 4, to += 16, from += 16) {
            const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
            alphas = _mm_and_si128(alphas, s);
            const __m128i lo = twoPixels(_mm_unpacklo_epi8(s, zero));
            const __m128i hi = twoPixels(_mm_unpackhi_epi8(s, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_packus_epi16(lo, hi));
        }
        alignas(16) std::uint8_t seen[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(seen), alphas);
        // Bytes 3, 7, 11 and 15 are the alpha bytes of the four pixel positions; the colour bytes
        // collected with them are ignored.
        a &= seen[3] & seen[7] & seen[11] & seen[15];
#endif
        // Finishes the last width % 4 pixels after the SSE2 loop, or the whole row where SSE2 is
        // not built in. Both loops round alike, so a pixel's result does not depend on its column.
        for (; x < width; ++x, to += 4, from += 4) {
            QRgb v;
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(&v, from, 4); // blue, green, red, alpha bytes: 0xAARRGGBB
            } else {
                v = qRgba(from[2], from[1], from[0], from[3]);
            }
            a &= qAlpha(v);
            v = qPremultiply(v);
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(to, &v, 4);
            } else {
                to[0] = static_cast<std::uint8_t>(qBlue(v));
                to[1] = static_cast<std::uint8_t>(qGreen(v));
                to[2] = static_cast<std::uint8_t>(qRed(v));
                to[3] = static_cast<std::uint8_t>(qAlpha(v));
            }
        }
        alphaAnd = a;
    }

    // Declared before reader_ so that it is destroyed after it: the reader holds only a plain
    // pointer to this device.
    std::unique_ptr<QIODevice> device_;
    std::unique_ptr<QImageReader> reader_;
    QSize size_;
    QImage::Format format_;
    // Mutable because drawInto is const yet has to record what it saw; it is empty until a draw
    // has premultiplied the pixels in place.
    mutable std::optional<bool> drawnAlpha_;
};

// Maps the flipped bitmap's coordinates to the wrapped (bottom-up) memory's and back: every flip is
// its own inverse.
QTransform flipTransform(GdipFlip flip, qreal w, qreal h) {
    // The offsets are w and h, not w - 1 and h - 1, because the transform moves pixel edges: at
    // height 10, row 0 covers 0..1 and lands on 9..10.
    switch (flip) {
    case GdipFlip::RotateNoneFlipY:
        return QTransform(1, 0, 0, -1, 0, h);
    case GdipFlip::RotateNoneFlipX:
        return QTransform(-1, 0, 0, 1, w, 0);
    case GdipFlip::Rotate180FlipNone:
        return QTransform(-1, 0, 0, -1, w, h);
    case GdipFlip::RotateNoneFlipNone:
        break;
    }
    return {};
}

// True when the matrix is the identity except perhaps for m[3][3], the factor from alpha to alpha.
// Such a matrix can be left to the painter's opacity, which spares the pass over the pixels. The
// comparison is exact, so a tiny deviation elsewhere selects the full pass.
bool isOpacityOnly(const GdipColorMatrix& m) {
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            if (!(i == 3 && j == 3) && m[i][j] != (i == j ? 1.0f : 0.0f))
                return false;
    return true;
}

std::uint8_t toByte(float v) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

// The colour matrix on a copy of premultiplied pixels: colours divided back by alpha, multiplied,
// each channel held to 0..1, premultiplied again.
QImage applyMatrix(const QImage& premultiplied, const GdipColorMatrix& m) {
    QImage out = premultiplied.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* px = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p = px[x];
            const float in[4] = {qRed(p) / 255.0f, qGreen(p) / 255.0f, qBlue(p) / 255.0f, qAlpha(p) / 255.0f};
            float o[4];
            // The pixel is a row vector, so m[i][j] is the share of input i in output j, and row 4
            // is a constant offset. With an otherwise identity matrix and m[4][0] = 0.2, red 100
            // becomes 151. Column 4 does not enter the result.
            for (int j = 0; j < 4; ++j)
                o[j] = in[0] * m[0][j] + in[1] * m[1][j] + in[2] * m[2][j] + in[3] * m[3][j] + m[4][j];
            px[x] = qRgba(toByte(o[0]), toByte(o[1]), toByte(o[2]), toByte(o[3]));
        }
    }
    return out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

class QtGdiplus final : public GdiplusPlatform {
  public:
    bool present() const override { return presentSwitch.load(); }

    bool startup(std::int32_t& token) override {
        if (!present())
            return false;
        std::lock_guard lock(startsMutex);
        // Tokens run upwards from 1 and go back to 1 after INT32_MAX, so 0 is not handed out.
        // Tokens still live are skipped, which keeps two running starts from sharing one.
        do {
            lastToken = lastToken == INT32_MAX ? 1 : lastToken + 1;
        } while (liveStarts.count(lastToken) != 0);
        token = lastToken;
        liveStarts.insert(token);
        ++startCount;
        return true;
    }

    void shutdown(std::int32_t token) override {
        std::lock_guard lock(startsMutex);
        // Erasing a token that is unknown or already stopped changes nothing. The switch is not
        // consulted, so starts made before GDI+ went absent can still be stopped.
        liveStarts.erase(token);
    }

    std::unique_ptr<GdipPicture> loadImageFromFile(const std::string& fileName) override {
        if (!present())
            return nullptr;
        // Read bounded (a FIFO or a device is refused at once), then decoded from its bytes.
        std::optional<QByteArray> bytes =
            files::readWholeFile<QByteArray>(fileName.c_str(), MaximumPictureBytes);
        if (!bytes || bytes->isEmpty())
            return nullptr;
        return decodeBytes(std::move(*bytes));
    }

    std::unique_ptr<GdipPicture> loadImageFromStream(std::span<const std::uint8_t> bytes) override {
        if (!present() || bytes.empty())
            return nullptr;
        // The caller's bytes, not copied: the picture is drawn before they go.
        return decodeBytes(QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                                   static_cast<qsizetype>(bytes.size())));
    }

    // The picture of the bytes; a picture decoded when drawn keeps them.
    static std::unique_ptr<GdipPicture> decodeBytes(QByteArray bytes) {
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(std::move(bytes));
        buffer->open(QIODevice::ReadOnly);
        auto reader = std::make_unique<QImageReader>(buffer.get());
        auto picture = decode(std::move(reader));
        // The reader refers to the buffer by address, and moving the unique_ptr leaves the buffer
        // where it is. A QtPicture needs neither any more, so its buffer ends here; a null picture
        // fails the cast and is returned as it is.
        if (auto* lazy = dynamic_cast<ReaderPicture*>(picture.get()))
            lazy->keep(std::move(buffer));
        return picture;
    }

    bool hasEncoder(std::string_view mimeType) const override {
        if (!present())
            return false;
        const QByteArray wanted =
            QByteArray(mimeType.data(), static_cast<qsizetype>(mimeType.size())).toLower();
        const QList<QByteArray> types = QImageWriter::supportedMimeTypes();
        return std::any_of(types.begin(), types.end(),
                           [&](const QByteArray& t) { return t.toLower() == wanted; });
    }

    bool savePng(const PixelSurface& bitmap, GdipFlip flip, const std::string& fileName,
                 std::vector<std::uint8_t>& out) override {
        out.clear();
        if (!present() || bitmap.bitsPerPixel() != 32)
            return false;
        const QImage wrapped = wrapConst(bitmap);
        const bool flipX = flip == GdipFlip::RotateNoneFlipX || flip == GdipFlip::Rotate180FlipNone;
        const bool flipY = flip == GdipFlip::RotateNoneFlipY || flip == GdipFlip::Rotate180FlipNone;
        // The wrapped memory is bottom-up, so without a vertical flip the picture would be encoded
        // upside down. Rotating by 180 degrees is the same as mirroring both ways.
        const QImage upright = wrapped.mirrored(flipX, flipY);
        if (upright.isNull())
            return false;
        QByteArray encoded;
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        if (!writer.write(upright)) {
            qCWarning(lcGdiplus) << "PNG encoding failed:" << writer.errorString();
            return false;
        }
        std::vector<std::uint8_t> bytes(encoded.begin(), encoded.end());
        // An empty name asks for the bytes in out; with a name, out stays empty and the result is
        // that of the file write. Encoding is complete by now, so a failed encoding does not touch
        // an existing file.
        if (!fileName.empty())
            return cPNGwriter::replaceFile(fileName, bytes);
        out = std::move(bytes);
        return true;
    }

    bool drawImage(DrawContext& dc, const PixelSurface& bitmap, const GdipDrawCall& call) override {
        PixelSurface* target = dc.surface();
        if (!present() || !target || bitmap.bitsPerPixel() != 32 || call.srcWidth <= 0 || call.srcHeight <= 0)
            return false;
        // Zero sizes draw nothing and count as success. Negative sizes go on and mirror the
        // picture through a negative scale.
        if (call.dstWidth == 0 || call.dstHeight == 0)
            return true;
        QImage dest = wrap(*target);
        if (dest.isNull())
            return false;
        const QImage source = wrapConst(bitmap);

        // Coordinates of the flipped bitmap (B) → the wrapped memory (S) and back.
        const QTransform f = flipTransform(call.flip, bitmap.width(), bitmap.height());
        const QRectF sourceRect(call.srcX, call.srcY, call.srcWidth, call.srcHeight);
        // The source rectangle in memory coordinates, widened to whole pixels and clipped to the
        // bitmap. With FlipY and height 100, source rows 10..30 become memory rows 70..90.
        const QRect region = f.mapRect(sourceRect).toAlignedRect() & source.rect();
        if (region.isEmpty())
            return true;
        const qreal sx = qreal(call.dstWidth) / call.srcWidth;
        const qreal sy = qreal(call.dstHeight) / call.srcHeight;
        // QTransform products apply the left factor first: source corner to the origin, scale,
        // then move to the destination. For source x 10, width 20 and destination x 100, width 40,
        // the point x = 15 goes to 5, 10 and then 110.
        const QTransform rectMap = QTransform::fromTranslate(-sourceRect.x(), -sourceRect.y()) *
                                   QTransform::fromScale(sx, sy) *
                                   QTransform::fromTranslate(call.dstX, call.dstY);
        QTransform world;
        if (call.worldTransform)
            world =
                QTransform().rotate(call.worldAngle) * QTransform::fromTranslate(call.worldX, call.worldY);
        // The destination's memory is bottom-up too: picture row y is memory row H - 1 - y.
        const QTransform base(1, 0, 0, -1, 0, target->height());
        // Read from left to right: source memory to flipped bitmap, to destination rectangle,
        // through the world transform, to destination memory. The factors do not commute, so their
        // order has to stay.
        QTransform total = f * rectMap * world * base;

        const bool smooth = call.interpolation == GdipInterpolation::HighQualityBicubic;
        const bool opacityOnly = !call.useMatrix || isOpacityOnly(call.matrix);
        const bool preScale = smooth && (std::abs(sx) < 0.5 || std::abs(sy) < 0.5);

        QPainter painter(&dest);
        if (!painter.isActive())
            return false;
        painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
        // Used for the pre-scaled path too. With a full matrix the opacity stays at 1, since
        // applyMatrix has already changed the alpha and would otherwise be doubled.
        if (call.useMatrix && opacityOnly)
            painter.setOpacity(std::clamp(call.matrix[3][3], 0.0f, 1.0f));

        if (opacityOnly && !preScale) {
            painter.setTransform(total);
            painter.drawImage(QRectF(region), source, QRectF(region));
            return true;
        }
        // Our own pass on a copy of the region: the colour matrix, and for reductions beyond a half
        // an area-averaging pre-scale (bilinear sampling alone would skip source pixels).
        QImage part = source.copy(region);
        if (!opacityOnly)
            part = applyMatrix(part, call.matrix);
        // The copy starts at (0, 0) while total expects positions in the whole bitmap, so the
        // region's corner is added before everything else.
        total = QTransform::fromTranslate(region.x(), region.y()) * total;
        if (preScale) {
            // Held to at least one pixel: a width of 3 at a scale of 0.1 rounds to 0, which would
            // give an empty image.
            const int w = std::max(1, int(std::lround(part.width() * std::abs(sx))));
            const int h = std::max(1, int(std::lround(part.height() * std::abs(sy))));
            const QImage scaled = part.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            // Stretches the smaller image back over the region's old extent, so total still fits
            // and the rounding shifts no edge: width 101 at 0.3 becomes 30 pixels, each covering
            // 101/30 units. It needs the old size of part, so it comes before the assignment.
            total = QTransform::fromScale(qreal(part.width()) / w, qreal(part.height()) / h) * total;
            part = scaled;
        }
        if (part.isNull())
            return false;
        painter.setTransform(total);
        painter.drawImage(QPointF(0, 0), part);
        return true;
    }

  private:
    static std::unique_ptr<GdipPicture> decode(std::unique_ptr<QImageReader> reader) {
        // 32-bit pictures of a known size are decoded when drawn, into the image's own memory.
        const QSize size = reader->size();
        const QImage::Format format = reader->imageFormat();
        if (size.isValid() && !size.isEmpty() &&
            (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32)) {
            // Checked here because the deferred path does not go through readWithinLimit.
            if (allowedPixelBytes(std::int64_t{size.width()} * 4, size.height()) == 0)
                return nullptr;
            return std::make_unique<ReaderPicture>(std::move(reader), size, format);
        }
        QImage image;
        if (!readWithinLimit(*reader, image))
            return nullptr;
        // Opaque 32-bit pixels are already premultiplied: no conversion pass for them.
        if (image.format() != QImage::Format_RGB32)
            image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (image.isNull())
            return nullptr;
        return std::make_unique<QtPicture>(std::move(image));
    }
};

} // namespace

std::shared_ptr<GdiplusPlatform> makeGdiplus() {
    return std::make_shared<QtGdiplus>();
}

// Acts on later calls only: pictures already loaded can still draw themselves, and running starts
// stay counted.
void setGdiplusPresent(bool present) {
    presentSwitch.store(present);
}

bool gdiplusPresent() {
    return presentSwitch.load();
}

int gdiplusRunningStarts() {
    std::lock_guard lock(startsMutex);
    return static_cast<int>(liveStarts.size());
}

long gdiplusStartCount() {
    std::lock_guard lock(startsMutex);
    return startCount;
}

} // namespace image::qt
