// Drawing of c32bppDIB: Render and its routes, the rotated drawing, the resized copy and the drawn
// drop shadow.
#include "image/core/c32bppDIB.h"
#include "image/core/cGDIPlus.h"
#include "image/draw/OwnBlend.h"
#include "image/draw/TurnRows.h"
#include "image/pixels/PixelMemoryLimit.h"
#include "image/pixels/RowBands.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <numbers>
#include <vector>

namespace image {

namespace {

// How a turned drawing walks its square (see turnRows in RenderRotated).
constexpr std::int64_t TurnGroupRows = 16;
constexpr std::int64_t TurnPieceSteps = 128;

thread_local c32bppDIB::RenderRoute lastRoute = c32bppDIB::RenderRoute::None;
thread_local int renderDepth = 0;

// Names the route of the outermost Render call; the calls it makes for its own steps do not count.
class RouteScope {
  public:
    RouteScope() : outer_(renderDepth++ == 0) {
        if (outer_)
            lastRoute = c32bppDIB::RenderRoute::None;
    }
    ~RouteScope() { --renderDepth; }
    RouteScope(const RouteScope&) = delete;
    RouteScope& operator=(const RouteScope&) = delete;
    void take(c32bppDIB::RenderRoute route) {
        if (outer_)
            lastRoute = route;
    }

  private:
    bool outer_;
};

// An image selected into its own context for one step, and left as it was found afterwards:
// selected or not, its context kept or dropped.
class SelectedScope {
  public:
    explicit SelectedScope(c32bppDIB* image) : image_(image), was_(image && image->isSelectedInOwnDC()) {}
    ~SelectedScope() {
        if (image_ && !was_)
            image_->LoadDIBinDC(false);
    }
    SelectedScope(const SelectedScope&) = delete;
    SelectedScope& operator=(const SelectedScope&) = delete;
    DrawContext* context() { return image_ ? image_->LoadDIBinDC(true) : nullptr; }

  private:
    c32bppDIB* image_;
    bool was_;
};

// A context's stretch mode set for one step and put back afterwards.
class StretchModeScope {
  public:
    StretchModeScope(DrawContext* dc, bool smooth) : dc_(smooth ? dc : nullptr) {
        if (dc_)
            previous_ = dc_->setStretchMode(StretchMode::Smooth);
    }
    ~StretchModeScope() {
        if (dc_)
            dc_->setStretchMode(previous_);
    }
    StretchModeScope(const StretchModeScope&) = delete;
    StretchModeScope& operator=(const StretchModeScope&) = delete;

