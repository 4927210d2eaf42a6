#pragma once
// A picture object as the system's picture loader hands it out: the decoded pixels of a file or
// a handle, with its kind. The component's stand-in for a standard picture object.
#include "image/pixels/PixelSurface.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace image {

enum class PictureType : std::int32_t { Bitmap = 1, Metafile = 2, Icon = 3, EnhMetafile = 4 };

struct Picture {
    PictureType type = PictureType::Bitmap;
    // 32-bit pixels: blue, green, red and alpha, colours not premultiplied; opaque pictures carry
    // alpha 255.
    std::shared_ptr<PixelSurface> pixels;
    // Icon pictures: a cursor, not an icon.
    bool cursor = false;
    // Icon pictures drawn with their AND mask, not with alpha of their own: the pixels' alpha is 0
    // where a mask bit is set and 255 elsewhere.
    bool drawnByMask = false;
    // Icon pictures the loader read from an icon or cursor file: the file. The pixels above are
    // the system decoder's view of its first entry, which keeps the AND mask only for some depths;
    // the component decodes that entry from the file itself. Empty for icons made from pixels.
    std::shared_ptr<const std::vector<std::uint8_t>> iconFile{};

    // The size in HiMetric units (0.01 mm), as a picture object tells it: the pixels at the
    // screen's 96 pixels per inch, to the nearest unit. 0 without pixels.
    std::int32_t Width() const;
    std::int32_t Height() const;
};

// The system's picture loader: decodes the formats it knows from complete file bytes, or gives
// nothing. The program installs one at its window edge; without one no bytes make a picture.
using PictureLoader = std::function<std::optional<Picture>(std::span<const std::uint8_t> bytes)>;
void setPictureLoader(PictureLoader loader);
std::optional<Picture> loadPicture(std::span<const std::uint8_t> bytes);

} // namespace image
