#pragma once
// The one picture type of the image component: a premultiplied 32-bit image.
//
// Pixels are blue, green, red, alpha bytes (a little-endian 32-bit value reads 0xAARRGGBB), the
// colour bytes premultiplied by alpha, rows stored bottom-up (the first row in memory is the bottom
// row of the picture) with exactly Width × 4 bytes per row. Every reader fills one, every renderer
// draws from one, and the PNG and BMP writers read one.
//
// Every image obeys the pixel-memory limit (PixelMemoryLimit.h). Coordinates given to its
// operations count rows from the top; colour arguments are red in the low byte, then green, then
// blue. Operations answer success as a Boolean or an empty result and raise nothing.
#include "image/DrawContext.h"
#include "image/PixelSurface.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace image {

class PixelBuffer;
class Region;

// Image-type codes: where the picture came from.
enum ImageTypeCode : std::int32_t {
    FormatNone = -1,               // no image: after DestroyDIB and every failed load
    FormatMemory = 0,              // blank image made or cleared in memory; a fresh object
    FormatBitmap = 1,              // bitmap without alpha
    FormatMetafile = 2,            // metafile picture
    FormatIcon = 3,                // icon with an AND mask
    FormatEnhMetafile = 4,         // enhanced metafile picture
    FormatCursor = 5,              // cursor with an AND mask
    FormatBitmapAlpha = 6,         // 32-bit bitmap whose alpha was not premultiplied in the source
    FormatBitmapPremultiplied = 7, // 32-bit bitmap with premultiplied alpha; drop shadows; MakeTransparent
    FormatIconAlpha = 8,           // icon with 32-bit alpha
    FormatGif = 9,
    FormatPng = 10,     // PNG, and every picture decoded by GDI+
    FormatPngIcon = 11, // PNG stored inside an icon file
    FormatCursorAlpha = 12,
    FormatCheckerboard = 64,
};

// Capability flags: which drawing engines an image may use.
enum CapabilityFlag : std::uint32_t {
    CapAlphaBlendOn = 1,      // the blending transfer of the pixel layer is used for drawing
    CapGDIplusOn = 2,         // GDI+ is used for drawing, rotation and as the last decoder
    CapAlphaBlendPresent = 8, // the system has a blending transfer fit for use
    CapNoHalftone = 16,       // drawing never asks for smooth stretching; resized copies never blend
    CapNoGDIplus = 32,        // GDI+ is never used on this system
};

// The version facts the start value of the capability flags depends on.
struct SystemVersion {
    int platformId = 2; // 1: the old consumer family; anything else: the current family
    int major = 10;
    int minor = 0;
    int servicePack = 0;
};

// Start value of the capability flags for a system: old family minor 0 → 32; old family other
// minor → 24; current family major above 4 → 9; major 4 or lower → 32 below service pack 6, else 0.
std::uint32_t startCapabilityFlags(const SystemVersion& version);
// The running system counts as the current family, major version 10: start value 9.
SystemVersion runningSystemVersion();

// The GDI+ availability test used when an image switches GDI+ on (starts GDI+ and stops it at
// once; true when it started). Until a GDI+ stand-in installs one, GDI+ is absent.
using GdiplusProbe = bool (*)();
void setGdiplusProbe(GdiplusProbe probe);
bool gdiplusAvailable();

class c32bppDIB {
  public:
    // A fresh image: no pixels, ImageType 0, Alpha false; capability flags from the running
    // system (or the given one), GDI+ switched on when its probe succeeds, and then
    // HighQualityInterpolation true.
    c32bppDIB();
    explicit c32bppDIB(const SystemVersion& version);
    ~c32bppDIB();
    c32bppDIB(const c32bppDIB&) = delete;
    c32bppDIB& operator=(const c32bppDIB&) = delete;

