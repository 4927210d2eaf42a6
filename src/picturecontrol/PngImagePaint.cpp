// The picture control's layout, render cache, shadow and hit area, and its painting.
#include "image/system/GdiplusPlatform.h"
#include "picturecontrol/PngImage.h"
#include "picturecontrol/Rounding.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace picturecontrol {

void PngImage::GetImageScales(std::int32_t& Width, std::int32_t& Height, std::int32_t method,
                              std::int32_t desiredWidth, std::int32_t desiredHeight,
                              bool asRotatedImage) const {
    if (!source_->hasImage())
        return;
    // The control's own method is taken as it is; a given one above 4 sizes as 4 does. Negative
    // methods and the control's own above 4 size as 0 does.
    if (method < 0)
        method = scaleMethod_;
    else if (method > ScaleStoredSize)
        method = ScaleStoredSize;
    if (method == ScaleStoredSize) {
        Width = drawWidth_;
        Height = drawHeight_;
        return;
    }
    if (desiredWidth <= 0)
        desiredWidth = width();
    if (desiredHeight <= 0)
        desiredHeight = height();
    const double w = source_->Width(), h = source_->Height();
    if (!asRotatedImage) {
        if (method == ScaleStretch) {
            Width = desiredWidth;
            Height = desiredHeight;
        } else if (method == ScaleActualSize) {
            Width = source_->Width();
            Height = source_->Height();
        } else {
            double r = std::min(desiredWidth / w, desiredHeight / h);
            if (method == ScaleFitNoEnlarge)
                r = std::min(r, 1.0);
            Width = rnd(r * w);
            Height = rnd(r * h);
        }
        return;
    }
    if (method == ScaleActualSize) {
        Width = source_->Width();
        Height = source_->Height();
        return;
    }
    const std::int32_t d = rnd(std::sqrt(w * w + h * h));
    const float rx = float(w) / float(d), ry = float(h) / float(d);
    if (method == ScaleStretch) {
        Width = rnd(desiredWidth * rx);
        Height = rnd(desiredHeight * ry);
        return;
    }
    const std::int32_t m = std::min(desiredWidth, desiredHeight);
    Width = rnd(rx * m);
    Height = rnd(ry * m);
    if (method == ScaleFitNoEnlarge && (w < Width || h < Height)) {
        Width = source_->Width();
        Height = source_->Height();
    }
}

void PngImage::layout() {
    if (drawWidth_ < 0)
        return;
    const std::int32_t W = width(), H = height();
    if (!source_->hasImage() && !userMode_) {
        if (source_->InitializeDIB(W, H))
            source_->CreateCheckerBoard(12, 0xFFFFFF, 0xC0C0C0);
    }
    GetImageScales(drawWidth_, drawHeight_, scaleMethod_, W, H, RotateEnabled());
    if (RotateEnabled()) {
        diagonal_ = rnd(std::sqrt(double(drawWidth_) * drawWidth_ + double(drawHeight_) * drawHeight_));
        if (scaleMethod_ == ScaleStoredSize) {
            left_ = std::max(0, (W - drawWidth_) / 2);
            top_ = std::max(0, (H - drawHeight_) / 2);
        } else {
            left_ = (W - diagonal_) / 2;
            top_ = (H - diagonal_) / 2;
        }
        naturalSize_ = false;
    } else {
        left_ = std::max(0, (W - drawWidth_) / 2);
        top_ = std::max(0, (H - drawHeight_) / 2);
        naturalSize_ =
            source_->hasImage() && drawWidth_ == source_->Width() && drawHeight_ == source_->Height();
    }
    if (AutoSize()) {
        const QSize wanted = RotateEnabled() ? QSize(diagonal_, diagonal_) : QSize(drawWidth_, drawHeight_);
        if (wanted.width() > 0 && wanted.height() > 0) {
            // Resize events and paints the host sends meanwhile see a negative width and do nothing.
            drawWidth_ = -drawWidth_;
            left_ = top_ = 0;
            resize(wanted);
            drawWidth_ = -drawWidth_;
        }
    }
    rerender();
}