  private:
    DrawContext* dc_;
    StretchMode previous_ = StretchMode::DropPixels;
};

// The size of what a drawing lands on: the host's picture or the context's surface; false when
// there is neither.
bool targetSize(const DrawContext* dc, const c32bppDIB* host, std::int64_t& width, std::int64_t& height) {
    if (host != nullptr) {
        width = host->Width();
        height = host->Height();
        return host->hasImage();
    }
    if (dc == nullptr || !dc->hasSurface())
        return false;
    width = dc->surface()->width();
    height = dc->surface()->height();
    return true;
}

bool fitsInt32(std::int64_t v) {
    return v >= INT32_MIN && v <= INT32_MAX;
}

// GDI+ drawing of an image onto a context; false when GDI+ did not draw.
bool gdiplusDraw(const c32bppDIB& image, DrawContext* dc, float angle, std::int32_t opacity, std::int32_t x,
                 std::int32_t y, std::int32_t w, std::int32_t h, std::int32_t sx, std::int32_t sy,
                 std::int32_t sw, std::int32_t sh, bool highQuality, std::int32_t grayScale,
                 std::int32_t token, float light) {
    return cGDIPlus().RenderGDIplus(image, dc, angle, opacity, x, y, w, h, sx, sy, sw, sh, highQuality,
                                    grayScale, token, light);
}

// The opacity 1..100 as the blending steps take it, 0..255.
std::int32_t opacityByte(std::int32_t percent) {
    return percent * 255 / 100;
}

} // namespace

c32bppDIB::RenderRoute c32bppDIB::lastRenderRoute() {
    return lastRoute;
}

bool c32bppDIB::alphaBlendRoute(bool mirror, bool scale, std::int32_t grayScale, float light) const {
    return !(gdiToken_ != 0 && isGDIplusEnabled()) && isAlphaBlendFriendly() && !mirror && grayScale == -1 &&
           light == 0.0f && (!scale || !highQuality_);
}

bool c32bppDIB::Render(DrawContext* destinationDC, std::int32_t destX, std::int32_t destY,
                       std::int32_t destWidth, std::int32_t destHeight, std::int32_t SrcX, std::int32_t SrcY,
                       std::int32_t srcWidth, std::int32_t srcHeight, std::int32_t Opacity, bool /*Blend*/,
                       bool SetHalfTone, c32bppDIB* destHostDIB, std::int32_t grayScale,
                       float LightAdjustment, float Angle, bool CenterOnDestXY) {
    RouteScope route;
    // Nothing to draw, or nothing to draw with or on.
    if (Opacity < 1)
        return hasImage();
    if (!hasImage() || (destinationDC == nullptr && destHostDIB == nullptr))
        return false;
    if (destHostDIB != nullptr && !destHostDIB->hasImage())
        return false;

    // Normalisation, every sum in 64 bits.
    std::int64_t dw = destWidth == 0 ? width_ : destWidth;
    std::int64_t dh = destHeight == 0 ? height_ : destHeight;
    const std::int64_t sx = std::max(SrcX, 0), sy = std::max(SrcY, 0);
    std::int64_t sw = srcWidth == 0 ? width_ : srcWidth;
    std::int64_t sh = srcHeight == 0 ? height_ : srcHeight;
    if (sw < 0) {
        sw = -sw;
        dw = -dw;
    }
    if (sh < 0) {
        sh = -sh;
        dh = -dh;
    }
    sw = std::min(sw, width_ - sx);
    sh = std::min(sh, height_ - sy);
    // A source rectangle that lies wholly outside the image leaves nothing any route may read.
    if (sw < 1 || sh < 1)
        return false;
    // A size of 2^31 (the most negative width turned) is drawn one pixel smaller.
    dw = std::clamp<std::int64_t>(dw, -INT32_MAX, INT32_MAX);
    dh = std::clamp<std::int64_t>(dh, -INT32_MAX, INT32_MAX);
    const bool rotate =
        !std::isfinite(Angle) || Angle != std::trunc(Angle) || std::fmod(Angle, 360.0f) != 0.0f;
    std::int32_t opacity = Opacity % 100;
    if (opacity == 0)
        opacity = 100;
    const float light = LightAdjustment >= -100.0f && LightAdjustment <= 100.0f ? LightAdjustment : 0.0f;

    std::int64_t dx = destX, dy = destY;
    if (CenterOnDestXY) {
        if (rotate) {
            dx -= dw / 2;
            dy -= dh / 2;
        } else {
            dx -= std::abs(dw / 2);
            dy -= std::abs(dh / 2);
        }
    }
    // A corner pushed past 32 bits by the centring puts the whole drawing beyond every surface.
    if (!fitsInt32(dx) || !fitsInt32(dy))
        return true;

    const auto x = static_cast<std::int32_t>(dx), y = static_cast<std::int32_t>(dy);
    const auto w = static_cast<std::int32_t>(dw), h = static_cast<std::int32_t>(dh);
    const auto srcX = static_cast<std::int32_t>(sx), srcY = static_cast<std::int32_t>(sy);
    const auto srcW = static_cast<std::int32_t>(sw), srcH = static_cast<std::int32_t>(sh);

    if (rotate) {
        route.take(RenderRoute::Rotated);
        SelectedScope host(destHostDIB);
        DrawContext* dc = destHostDIB != nullptr ? host.context() : destinationDC;
        return RenderRotated(dc, Angle, x, y, w, h, srcX, srcY, srcW, srcH, opacity, destHostDIB, grayScale,
                             light);
    }

    const bool mirror = w < 0 || h < 0;
    const bool scale = std::abs(dw) != sw || std::abs(dh) != sh;
    const bool gdiplusOn = isGDIplusEnabled();
    const bool alphaBlend = alphaBlendRoute(mirror, scale, grayScale, light);

    if (gdiplusOn && !alphaBlend) {
        route.take(RenderRoute::GDIplus);
        SelectedScope host(destHostDIB);
        DrawContext* dc = destHostDIB != nullptr ? host.context() : destinationDC;
        if (dc == nullptr)
            return false;
        return gdiplusDraw(*this, dc, 0.0f, opacity, x, y, w, h, srcX, srcY, srcW, srcH, highQuality_,
                           grayScale, gdiToken_, light);
    }

    // The blending transfer and the own routes read the image through its own context.
    SelectedScope self(this);
    if (self.context() == nullptr)
        return false;

    if (alphaBlend) {
        route.take(RenderRoute::AlphaBlend);
        SelectedScope host(destHostDIB);
        DrawContext* dc = destHostDIB != nullptr ? host.context() : destinationDC;
        if (dc == nullptr)
            return false;
        StretchModeScope mode(dc, SetHalfTone && (flags_ & CapNoHalftone) == 0);
        const BlendSettings settings{static_cast<std::uint8_t>(opacityByte(opacity)), alpha_};
        return dc->alphaBlend(x, y, w, h, *ownDC_, srcX, srcY, srcW, srcH, settings);
    }

    route.take(RenderRoute::Own);
    std::int64_t targetWidth = 0, targetHeight = 0;
    if (!targetSize(destinationDC, destHostDIB, targetWidth, targetHeight))
        return false;
    std::int32_t fromX = srcX, fromY = srcY, toWidth = w, toHeight = h;
    float pending = light;
    PixelBuffer mirrored;
    if (mirror && !MirrorSource(fromX, fromY, srcW, srcH, toWidth, toHeight, mirrored, nullptr, pending))
        return false;
    if (scale) {
        // Only the part that meets the target is scaled. A drawing that begins beyond the target's
        // right or bottom edge has nothing to make; it counts as drawn, as the blending says for
        // a drawing there.
        const bool pastOrigin = dx + std::abs(dw) > 0 && dy + std::abs(dh) > 0;
        if (pastOrigin &&
            (std::max<std::int64_t>(dx, 0) >= targetWidth || std::max<std::int64_t>(dy, 0) >= targetHeight))
            return true;
        return ScaleToDC(destinationDC, mirrored, fromX, fromY, srcW, srcH, x, y, toWidth, toHeight, pending,
                         static_cast<std::int32_t>(targetWidth), static_cast<std::int32_t>(targetHeight),
                         opacityByte(opacity), destHostDIB, grayScale);
    }
    return BlendToDC(destinationDC, mirrored, fromX, fromY, x, y, toWidth, toHeight, opacityByte(opacity),
                     destHostDIB, grayScale, pending);
}

bool c32bppDIB::RenderRotated(DrawContext* destinationDC, float Angle, std::int32_t destX, std::int32_t destY,
                              std::int32_t destWidth, std::int32_t destHeight, std::int32_t SrcX,
                              std::int32_t SrcY, std::int32_t srcWidth, std::int32_t srcHeight,
                              std::int32_t Opacity, c32bppDIB* destHostDIB, std::int32_t grayScale,
                              float LightAdjustment) {
    if (!surface_ || destinationDC == nullptr || !std::isfinite(Angle) || srcWidth < 1 || srcHeight < 1 ||
        destWidth == 0 || destHeight == 0)
        return false;
    if (isGDIplusEnabled() &&
        gdiplusDraw(*this, destinationDC, Angle, Opacity, destX, destY, destWidth, destHeight, SrcX, SrcY,
                    srcWidth, srcHeight, highQuality_, grayScale, gdiToken_, LightAdjustment))
        return true;

    // Mirroring: the destination's corner moves by a negative size, and a mirrored (and
    // lightened) copy of the source rectangle becomes the source.
    std::int64_t dx = destX, dy = destY;
    if (destWidth < 0)
        dx += destWidth;
    if (destHeight < 0)
        dy += destHeight;
    std::int32_t sx = SrcX, sy = SrcY, dw = destWidth, dh = destHeight;
    float light = LightAdjustment;
    PixelBuffer copy;
    const std::uint8_t* bits = surface_->bits();
    std::int64_t srcRows = height_, srcColumns = width_;
    if (dw < 0 || dh < 0) {
        if (!MirrorSource(sx, sy, srcWidth, srcHeight, dw, dh, copy, nullptr, light))
            return false;
    } else if (light != 0.0f) {
        AdjustLightness(this, light, copy);
        if (copy.isEmpty())
            return false;
    }
    if (!copy.isEmpty()) {
        bits = copy.data();
        srcRows = copy.height();
        srcColumns = copy.width();
    }

    const double hf = static_cast<double>(dw) / srcWidth, vf = static_cast<double>(dh) / srcHeight;
    // The turn in whole degrees, clockwise; quarter turns use their exact sine and cosine.
    const double a = std::fmod(std::nearbyint(static_cast<double>(Angle)), 360.0);
    double cosT = 0, sinT = 0;
    if (std::fmod(a, 90.0) == 0.0) {
        const int quarter = (static_cast<int>(a) / 90 % 4 + 4) % 4;
        static constexpr double cosines[] = {1, 0, -1, 0}, sines[] = {0, 1, 0, -1};
        cosT = cosines[quarter];
        sinT = sines[quarter];
    } else {
        const double t = a * std::numbers::pi / 180.0;
        cosT = std::cos(t);
        sinT = std::sin(t);
    }
    const double cosX = cosT / hf, sinX = sinT / hf, cosY = cosT / vf, sinY = sinT / vf;

    // The square's side, the diagonal of the destination, in doubles: w² overflows 32 bits.
    const auto D = static_cast<std::int64_t>(
        std::nearbyint(std::sqrt(static_cast<double>(dw) * dw + static_cast<double>(dh) * dh)));
    const std::int64_t left = dx + dw / 2 - D / 2, top = dy + dh / 2 - D / 2;

    // Only the part of the square that meets the target is made.
    std::int64_t targetWidth = 0, targetHeight = 0;
    if (!targetSize(destinationDC, destHostDIB, targetWidth, targetHeight))
        return false;
    const std::int64_t u0 = std::max<std::int64_t>(0, -left), u1 = std::min(D, targetWidth - left);
    const std::int64_t y0 = std::max<std::int64_t>(0, -top), y1 = std::min(D, targetHeight - top);
    if (u1 <= u0 || y1 <= y0)
        return true;

    // Each square pixel samples the source at its centre, mapped back through the turn and the
    // scale about the two rectangles' centres (rows from the top here), so a quarter turn moves
    // every pixel exactly and the picture stays centred on its destination.
    const double centreX = static_cast<double>(dx) + dw / 2.0, centreY = static_cast<double>(dy) + dh / 2.0;
    const double sourceCX = sx + srcWidth / 2.0, sourceCY = sy + srcHeight / 2.0;
    const turnrows::Source source{bits, srcRows, srcColumns * 4, sx, sy, srcWidth, srcHeight};
    const bool smooth = highQuality_;
    const std::int64_t squareWidth = u1 - u0, rows = y1 - y0;
    const double ex = static_cast<double>(left + u0) + 0.5 - centreX;
    // Where row yy of the square (from its top) starts sampling the source.
    auto rowStart = [&](std::int64_t yy, double& qx, double& qy) {
        const double ey = static_cast<double>(top + yy) + 0.5 - centreY;
        qx = sourceCX + ex * cosX + ey * sinX;
        qy = sourceCY - ex * sinY + ey * cosY;
    };
    // Row yy: its samples into out, the steps that received one back.
    auto turnRow = [&](std::int64_t yy, std::uint8_t* out) {
        double qx = 0, qy = 0;
        rowStart(yy, qx, qy);
        return smooth ? turnrows::smooth(source, qx, qy, cosX, -sinY, squareWidth, out)
                      : turnrows::nearest(source, qx, qy, cosX, -sinY, squareWidth, out);
    };
    // Rows first .. end − 1, each handed to blend(r, span, row) once made, with the steps that
    // received a sample; rowsOut holds TurnGroupRows rows of the square. A smooth turned row crosses
    // hundreds of source rows, more than the processor's nearest cache holds from one row to the
    // next: smooth rows are made in groups of TurnGroupRows, each group in pieces of TurnPieceSteps
    // steps across all its rows, whose samples lie in a few dozen source rows. A group's
    // destination is asked for while it is made.
    auto turnRows = [&](std::int64_t first, std::int64_t end, std::uint8_t* rowsOut, const auto& prefetch,
                        const auto& blend) {
        const std::int64_t rowBytes = squareWidth * 4;
        if (!smooth) {
            for (std::int64_t r = first; r < end; ++r) {
                if (r + 1 < end)
                    prefetch(r + 1, turnrows::Span{0, squareWidth});
                const turnrows::Span span = turnRow(y0 + r, rowsOut);
                if (span.end > span.first)
                    blend(r, span, rowsOut);
            }
            return;
        }
        turnrows::SmoothRow plans[TurnGroupRows];
        for (std::int64_t g = first; g < end; g += TurnGroupRows) {
            const std::int64_t n = std::min(TurnGroupRows, end - g);
            for (std::int64_t i = 0; i < n; ++i) {
                double qx = 0, qy = 0;
                rowStart(y0 + g + i, qx, qy);
                plans[i] = turnrows::smoothRow(source, qx, qy, cosX, -sinY, squareWidth);
                if (plans[i].span.end > plans[i].span.first)
                    prefetch(g + i, plans[i].span);
            }
            for (std::int64_t from = 0; from < squareWidth; from += TurnPieceSteps)
                for (std::int64_t i = 0; i < n; ++i)
                    turnrows::smooth(source, plans[i], cosX, -sinY, {from, from + TurnPieceSteps},
                                     rowsOut + i * rowBytes);
            for (std::int64_t i = 0; i < n; ++i)
                if (plans[i].span.end > plans[i].span.first)
                    blend(g + i, plans[i].span, rowsOut + i * rowBytes);
        }
    };
    // Rows are independent: a large square is made in bands side by side. A smooth sample costs a
    // few nanoseconds, so bands of 64K square pixels already pay for waking a thread.
    const unsigned threads =
        bandThreads(rows * squareWidth, smooth ? DefaultBandPixels / 2 : 2 * DefaultBandPixels);

    // The square is drawn as Render draws a picture at its own size: by GDI+, by the blending
    // transfer or by the own blending. For the latter two each turned row is blended as soon as it
    // is made: the square's pixels that receive no sample are transparent and leave the
    // destination as it is, so only the samples are blended, the same bytes as the square's.
    // (A picture turned into its own pixels is made whole first.)
    const PixelSurface* target =
        destHostDIB != nullptr ? destHostDIB->surface_.get() : destinationDC->surface();
    const bool intoSource = target != nullptr && bits < target->bits() + target->byteCount() &&
                            target->bits() < bits + srcRows * srcColumns * 4;
    if (!intoSource && (!isGDIplusEnabled() || alphaBlendRoute(false, false, grayScale, 0.0f))) {
        // The square these rows stand for obeys the pixel-memory limit.
        if (allowedPixelBytes(squareWidth * 4, rows) == 0)
            return false;
        // Each thread's rows, left unfilled: every byte blended is made first.
        std::vector<std::unique_ptr<std::uint8_t[]>> pieces(threads);
        try {
            for (std::unique_ptr<std::uint8_t[]>& p : pieces)
                p = std::make_unique_for_overwrite<std::uint8_t[]>(
                    static_cast<std::size_t>(squareWidth * 4 * TurnGroupRows));
        } catch (const std::bad_alloc&) {
            return false;
        }
        const std::int64_t x0 = left + u0, yTop = top + y0;
        if (alphaBlendRoute(false, false, grayScale, 0.0f)) {
            SelectedScope host(destHostDIB);
            DrawContext* dc = destHostDIB != nullptr ? host.context() : destinationDC;
            if (dc == nullptr)
                return false;
            const BlendSettings settings{static_cast<std::uint8_t>(opacityByte(Opacity)), true};
            workInSlots(rows, threads, [&](unsigned slot, std::int64_t first, std::int64_t end) {
                turnRows(
                    first, end, pieces[slot].get(),
                    [&](std::int64_t r, turnrows::Span span) {
                        dc->prefetchRow(static_cast<std::int32_t>(x0 + span.first),
                                        static_cast<std::int32_t>(yTop + r), span.end - span.first);
                    },
                    [&](std::int64_t r, turnrows::Span span, const std::uint8_t* row) {
                        dc->alphaBlendRow(static_cast<std::int32_t>(x0 + span.first),
                                          static_cast<std::int32_t>(yTop + r), row + span.first * 4,
                                          span.end - span.first, settings);
                    });
            });
            return true;
        }
        ownblend::Target t;
        std::int64_t fromX = 0, fromY = 0, cw = 0, ch = 0;
        if (const ownblend::Prepared p =
                ownblend::prepare(destinationDC, destHostDIB, squareWidth, rows, false, fromX, fromY,
                                  static_cast<std::int32_t>(x0), static_cast<std::int32_t>(yTop), squareWidth,
                                  rows, opacityByte(Opacity), grayScale, t, cw, ch);
            p != ownblend::Prepared::Draw)
            return p == ownblend::Prepared::Nothing;
        workInSlots(ch, threads, [&](unsigned slot, std::int64_t first, std::int64_t end) {
            turnRows(
                first, end, pieces[slot].get(),
                [&](std::int64_t r, turnrows::Span span) {
                    const std::int64_t last = std::min(span.end, cw);
                    if (last > span.first)
                        t.prefetchRow(r, span.first, last - span.first);
                },
                [&](std::int64_t r, turnrows::Span span, const std::uint8_t* row) {
                    const std::int64_t last = std::min(span.end, cw);
                    if (last > span.first)
                        t.blendRow(r, span.first, row + span.first * 4, last - span.first);
                });
        });
        return true;
    }

    c32bppDIB square;
    square.flags_ = flags_;
    square.highQuality_ = highQuality_;
    square.gdiToken_ = gdiToken_;
    if (!square.InitializeDIB(static_cast<std::int32_t>(squareWidth), static_cast<std::int32_t>(rows)))
        return false;
    std::uint8_t* out = square.BitsPointer();
    const std::int64_t squareStride = squareWidth * 4;
    workInSlots(rows, threads, [&](unsigned, std::int64_t first, std::int64_t end) {
        for (std::int64_t r = first; r < end; ++r)
            turnRow(y0 + r, out + (rows - 1 - r) * squareStride);
    });
    copy.clear();
    return square.Render(destinationDC, static_cast<std::int32_t>(left + u0),
                         static_cast<std::int32_t>(top + y0), 0, 0, 0, 0, 0, 0, Opacity, true, true,
                         destHostDIB, grayScale, 0.0f, 0.0f, false);
}

void c32bppDIB::CopyImageTo(std::unique_ptr<c32bppDIB>& target, std::int32_t newWidth, std::int32_t newHeight,
                            bool CopyOriginalFormat) {
    if (!surface_)
        return;
    if (!target) {
        auto made = std::make_unique<c32bppDIB>();
        made->setGdiToken(gdiToken_);
        made->setGDIplusEnabled(isGDIplusEnabled());
        made->setHighQualityInterpolation(highQuality_);
        target = std::move(made);
    }
    CopyImageTo(*target, newWidth, newHeight, CopyOriginalFormat);
}

void c32bppDIB::CopyImageTo(c32bppDIB& target, std::int32_t newWidth, std::int32_t newHeight,
                            bool CopyOriginalFormat) {
    if (!surface_ || &target == this)
        return;
    if (newWidth == 0)
        newWidth = width_;
    if (newHeight == 0)
        newHeight = height_;
    if (newWidth == INT32_MIN || newHeight == INT32_MIN)
        return;
    const std::int32_t w = std::abs(newWidth), h = std::abs(newHeight);
    target.setGdiToken(gdiToken_);
    if (!target.hasImage() || target.Width() != w || target.Height() != h) {
        if (!target.InitializeDIB(w, h))
            return;
    }
    target.SetAlpha(alpha_);
    target.SetImageType(imageType_);

    if (newWidth == width_ && newHeight == height_) {
        std::memcpy(target.BitsPointer(), surface_->bits(), static_cast<std::size_t>(surface_->byteCount()));
    } else {
        // A reused target starts blank, so no route draws over its former picture.
        std::memset(target.BitsPointer(), 0, static_cast<std::size_t>(target.pixelByteCount()));
        // Where smooth stretching is never asked for, a resized copy never blends.
        struct BlendingOff {
            std::uint32_t& flags;
            bool cleared;
            ~BlendingOff() {
                if (cleared)
                    flags |= CapAlphaBlendOn;
            }
        } blendingOff{flags_, (flags_ & CapAlphaBlendOn) != 0 && (flags_ & CapNoHalftone) != 0};
        if (blendingOff.cleared)
            flags_ &= ~std::uint32_t{CapAlphaBlendOn};

        float noLight = 0.0f;
        if (isGDIplusEnabled() && !(isAlphaBlendFriendly() && !highQuality_)) {
            SelectedScope into(&target);
            SelectedScope self(this);
            DrawContext* dc = into.context();
            if (dc != nullptr && self.context() != nullptr)
                gdiplusDraw(*this, dc, 0.0f, 100, 0, 0, newWidth, newHeight, 0, 0, width_, height_, true, -1,
                            gdiToken_, 0.0f);
        } else if (newWidth < 0 || newHeight < 0) {
            // The whole image mirrored, and scaled when the size differs.
            std::int32_t x = 0, y = 0, dw = newWidth, dh = newHeight;
            if (w == width_ && h == height_) {
                PixelBuffer unused;
                MirrorSource(x, y, width_, height_, dw, dh, unused, &target, noLight);
            } else {
                PixelBuffer mirrored, unused;
                if (MirrorSource(x, y, width_, height_, dw, dh, mirrored, nullptr, noLight))
                    ScaleImage(unused, mirrored, &target, 0, 0, width_, height_, 0, 0, dw, dh, noLight);
            }
        } else if (isAlphaBlendFriendly() && !highQuality_) {
            SelectedScope into(&target);
            SelectedScope self(this);
            DrawContext* dc = into.context();
            if (dc != nullptr && self.context() != nullptr)
                Render(dc, 0, 0, newWidth, newHeight, 0, 0, width_, height_, 100, true, false, &target, -1,
                       0.0f, 0.0f, false);
        } else {
            PixelBuffer unused, none;
            std::int32_t dw = newWidth, dh = newHeight;
            ScaleImage(unused, none, &target, 0, 0, width_, height_, 0, 0, dw, dh, noLight);
        }
    }
    if (CopyOriginalFormat)
        target.OriginalBytes() = originalBytes_;
}

bool c32bppDIB::RenderDropShadow_JIT(DrawContext* hdc, std::int32_t X, std::int32_t Y, std::int32_t blurDepth,
                                     std::uint32_t Color, std::int32_t Opacity) {
    const std::unique_ptr<c32bppDIB> shadow = CreateDropShadow(blurDepth, Color);
    if (!shadow)
        return false;
    return shadow->Render(hdc, X, Y, 0, 0, 0, 0, 0, 0, Opacity, true, true, nullptr, -1, 0.0f, 0.0f, false);
}

} // namespace image
