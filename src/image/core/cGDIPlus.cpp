#include "image/core/cGDIPlus.h"

#include "image/core/c32bppDIB.h"
#include "image/core/modParsers.h"
#include "image/system/GdiplusPlatform.h"

namespace image {

namespace {

// The installed GDI+ and the token of one call: a lent token as it is, or a private start when
// none is lent, stopped when the call ends. False when GDI+ is absent or does not start.
class CallToken {
  public:
    explicit CallToken(std::int32_t lent) : platform_(gdiplusPlatform()), token_(lent) {
        if (!platform_ || lent != 0)
            return;
        if (platform_->present() && platform_->startup(token_))
            owned_ = true;
        else
            token_ = 0;
    }
    ~CallToken() {
        if (owned_)
            platform_->shutdown(token_);
    }
    CallToken(const CallToken&) = delete;
    CallToken& operator=(const CallToken&) = delete;
    explicit operator bool() const { return platform_ && token_ != 0; }
    GdiplusPlatform* operator->() const { return platform_.get(); }

  private:
    std::shared_ptr<GdiplusPlatform> platform_;
    std::int32_t token_;
    bool owned_ = false;
};

GdipColorMatrix identityMatrix() {
    GdipColorMatrix m{};
    for (int i = 0; i < 5; ++i)
        m[i][i] = 1;
    return m;
}

} // namespace

bool cGDIPlus::StartupShutdown(std::int32_t& token, bool shutDown) {
    const std::shared_ptr<GdiplusPlatform> platform = gdiplusPlatform();
    if (shutDown) {
        if (token != 0 && platform)
            platform->shutdown(token);
        return false;
    }
    if (!platform || !platform->startup(token)) {
        token = 0;
        return false;
    }
    return true;
}

bool cGDIPlus::isGDIplusOk(std::int32_t& gdiToken, bool KeepToken) {
    const std::shared_ptr<GdiplusPlatform> platform = gdiplusPlatform();
    if (!platform || !platform->present())
        return false;
    const bool started = StartupShutdown(gdiToken, false);
    if (!KeepToken)
        StartupShutdown(gdiToken, true);
    return started;
}

bool cGDIPlus::present() {
    const std::shared_ptr<GdiplusPlatform> platform = gdiplusPlatform();
    return platform && platform->present();
}

bool cGDIPlus::isGDIplusOk() {
    std::int32_t token = 0;
    return isGDIplusOk(token, false);
}

bool cGDIPlus::SaveToPNG(const std::string& FileName, std::vector<std::uint8_t>& outStream,
                         const c32bppDIB& cHost, std::int32_t GlobalToken) {
    if (!cHost.hasImage())
        return false;
    // A false answer never leaves earlier bytes behind as if they were the picture's.
    if (FileName.empty())
        outStream.clear();
    CallToken gdiplus(GlobalToken);
    if (!gdiplus)
        return false;
    if (!gdiplus->hasEncoder("image/png"))
        return false;
    std::vector<std::uint8_t> encoded;
    if (!gdiplus->savePng(*cHost.Handle(), GdipFlip::RotateNoneFlipY, FileName, encoded))
        return false;
    if (FileName.empty())
        outStream = std::move(encoded);
    return true;
}

bool cGDIPlus::RenderGDIplus(const c32bppDIB& image, DrawContext* dc, float Angle, std::int32_t Opacity,
                             std::int32_t destX, std::int32_t destY, std::int32_t destWidth,
                             std::int32_t destHeight, std::int32_t srcX, std::int32_t srcY,
                             std::int32_t srcWidth, std::int32_t srcHeight, bool highQuality,
                             std::int32_t grayScale, std::int32_t GlobalToken, float LightAdjustment) {
    if (Opacity == 0)
        return true;
    CallToken gdiplus(GlobalToken);
    if (!gdiplus || !image.hasImage() || !dc || !dc->hasSurface())
        return false;

    GdipDrawCall call;
    call.interpolation =
        highQuality ? GdipInterpolation::HighQualityBicubic : GdipInterpolation::NearestNeighbor;

    // The bitmap wraps bottom-up rows: flipped top to bottom it shows upright. A negative height
    // leaves it as it is (upside down), a negative width adds a flip left to right.
    call.flip = GdipFlip::RotateNoneFlipY;
    std::int64_t width = destWidth;
    std::int64_t height = destHeight;
    int xSign = 1;
    int ySign = 1;
    if (height < 0) {
        call.flip = GdipFlip::RotateNoneFlipNone;
        ySign = -1;
        height = -height;
    }
    if (width < 0) {
        call.flip =
            call.flip == GdipFlip::RotateNoneFlipY ? GdipFlip::Rotate180FlipNone : GdipFlip::RotateNoneFlipX;
        xSign = -1;
        width = -width;
    }
    // Sizes that have no positive counterpart in 32 bits draw nothing.
    if (width > INT32_MAX || height > INT32_MAX)
        return false;

    // Grey scale and lightness through the colour matrix.
    GdipColorMatrix m{};
    const bool light = LightAdjustment != 0;
    if (grayScale != -1 || light) {
        if (grayScale == -1) {
            m[0][0] = m[1][1] = m[2][2] = 1;
        } else {
            float r = 0, g = 0, b = 0;
            modParsers::GetGrayscaleWeights(grayScale, r, g, b);
            m[0][0] = m[0][1] = m[0][2] = r;
            m[1][0] = m[1][1] = m[1][2] = g;
            m[2][0] = m[2][1] = m[2][2] = b;
        }
        m[3][3] = 1;
        m[4][4] = 1;
        if (light)
            m[4][0] = m[4][1] = m[4][2] = LightAdjustment / 100.0f;
        call.useMatrix = true;
    }

    call.srcX = srcX;
    call.srcY = srcY;
    call.srcWidth = srcWidth;
    call.srcHeight = srcHeight;
    if (Angle != 0 || Opacity != 100) {
        if (!call.useMatrix) {
            m = identityMatrix();
            if (light)
                m[4][0] = m[4][1] = m[4][2] = LightAdjustment / 100.0f;
            call.useMatrix = true;
        }
        m[3][3] = static_cast<float>(Opacity) / 100.0f;
        if (Angle != 0) {
            // Turned by the angle plus a half turn about the origin, moved to the destination's
            // centre, and drawn into a rectangle of negative size about the origin: the second half
            // turn sets the picture upright again.
            const auto halfW = static_cast<std::int32_t>(width / 2);
            const auto halfH = static_cast<std::int32_t>(height / 2);
            call.worldTransform = true;
            call.worldAngle = Angle + 180.0f;
            call.worldX = static_cast<float>(std::int64_t{destX} + std::int64_t{halfW} * xSign);
            call.worldY = static_cast<float>(std::int64_t{destY} + std::int64_t{halfH} * ySign);
            call.dstX = halfW;
            call.dstY = halfH;
            call.dstWidth = static_cast<std::int32_t>(-width);
            call.dstHeight = static_cast<std::int32_t>(-height);
        }
    }
    if (!call.worldTransform) {
        call.dstX = destX;
        call.dstY = destY;
        call.dstWidth = static_cast<std::int32_t>(width);
        call.dstHeight = static_cast<std::int32_t>(height);
    }
    call.matrix = m;
    return gdiplus->drawImage(*dc, *image.Handle(), call);
}

bool cGDIPlus::LoadImageGDIplus(const std::string& FileName, std::span<const std::uint8_t> bytes,
                                c32bppDIB& image, std::int32_t GlobalToken) {
    CallToken gdiplus(GlobalToken);
    if (!gdiplus)
        return false;
    std::unique_ptr<GdipPicture> picture;
    if (!FileName.empty())
        picture = gdiplus->loadImageFromFile(FileName);
    else if (!bytes.empty())
        picture = gdiplus->loadImageFromStream(bytes);
    if (!picture)
        return false;

    if (!image.InitializeDIB(picture->width(), picture->height()) || !picture->drawInto(*image.Handle())) {
        image.DestroyDIB();
        return false;
    }
    bool hasAlpha = false;
    if (const std::optional<bool> drawn = picture->drawnAlpha()) {
        // Pixels premultiplied as they were drawn: any alpha below 255 (a wholly transparent
        // picture included) is what the analysis below would find.
        hasAlpha = *drawn;
    } else if (!picture->opaque()) {
        std::int32_t type = 0;
        std::span<std::uint8_t> pixels(image.BitsPointer(), static_cast<std::size_t>(image.pixelByteCount()));
        modParsers::AnalyzeAlpha(pixels, false, hasAlpha, type);
        // The analysis counts a picture whose every pixel is transparent as one without alpha; such
        // a picture must stay invisible, not turn into an opaque black block.
        if (!hasAlpha && pixels[3] == 0)
            hasAlpha = true;
    }
    image.SetAlpha(hasAlpha);
    image.SetImageType(FormatPng);
    return true;
}

} // namespace image