bool PngImage::renderCacheInto(image::c32bppDIB& cache) {
    if (!source_->hasImage() || !cache.hasImage())
        return false;
    if (RotateEnabled()) {
        cache.SetAlpha(true);
        return source::render(*source_, nullptr, cache.Width() / 2, cache.Height() / 2, drawWidth_,
                              drawHeight_, 0, 0, source_->Width(), source_->Height(), 100, true, &cache, -1,
                              0, float(rotation_), true);
    }
    // The cache's margins stay transparent, so it counts as transparent unless the picture covers it.
    const bool covers =
        left_ == 0 && top_ == 0 && drawWidth_ >= cache.Width() && drawHeight_ >= cache.Height();
    cache.SetAlpha(source_->Alpha() || !covers);
    return source::render(*source_, nullptr, left_, top_, drawWidth_, drawHeight_, 0, 0, source_->Width(),
                          source_->Height(), 100, false, &cache, -1, 0, 0, false);
}

bool PngImage::RenderToCache(bool force, bool updateHitArea) {
    if (!(flags_ & CacheActiveFlag))
        return false;
    const std::int32_t W = width(), H = height();
    if (force || !cache_) {
        if (!cache_) {
            cache_ = std::make_unique<image::c32bppDIB>();
            cache_->setGdiToken(source_->gdiToken());
            cache_->setManageOwnDC(true);
        }
        if (drawWidth_ == 0)
            return false;
        if (cache_->hasImage() && cache_->Width() == W && cache_->Height() == H)
            cache_->EraseDIB();
        else if (!cache_->InitializeDIB(W, H))
            return false;
    } else {
        cache_->EraseDIB();
    }
    renderCacheInto(*cache_);
    if (updateHitArea)
        UpdateHitRegion();
    return true;
}

void PngImage::UpdateShadow() {
    if (!ShadowEnabled() || !source_->hasImage()) {
        shadow_.reset();
        return;
    }
    // Small natural-size pictures draw their shadow fresh at each paint.
    if (naturalSize_ && !RotateEnabled() && source_->Width() <= 128 && source_->Height() <= 128) {
        shadow_.reset();
        return;
    }
    std::unique_ptr<image::c32bppDIB> made;
    const image::c32bppDIB* from = nullptr;
    if (cache_ && cache_->hasImage()) {
        from = cache_.get();
    } else if (drawWidth_ > 0 && drawHeight_ > 0) {
        if (RotateEnabled()) {
            source::copyImageTo(*source_, made, drawWidth_, drawHeight_);
        } else {
            made = std::make_unique<image::c32bppDIB>();
            if (made->InitializeDIB(drawWidth_, drawHeight_))
                source::render(*source_, nullptr, 0, 0, drawWidth_, drawHeight_, 0, 0, source_->Width(),
                               source_->Height(), 100, true, made.get(), -1, 0, 0, false);
        }
        from = made.get();
    }
    shadow_ = from && from->hasImage() ? from->CreateDropShadow(shadowDepth_, TranslateColor(shadowColor_))
                                       : nullptr;
    if (shadow_)
        shadow_->setGdiToken(source_->gdiToken());
}

void PngImage::UpdateHitRegion() {
    const std::int32_t W = width(), H = height();
    if (isEnabled() && userMode_ && source_->hasImage() && hitTest_ != 0) {
        hitRegion_.reset();
        std::optional<image::Region> region;
        if (cache_ && cache_->hasImage()) {
            region = cache_->CreateRegion(hitTest_ - 1);
        } else {
            image::c32bppDIB temporary;
            temporary.setGdiToken(source_->gdiToken());
            if (drawWidth_ != 0 && temporary.InitializeDIB(W, H) && renderCacheInto(temporary))
                region = temporary.CreateRegion(hitTest_ - 1);
        }
        if (hitTest_ == 1) {
            hitRect_ = region ? region->bounds() : image::PixelRect{};
        } else {
            hitRegion_ = region ? std::move(*region) : image::Region();
        }
        return;
    }
    hitRegion_.reset();
    hitRect_ = {0, 0, W, H};
}

