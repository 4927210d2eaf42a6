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
#include "image/pixels/DrawContext.h"
#include "image/pixels/PixelBuffer.h"
#include "image/pixels/PixelSurface.h"
#include "image/pixels/Region.h"
#include "image/system/ImageServices.h"
#include "image/system/Picture.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace image {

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
// once; true when it started): cGDIPlus::isGDIplusOk, unless a test installs its own probe.
using GdiplusProbe = bool (*)();
void setGdiplusProbe(GdiplusProbe probe);
bool gdiplusAvailable();

// Lets the own routes use the processor's wide vector units where it has them (the default);
// false keeps them to the baseline ones. The results are the same either way; tests compare them.
void setWideVectorRoutes(bool allowed);
// The most threads a large drawing of the own routes may use; 0 (the default) lets it use the
// processors this process may run on, up to 8, less those that other work keeps busy at the moment.
// The results are the same whatever the count; tests compare them.
void setScalingThreadLimit(unsigned most);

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

    // --- loading (every load but the refused ones below begins by destroying the image)

    // Pictures of 56 bytes or fewer are refused before any reader sees them.
    static constexpr std::int64_t MinimumPictureBytes = 57;
    // Reads the file once and loads it from those bytes (LoadImageData). False, with the image as it
    // was, when it cannot be opened or read, or has fewer than 57 or more than MaximumPictureBytes
    // (GdiplusPlatform.h) bytes. With SaveFormat the file's bytes are kept (or the PNG encoding of a
    // picture only GDI+ decoded). iconCx × iconCy and iconBitDepth choose an icon file's entry (0 × 0: 32 ×
    // 32).
    bool LoadPicture_File(const std::string& FileName, std::int32_t iconCx = 0, std::int32_t iconCy = 0,
                          bool SaveFormat = false, std::int32_t iconBitDepth = 32);
    // Loads streamLength bytes at streamStart (below 0: 0; length 0: to the end). False, with the
    // image as it was, for an empty array, a range that leaves the array or one under 57 bytes.
    // With SaveFormat the whole array is kept.
    bool LoadPicture_Stream(std::span<const std::uint8_t> inStream, std::int32_t iconCx = 0,
                            std::int32_t iconCy = 0, std::int64_t streamStart = 0,
                            std::int64_t streamLength = 0, bool SaveFormat = false,
                            std::int32_t iconBitDepth = 32);
    // A resource of the program (ResourceModule "") or of a module: with a text type its bytes are
    // loaded as a stream (never kept); with a kind (0 bitmap, 1 icon, 2 cursor) it is loaded as a
    // picture object. False when there is no such resource or it makes no picture.
    using ResourceSection = std::variant<std::string, std::int32_t>;
    bool LoadPicture_Resource(const std::string& ResIndex, const ResourceSection& ResSection,
                              const std::string& ResourceModule = {}, std::int32_t iconCx = 0,
                              std::int32_t iconCy = 0, std::int64_t streamStart = 0,
                              std::int64_t streamLength = 0, std::int32_t iconBitDepth = 0);
    // A picture object: icons through the ICO reader, bitmaps and metafiles through the BMP
    // reader's conversion. False without one. Nothing is kept.
    bool LoadPicture_StdPicture(const Picture* picture);
    // A bitmap handle through the BMP reader's conversion. False for none. Nothing is kept.
    bool LoadPicture_ByHandle(const std::shared_ptr<PixelSurface>& Handle);
    // The clipboard's picture; false, with the image as it was, when it holds none.
    bool LoadPicture_ClipBoard();
    // Loads the kept bytes again (and keeps them). False, with the image as it was, when fewer than
    // 57 bytes are kept.
    bool LoadPicture_FromOrignalFormat(std::int32_t iconCx, std::int32_t iconCy, std::int32_t iconBitDepth);
    // outStream becomes a copy of the kept bytes; true when there are any.
    bool GetOrginalFormat(std::vector<std::uint8_t>& outStream) const;
    // The kept bytes become a copy of bytes.
    void SetOriginalFormat(std::span<const std::uint8_t> bytes);
    // For icon and cursor images: one row per entry of the kept icon file (width, height, bits per
    // pixel, colour code: 2, 4, 16, 256, 16776960 for other depths below 24, -16777216 for 24, -1
    // above), or one row (width, height, 32, -1) when nothing is kept. The number of rows; 0 for
    // other images or kept bytes the ICO reader refuses.
    std::int32_t SourceIconSizes(std::vector<std::array<std::int32_t, 4>>& sizeArray) const;

    // --- dropped and pasted file names
    // The file names of a drop replace the data object's list, in their order and exactly as they
    // are. False, the object unchanged, without an object or when the drop carries no file list.
    static bool GetDroppedFileNames(DropDataObject* OLEDragDrop_DataObject);
    // The file names on the clipboard; their number, 0 with ListOfFiles untouched when it holds no
    // file list (and 0 with an empty list for a file list without names).
    static std::int32_t GetPastedFileNames(std::vector<std::string>& ListOfFiles);

    // --- pixel access, regions and saved bytes (Y counts from the top)

    // The colour at (X, Y) as red | green << 8 | blue << 16, -1 outside the picture; AlphaValue
    // receives the alpha (0 outside). With asPreMultiplied false a partly transparent pixel's
    // colours are divided back by alpha (× 255 ÷ alpha, at most 255).
    std::int32_t GetPixel(std::int32_t X, std::int32_t Y, std::int32_t& AlphaValue,
                          bool asPreMultiplied) const;

    // Pixels copied out of or into the image.
    struct PixelBytes {
        std::vector<std::uint8_t> bytes; // rows one after another
        std::int64_t rowBytes = 0;
        std::int64_t rows = 0;
        bool twoDimensional = false; // indexed (byte within row, row)
    };
    // Copies the rectangle (X, Y, Width × Height; 0 = to the image's edge; cut at the edges) out
    // in the chosen layout: 4 bytes per pixel with alpha or 3 without (rows then padded to 4 bytes
    // when asWordAligned), blue-green-red or red-green-blue order, the bottom row first or the top
    // row first, colours as stored or divided back by alpha (at most 255). False, with outStream
    // untouched, without an image, for a corner outside the image or a negative size.
    bool GetDIBbits(PixelBytes& outStream, bool as2dArray = true, bool asBGRformat = true,
                    bool as32bpp = true, bool asWordAligned = true, bool asBottomUp = true,
                    std::int32_t X = 0, std::int32_t Y = 0, std::int32_t Width = 0, std::int32_t Height = 0,
                    bool asPreMultiplied = true) const;
    // Copies pixels in the same layouts into the rectangle (dstX, dstY, dstWidth × dstHeight; 0 =
    // to the edge; cut at the edges), then analyses the alpha of the whole image and fixes it
    // (no transparency: alpha 255 and Alpha false; straight alpha: premultiplied, Alpha true).
    // False without an image, for a negative corner or size, or an input smaller than one row
    // length × the image's full height.
    bool SetDIBbits(std::span<const std::uint8_t> inStream, bool isBGRformat = true, bool is32bpp = true,
                    bool isWordAligned = true, bool isBottomUp = true, std::int32_t dstX = 0,
                    std::int32_t dstY = 0, std::int32_t dstWidth = 0, std::int32_t dstHeight = 0);
    // The hit region of the picture's transparency (style 0 bounds, 1 row spans, 2 exact), moved
    // by the offsets; nothing without an image, for another style or without visible pixels.
    std::optional<Region> CreateRegion(std::int32_t Style, std::int32_t xOffset = 0,
                                       std::int32_t yOffset = 0) const;
    // Complete BMP file bytes: 54 bytes of headers, then the rows bottom row first; 32 bits per
    // pixel (the pixel memory as it is) when Alpha is true, else 24 (alpha dropped, rows padded).
    // False, with outStream empty, without an image or when the size does not fit 32 bits.
    bool SaveToStream(std::vector<std::uint8_t>& outStream) const;
    // Complete PNG file bytes: GDI+'s encoding, or the own PNG writer's when that fails.
    bool SaveToStream_PNG(std::vector<std::uint8_t>& outStream) const;

    // --- effects

    // Paints squares of CheckerSize (below 1 taken as 1) over the image, alternating the two
    // colours along each band of rows and from band to band, FirstColor at the top-left; every
    // alpha byte 255, Alpha false, ImageType 64.
    bool CreateCheckerBoard(std::int32_t CheckerSize = 12, std::uint32_t FirstColor = 16777215,
                            std::uint32_t SecondColor = 12632256);
    // Each colour byte c of a pixel with alpha A > 0 becomes A − c (a byte above A stays).
    bool MakeImageInverse();
    // Revert false: every opaque pixel of the colour becomes transparent (Alpha true, ImageType 1
    // becomes 7 when one changed). Revert true: every all-zero pixel becomes the opaque colour;
    // Alpha then follows the alpha analysis, and ImageType 6 or 7 becomes 1 without transparency.
    bool MakeTransparent(std::uint32_t TransparentColor, bool Revert = false);
    // Mirrors the whole image left-right (MirrorAxisX), top-bottom (MirrorAxisY) or both.
    bool MirrorImage(bool MirrorAxisX, bool MirrorAxisY);
    // A new image 2 × blurDepth (clamped to 0..10) larger each way: the alpha box-blurred over
    // (2 × blurDepth + 1)² pixels (missing pixels count as transparent), coloured with Color
    // premultiplied; Alpha true, ImageType 7, the same gdiToken. Nothing without an image.
    std::unique_ptr<c32bppDIB> CreateDropShadow(std::int32_t blurDepth = 4,
                                                std::uint32_t Color = 12632256) const;

    // --- drawing

    // Draws the source rectangle (SrcX, SrcY, srcWidth × srcHeight, from the top-left; 0 sizes =
    // the image's; negative corners count as 0; the rectangle is cut at the image's edge) into
    // (destX, destY, destWidth × destHeight) of destinationDC, or of destHostDIB when one is given
    // (then destinationDC may be null). A 0 destination size is the image's; a negative size on
    // either side mirrors that axis. Opacity in percent, taken as |Opacity| mod 100 with 0 read as
    // 100 (below 1 draws nothing and answers whether there is a picture); grayScale -1 none or a
    // formula 0..7; LightAdjustment -100..100 (outside: 0); Angle in degrees clockwise, drawn
    // unrotated only at whole multiples of 360; CenterOnDestXY makes (destX, destY) the centre.
    // Blend is not used; SetHalfTone lets the blending transfer stretch smoothly where allowed.
    //
    // Routes: rotated (any turn), GDI+ (when on: a lent token makes it draw everything, else it
    // draws what the blending transfer cannot), the blending transfer (plain drawing, unscaled or
    // scaled without HighQualityInterpolation, no grey or lightness, not mirrored), the own routes
    // (everything else). The image's own context and its selection, the destination's stretch
    // mode and the host's selection are as they were on every way out. False, drawing nothing,
    // without a picture, without a destination or when the cut source rectangle is empty; false
    // when the route fails.
    bool Render(DrawContext* destinationDC, std::int32_t destX, std::int32_t destY, std::int32_t destWidth,
                std::int32_t destHeight, std::int32_t SrcX, std::int32_t SrcY, std::int32_t srcWidth,
                std::int32_t srcHeight, std::int32_t Opacity = 100, bool Blend = true,
                bool SetHalfTone = true, c32bppDIB* destHostDIB = nullptr, std::int32_t grayScale = -1,
                float LightAdjustment = 0, float Angle = 0, bool CenterOnDestXY = false);

    // Copies the image into target at newWidth × newHeight (0 = the image's size; negative mirrors
    // that axis), with the image's Alpha and ImageType and, with CopyOriginalFormat, its held
    // source bytes. An unscaled, unmirrored copy is byte for byte. A target of another size is
    // made anew; one of the right size is cleared first. Resizing goes through GDI+, the blending
    // transfer or the own scaling as the flags and HighQualityInterpolation say; without GDI+ a
    // mirrored copy is the whole image mirrored (and scaled). Nothing without a picture.
    void CopyImageTo(c32bppDIB& target, std::int32_t newWidth, std::int32_t newHeight,
                     bool CopyOriginalFormat = false);
    // The same into a new image handed back in target when target is empty.
    void CopyImageTo(std::unique_ptr<c32bppDIB>& target, std::int32_t newWidth, std::int32_t newHeight,
                     bool CopyOriginalFormat = false);

    // Makes a drop shadow (CreateDropShadow) and draws it with Render at (X, Y) at its own size,
    // with Opacity, unrotated and without grey or lightness; false without a picture or when the
    // drawing fails.
    bool RenderDropShadow_JIT(DrawContext* hdc, std::int32_t X, std::int32_t Y, std::int32_t blurDepth = 4,
                              std::uint32_t Color = 12632256, std::int32_t Opacity = 50);

    // The route the outermost Render call of this thread took last (a test hook).
    enum class RenderRoute { None, Rotated, GDIplus, AlphaBlend, Own };
    static RenderRoute lastRenderRoute();

    // --- component-internal steps of the drawing routes (rectangles from the top-left)

    // Draws the source rectangle turned by Angle degrees clockwise about the destination's centre,
    // scaled to |destWidth| × |destHeight| and mirrored where a size is negative, through GDI+ when
    // it is on and succeeds, else by the own inverse mapping into a transparent square (the
    // destination's diagonal on a side; only the part meeting the target surface is made) drawn
    // unrotated through Render. Opacity 1..100. The source rectangle lies inside the image.
    bool RenderRotated(DrawContext* destinationDC, float Angle, std::int32_t destX, std::int32_t destY,
                       std::int32_t destWidth, std::int32_t destHeight, std::int32_t SrcX, std::int32_t SrcY,
                       std::int32_t srcWidth, std::int32_t srcHeight, std::int32_t Opacity,
                       c32bppDIB* destHostDIB, std::int32_t grayScale, float LightAdjustment);

    // Copies the rectangle (SrcX, SrcY, srcWidth × srcHeight) mirrored as the signs of destWidth
    // (left-right) and destHeight (top-bottom) ask, taken from the image as it looks mirrored,
    // into a new buffer, or into target's pixels when target has exactly that size. Afterwards
    // SrcX, SrcY are 0, the sizes positive, and a non-zero LightAdjustment has been applied and
    // set to 0. False, changing nothing, when nothing is to be mirrored, the rectangle is not
    // inside the image or the output cannot be had.
    bool MirrorSource(std::int32_t& SrcX, std::int32_t& SrcY, std::int32_t srcWidth, std::int32_t srcHeight,
                      std::int32_t& destWidth, std::int32_t& destHeight, PixelBuffer& buffer,
                      c32bppDIB* target, float& LightAdjustment) const;
    // Lightens (lightness > 0) or darkens premultiplied pixels: with d = round-half-even(alpha ×
    // lightness ÷ 100 × 255, single precision) ÷ 255, each colour becomes channel + d within
    // 0..alpha; alpha and transparent pixels stay. With a source image the result is a new buffer
    // of its size; without one the buffer is changed in place. A source without pixels: nothing.
    static void AdjustLightness(const c32bppDIB* source, float lightness, PixelBuffer& buffer);
    static void AdjustLightness(std::span<std::uint8_t> pixels, float lightness);
    // Resamples the source rectangle (0 sizes = the image's) to |destWidth| × |destHeight|, cut at
    // the device origin by negative destX and destY, into a new buffer (output, cutAtOrigin set),
    // or the whole rectangle into target's pixels at target's size. Samples the mirrored copy when
    // it holds exactly the rectangle (then emptied), else the image. Nearest neighbour, or
    // bilinear with HighQualityInterpolation; a pending LightAdjustment is applied and set to 0.
    // destWidth and destHeight receive the produced size. Without a target only what lies left of
    // keepRight and above keepBottom (device coordinates, exclusive) is produced, so a drawing far
    // larger than its destination costs only the part that meets it. False when nothing is left
    // to produce, the rectangle is not inside its source, or the output cannot be had.
    bool ScaleImage(PixelBuffer& output, PixelBuffer& mirrored, c32bppDIB* target, std::int32_t SrcX,
                    std::int32_t SrcY, std::int32_t srcWidth, std::int32_t srcHeight, std::int32_t destX,
                    std::int32_t destY, std::int32_t& destWidth, std::int32_t& destHeight,
                    float& LightAdjustment, std::int32_t keepRight = INT32_MAX,
                    std::int32_t keepBottom = INT32_MAX) const;
    // ScaleImage into no buffer followed by BlendToDC of its result, in one pass: the same bytes
    // land in the destination, each band of rows blended as soon as it is made. The result is
    // that of the two steps.
    bool ScaleToDC(DrawContext* destinationDC, PixelBuffer& mirrored, std::int32_t SrcX, std::int32_t SrcY,
                   std::int32_t srcWidth, std::int32_t srcHeight, std::int32_t destX, std::int32_t destY,
                   std::int32_t destWidth, std::int32_t destHeight, float LightAdjustment,
                   std::int32_t keepRight, std::int32_t keepBottom, std::int32_t opacity,
                   c32bppDIB* destHostDIB, std::int32_t grayScale) const;
    // Composites premultiplied pixels source-over with a constant opacity (0..255), an optional
    // grey-scale formula (-1 none) and a pending lightness, onto destinationDC (colour bytes only)
    // or into destHostDIB (all four bytes). The source is the buffer when it holds pixels (its
    // top-left the picture's), else the image at (SrcX, SrcY). Reads only inside the source and
    // writes only inside the destination. The buffer is emptied. False when nothing is left to
    // draw or no destination can be had.
    bool BlendToDC(DrawContext* destinationDC, PixelBuffer& buffer, std::int32_t SrcX, std::int32_t SrcY,
                   std::int32_t destX, std::int32_t destY, std::int32_t destWidth, std::int32_t destHeight,
                   std::int32_t opacity, c32bppDIB* destHostDIB, std::int32_t grayScale,
                   float LightAdjustment) const;

  private:
    void init(const SystemVersion& version);
    // Whether Render takes the blending transfer for a drawing with these needs.
    bool alphaBlendRoute(bool mirror, bool scale, std::int32_t grayScale, float light) const;
    // ownedSource, when given, holds exactly the source bytes and is the loader's to take: kept as
    // the original bytes by moving, not copying.
    bool LoadImageData(std::span<const std::uint8_t> source, std::int32_t iconCx, std::int32_t iconCy,
                       std::int64_t streamStart, std::int64_t streamLength, bool SaveFormat,
                       std::int32_t iconBitDepth, std::vector<std::uint8_t>* ownedSource = nullptr);
    bool loadThroughReaders(std::span<const std::uint8_t> source, std::int32_t iconCx, std::int32_t iconCy,
                            std::int64_t streamStart, std::int64_t streamLength, bool SaveFormat,
                            std::int32_t iconBitDepth, std::vector<std::uint8_t>* ownedSource);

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