    // --- creation, destruction, erasing
    // A new blank (all-zero) image. False, with the image destroyed, for a negative width, a
    // width of 0, a height of 0 or of the most negative value, pixel bytes beyond the pixel-memory
    // limit, or memory that cannot be had. A negative height is taken as its absolute value.
    // On success Alpha is true and ImageType 0.
    bool InitializeDIB(std::int32_t Width, std::int32_t Height);
    // Frees the pixels and the own context; Width, Height 0, Alpha false, ImageType -1; the held
    // source bytes are emptied when there was an image. ManageOwnDC, HighQualityInterpolation, the
    // flags and gdiToken keep their values.
    void DestroyDIB();
    // Clears every pixel to 0, ImageType 0, Alpha true; nothing without an image.
    void EraseDIB();

    // --- properties
    bool Alpha() const { return alpha_; }
    void SetAlpha(bool value) { alpha_ = value; }
    std::int32_t ImageType() const { return imageType_; }
    void SetImageType(std::int32_t code) { imageType_ = code; }
    bool HighQualityInterpolation() const { return highQuality_; }
    void setHighQualityInterpolation(bool value) { highQuality_ = value; }
    std::int32_t Width() const { return width_; }
    std::int32_t Height() const { return height_; }
    // Bytes per memory row: Width × 4.
    std::int64_t scanWidth() const { return std::int64_t{width_} * 4; }
    // Bytes of pixel memory: Width × Height × 4.
    std::uint64_t pixelByteCount() const { return surface_ ? surface_->byteCount() : 0; }
    // First byte of the pixel memory, nullptr without an image.
    std::uint8_t* BitsPointer() const { return surface_ ? surface_->bits() : nullptr; }
    // The pixel memory as a surface, nullptr without an image.
    PixelSurface* Handle() const { return surface_.get(); }
    const std::shared_ptr<PixelSurface>& surface() const { return surface_; }
    bool hasImage() const { return surface_ != nullptr; }

    std::uint32_t CapabilityFlags() const { return flags_; }
    bool isAlphaBlendFriendly() const { return (flags_ & CapAlphaBlendOn) != 0; }
    // True sets the bit only when CapAlphaBlendPresent is set; false clears it.
    void setAlphaBlendFriendly(bool enabled);
    bool isGDIplusEnabled() const { return (flags_ & CapGDIplusOn) != 0; }
    // Switching on asks the GDI+ probe, unless the value is already set or CapNoGDIplus is set.
    void setGDIplusEnabled(bool enabled);
    // True when a zlib exporting crc32 can be found; asks the probe on every call.
    bool isZlibEnabled() const;

    std::int32_t gdiToken() const { return gdiToken_; }
    void setGdiToken(std::int32_t token) { gdiToken_ = token; }

    // The held bytes of the source, in the format it came in; empty when nothing is held.
    const std::vector<std::uint8_t>& OriginalBytes() const { return originalBytes_; }
    std::vector<std::uint8_t>& OriginalBytes() { return originalBytes_; }

    // --- the image's own drawing context
    // True: a context with the image selected into it (the same one on a second call), nullptr
    // without an image. False: takes the image out again and, unless ManageOwnDC, drops the
    // context. Callers pair every true call with a false call.
    DrawContext* LoadDIBinDC(bool bLoad);
    bool ManageOwnDC() const { return manageOwnDC_; }
    void setManageOwnDC(bool bManage);
    DrawContext* OwnDC() const { return ownDC_.get(); }
    bool isSelectedInOwnDC() const { return selected_; }

  private:
    void init(const SystemVersion& version);

    bool highQuality_ = false;
    std::shared_ptr<PixelSurface> surface_;
    std::int32_t height_ = 0;
    std::int32_t width_ = 0;
    std::unique_ptr<DrawContext> ownDC_;
    std::shared_ptr<PixelSurface> oldSurface_; // what selecting the image into ownDC_ replaced
    bool selected_ = false;
    std::uint32_t flags_ = 0;
    std::int32_t imageType_ = FormatMemory;
    bool manageOwnDC_ = false;
    bool alpha_ = false;
    std::int32_t gdiToken_ = 0;
    std::vector<std::uint8_t> originalBytes_;
};

} // namespace image