bool PngImage::inHitArea(std::int32_t x, std::int32_t y) const {
    return hitRegion_ ? hitRegion_->contains(x, y) : hitRect_.contains(x, y);
}

void PngImage::OffsetShadow(std::int32_t X, std::int32_t Y) {
    shadowX_ = X;
    shadowY_ = Y;
    if (ShadowEnabled())
        update();
}

void PngImage::OffsetImage(bool SetOffsets, std::int32_t& X, std::int32_t& Y) {
    std::int32_t shadowX = 0;
    OffsetImage(SetOffsets, X, Y, shadowX);
}

void PngImage::OffsetImage(bool SetOffsets, std::int32_t& X, std::int32_t& Y, std::int32_t& ShadowX) {
    std::int32_t shadowY = 0;
    OffsetImage(SetOffsets, X, Y, ShadowX, shadowY);
}

void PngImage::OffsetImage(bool SetOffsets, std::int32_t& X, std::int32_t& Y, std::int32_t& ShadowX,
                           std::int32_t& ShadowY) {
    if (!SetOffsets) {
        X = offsetX_;
        Y = offsetY_;
        ShadowX = shadowX_;
        ShadowY = shadowY_;
        return;
    }
    // The hit area follows the drawn picture.
    const std::int64_t dx = std::int64_t{X} - offsetX_, dy = std::int64_t{Y} - offsetY_;
    offsetX_ = X;
    offsetY_ = Y;
    if (ShadowX != 0)
        shadowX_ = ShadowX;
    if (ShadowY != 0)
        shadowY_ = ShadowY;
    if (hitRegion_) {
        hitRegion_->offset(dx, dy);
    } else if (hitTest_ != 0) {
        image::Region moved =
            image::Region::rectangle(hitRect_.left, hitRect_.top, hitRect_.right, hitRect_.bottom);
        moved.offset(dx, dy);
        hitRect_ = moved.bounds();
    }
    update();
}

namespace {

// The part of `within` that a rectangle given in 64 bits covers; what is left fits in int again.
QRect cutTo(const QRect& within, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
    const std::int64_t x0 = std::max<std::int64_t>(x, within.x());
    const std::int64_t y0 = std::max<std::int64_t>(y, within.y());
    const std::int64_t x1 = std::min<std::int64_t>(x + w, std::int64_t{within.x()} + within.width());
    const std::int64_t y1 = std::min<std::int64_t>(y + h, std::int64_t{within.y()} + within.height());
    if (x1 <= x0 || y1 <= y0)
        return {};
    return {int(x0), int(y0), int(x1 - x0), int(y1 - y0)};
}

// A picture of w × h turned about (cx, cy) stays in the square of its diagonal there; two pixels
// more each way leave room for smoothed edges.
QRect turnedCutTo(const QRect& within, std::int64_t cx, std::int64_t cy, std::int32_t w, std::int32_t h) {
    const std::int64_t half = std::int64_t(std::ceil(std::sqrt(double(w) * w + double(h) * h) / 2)) + 2;
    return cutTo(within, cx - half, cy - half, 2 * half, 2 * half);
}

} // namespace

PngImage::ShadowPlace PngImage::placeShadow(const QRect& clipBox) const {
    ShadowPlace place;
    if (!ShadowEnabled())
        return place;
    const std::int64_t W = width(), H = height();
    const std::int64_t sx = shadowX_, sy = shadowY_;
    if (!shadow_) {
        // Drawn fresh: made and drawn at its own size, as the just-in-time shadow is.
        place.fresh = source_->CreateDropShadow(shadowDepth_, TranslateColor(shadowColor_));
        if (place.fresh) {
            place.left = sx + (W - source_->Width()) / 2;
            place.top = sy + (H - source_->Height()) / 2;
            place.part = cutTo(clipBox, place.left, place.top, place.fresh->Width(), place.fresh->Height());
        }
    } else if (RotateEnabled()) {
        place.left = sx + W / 2;
        place.top = sy + H / 2;
        place.part = turnedCutTo(clipBox, place.left, place.top, drawWidth_, drawHeight_);
    } else {
        place.left = sx + (W - shadow_->Width()) / 2;
        place.top = sy + (H - shadow_->Height()) / 2;
        place.part = cutTo(clipBox, place.left, place.top, shadow_->Width(), shadow_->Height());
    }
    return place;
}

