#pragma once
// What the GDI+ wrapper (cGDIPlus) asks of the GDI+ library: start and stop, decode a picture,
// encode a bitmap as PNG, draw a bitmap onto a drawing context. The component links no such
// library; the program installs one at start-up (src/image/qt). Without one GDI+ is absent and
// every wrapper call answers false.
#include "image/pixels/DrawContext.h"
#include "image/pixels/PixelSurface.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace image {

// The largest picture file the component reads, here and through the library: the readers count in
// signed 32 bits. A larger file is refused unread.
inline constexpr std::int64_t MaximumPictureBytes = INT32_MAX;

// Flips of a bitmap before it is drawn or encoded.
enum class GdipFlip : std::int32_t {
    RotateNoneFlipNone = 0,
    Rotate180FlipNone = 2,
    RotateNoneFlipX = 4,
    RotateNoneFlipY = 6,
};

enum class GdipInterpolation : std::int32_t {
    NearestNeighbor = 5,
    HighQualityBicubic = 7,
};

// The 5 × 5 colour matrix: rows red, green, blue, alpha, translation; output channel j is the sum
// over rows i of input i × m[i][j], channels taken as 0..1 on colours divided back by alpha.
using GdipColorMatrix = std::array<std::array<float, 5>, 5>;

// One draw of a bitmap's source rectangle into a destination rectangle. Coordinates count rows
// from the top; the destination rectangle may have negative sizes (the picture then shows turned).
struct GdipDrawCall {
    GdipFlip flip = GdipFlip::RotateNoneFlipY;
    GdipInterpolation interpolation = GdipInterpolation::NearestNeighbor;
    // World transform: a rotation by worldAngle degrees (clockwise on the screen), then a
    // translation by (worldX, worldY); identity when worldTransform is false.
    bool worldTransform = false;
    float worldAngle = 0;
    float worldX = 0;
    float worldY = 0;
    std::int32_t dstX = 0, dstY = 0, dstWidth = 0, dstHeight = 0;
    std::int32_t srcX = 0, srcY = 0, srcWidth = 0, srcHeight = 0;
    bool useMatrix = false;
    GdipColorMatrix matrix{};
};

// A decoded picture, held until it is drawn; it may read the bytes it came from until then, so it
// lives no longer than they do.
class GdipPicture {
  public:
    virtual ~GdipPicture() = default;
    virtual std::int32_t width() const = 0;
    virtual std::int32_t height() const = 0;
    // True when the picture has no alpha channel: every pixel it draws is opaque.
    virtual bool opaque() const { return false; }
    // Draws the whole picture over a blank 32-bit surface of its size (source-over onto
    // transparent: premultiplied pixels, the picture's top row at the surface's top). False when
    // the surface has another size or depth, or the picture's data fail.
    virtual bool drawInto(PixelSurface& target) const = 0;
    // After a successful drawInto: whether any pixel it drew is less than opaque, when the drawing
    // learned that on its way; nothing when the caller has to look at the pixels itself.
    virtual std::optional<bool> drawnAlpha() const { return std::nullopt; }
};

class GdiplusPlatform {
  public:
    virtual ~GdiplusPlatform() = default;
    // The library is there and exports its start-up.
    virtual bool present() const = 0;
    // Starts the library; token receives a new non-zero token (never -1). False when it cannot start.
    virtual bool startup(std::int32_t& token) = 0;
    // Stops one start; a token that was not handed out is ignored.
    virtual void shutdown(std::int32_t token) = 0;

    // Decodes a picture file (UTF-8 path) or complete picture bytes; nullptr when it cannot, and for a
    // file of more than MaximumPictureBytes.
    virtual std::unique_ptr<GdipPicture> loadImageFromFile(const std::string& fileName) = 0;
    virtual std::unique_ptr<GdipPicture> loadImageFromStream(std::span<const std::uint8_t> bytes) = 0;

    // Whether an encoder for the MIME type exists (compared without regard to case).
    virtual bool hasEncoder(std::string_view mimeType) const = 0;
    // Encodes a 32-bit premultiplied surface, flipped as asked, as PNG into a file (UTF-8 path,
    // replaced whole or left as it was) or, with an empty name, into out. False on any failure,
    // out then empty.
    virtual bool savePng(const PixelSurface& bitmap, GdipFlip flip, const std::string& fileName,
                         std::vector<std::uint8_t>& out) = 0;
    // Draws a 32-bit premultiplied surface into the surface selected in dc (source over).
    virtual bool drawImage(DrawContext& dc, const PixelSurface& bitmap, const GdipDrawCall& call) = 0;
};

// Installs the library (nullptr: GDI+ absent). The platform stays alive while a call uses it.
void setGdiplusPlatform(std::shared_ptr<GdiplusPlatform> platform);
std::shared_ptr<GdiplusPlatform> gdiplusPlatform();

} // namespace image