PngImage::PicturePlace PngImage::placePicture(const QRect& clipBox) const {
    const std::int64_t W = width(), H = height();
    const std::int64_t ix = offsetX_, iy = offsetY_;
    PicturePlace place;
    place.fromCache = cache_ && cache_->hasImage();
    place.inParts = place.fromCache || (!RotateEnabled() && naturalSize_);
    // `area` is where the picture drawn in parts lies before the offset moves it.
    QRect area;
    if (place.fromCache) {
        const QRect cacheRect(0, 0, cache_->Width(), cache_->Height());
        area = RotateEnabled() ? turnedCutTo(cacheRect, cacheRect.width() / 2, cacheRect.height() / 2,
                                             drawWidth_, drawHeight_)
                               : cacheRect.intersected(QRect(left_, top_, drawWidth_, drawHeight_));
    } else if (place.inParts) {
        area = QRect(left_, top_, source_->Width(), source_->Height());
    }
    if (place.inParts)
        place.part = cutTo(clipBox, area.x() + ix, area.y() + iy, area.width(), area.height());
    else if (RotateEnabled())
        place.part = turnedCutTo(clipBox, ix + W / 2, iy + H / 2, drawWidth_, drawHeight_);
    else
        place.part = cutTo(clipBox, left_ + ix, top_ + iy, drawWidth_, drawHeight_);
    return place;
}

void PngImage::paintEvent(QPaintEvent* e) {
    if (drawWidth_ < 0)
        return;
    const std::int64_t W = width(), H = height();
    const std::int32_t boxW = RotateEnabled() ? diagonal_ : drawWidth_;
    const std::int32_t boxH = RotateEnabled() ? diagonal_ : drawHeight_;
    // The picture's box within the clip box decides whether anything is drawn; what is drawn, the
    // shadow at its own place and the picture moved by the image offset, may fall anywhere on the
    // control.
    const QRect clipBox = e->rect().intersected(rect());
    const QRect paintRect = clipBox.intersected(QRect(left_, top_, boxW, boxH));
    if (paintRect.isEmpty() || !source_->hasImage())
        return;
    if (paintPlain(paintRect))
        return;
    const ShadowPlace shadow = placeShadow(clipBox);
    const PicturePlace picture = placePicture(clipBox);

    // The paint works on a transparent image of what is drawn, laid over what the parent painted:
    // drawing source-over into it and it onto the parent is drawing onto the parent.
    const QRect drawn = shadow.part.united(picture.part);
    if (drawn.isEmpty())
        return;
    image::c32bppDIB target;
    if (!target.InitializeDIB(drawn.width(), drawn.height()))
        return;
    image::c32bppDIB* const host = &target;
    const std::int32_t formula = grayFormula_;
    const std::int64_t ix = offsetX_, iy = offsetY_;
    const std::int64_t ox = drawn.x(), oy = drawn.y();
    // Corners relative to the target; those of a part that meets it fit in 32 bits.
    const auto at = [](std::int64_t v) { return static_cast<std::int32_t>(v); };

    if (!shadow.part.isEmpty()) {
        const std::int32_t so = static_cast<std::int32_t>(std::int64_t{shadowOpacity_} * opacity_ / 100);
        const std::int32_t x = at(shadow.left - ox), y = at(shadow.top - oy);
        if (shadow.fresh)
            source::render(*shadow.fresh, nullptr, x, y, 0, 0, 0, 0, 0, 0, so, false, host, -1, 0, 0, false);
        else if (RotateEnabled())
            source::render(*shadow_, nullptr, x, y, drawWidth_, drawHeight_, 0, 0, 0, 0, so, true, host,
                           formula, 0, float(rotation_), true);
        else
            source::render(*shadow_, nullptr, x, y, 0, 0, 0, 0, 0, 0, so, false, host, -1, 0, 0, false);
    }

    const QRect& part = picture.part;
    if (part.isEmpty()) {
        // Only the shadow meets the clip box.
    } else if (picture.inParts) {
        // From the cache and at natural size only the part that lands in the clip box is drawn, 1:1.
        image::c32bppDIB& from = picture.fromCache ? *cache_ : *source_;
        const std::int32_t fromX = at(part.x() - ix) - (picture.fromCache ? 0 : left_);
        const std::int32_t fromY = at(part.y() - iy) - (picture.fromCache ? 0 : top_);
        source::render(from, nullptr, at(part.x() - ox), at(part.y() - oy), part.width(), part.height(),
                       fromX, fromY, part.width(), part.height(), opacity_, true, host, formula, intensity_,
                       0, false);
    } else if (RotateEnabled()) {
        source::render(*source_, nullptr, at(ix + W / 2 - ox), at(iy + H / 2 - oy), drawWidth_, drawHeight_,
                       0, 0, 0, 0, opacity_, true, host, formula, intensity_, float(rotation_), true);
    } else {
        source::render(*source_, nullptr, at(left_ + ix - ox), at(top_ + iy - oy), drawWidth_, drawHeight_, 0,
                       0, 0, 0, opacity_, true, host, formula, intensity_, 0, false);
    }
    drawTarget(target, drawn);
}

void PngImage::drawTarget(image::c32bppDIB& target, const QRect& at) {
    // The surface's rows run bottom-up: drawn turned over, its last memory row lands at the top.
    image::PixelSurface* surface = target.Handle();
    const QImage pixels(surface->bits(), surface->width(), surface->height(), qsizetype(surface->stride()),
                        QImage::Format_ARGB32_Premultiplied);
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setTransform(QTransform(1, 0, 0, -1, at.x(), at.y() + at.height()));
    p.drawImage(0, 0, pixels);
}

bool PngImage::paintPlain(const QRect& clip) {
    // Only a picture drawn as it is: at its own size and place, no shadow, turn, fade, grey or
    // lightness. Drawn by GDI+ source-over onto a transparent image, its pixels come out unchanged,
    // so that image is left out and the picture's own memory is drawn.
    if (ShadowEnabled() || RotateEnabled() || offsetX_ != 0 || offsetY_ != 0 || opacity_ != 100 ||
        grayFormula_ != -1 || intensity_ != 0)
        return false;
    const image::c32bppDIB* picture = nullptr;
    QRect part;
    if (cache_ && cache_->hasImage()) {
        picture = cache_.get();
        part = clip;
    } else if (naturalSize_) {
        picture = source_.get();
        part = clip.translated(-left_, -top_);
    } else {
        return false;
    }
    const std::shared_ptr<image::GdiplusPlatform> gdiplus = image::gdiplusPlatform();
    if (picture->gdiToken() == 0 || !picture->isGDIplusEnabled() || !gdiplus || !gdiplus->present())
        return false;
    const image::PixelSurface* surface = picture->Handle();
    if (!surface || surface->bitsPerPixel() != 32 ||
        !QRect(0, 0, surface->width(), surface->height()).contains(part))
        return false;
    // The surface's rows run bottom-up: the part's last memory row is its top row.
    const std::uint8_t* first =
        surface->memoryRow(surface->height() - 1 - part.bottom()) + std::int64_t{part.x()} * 4;
    const QImage pixels(first, part.width(), part.height(), qsizetype(surface->stride()),
                        QImage::Format_ARGB32_Premultiplied);
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setTransform(QTransform(1, 0, 0, -1, clip.x(), clip.y() + clip.height()));
    p.drawImage(0, 0, pixels);
    return true;
}

void PngImage::resizeEvent(QResizeEvent*) {
    layout();
}

} // namespace picturecontrol
