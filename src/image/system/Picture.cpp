/*
 * Converts pixel sizes to HiMetric units and passes file bytes to the one installed loader,
 * dropping results that carry no pixels.
 */
#include "image/system/Picture.h"

#include <cmath>
#include <utility>

namespace image {

namespace {
std::int32_t himetricOf(std::int32_t pixels) {
    // An inch is 2540 units: 96 pixels give 2540, and one pixel gives 26.46, rounded to 26.
    return static_cast<std::int32_t>(std::lround(double(pixels) * 2540.0 / 96.0));
}
} // namespace

std::int32_t Picture::Width() const {
    return pixels ? himetricOf(pixels->width()) : 0;
}

std::int32_t Picture::Height() const {
    return pixels ? himetricOf(pixels->height()) : 0;
}

namespace {
PictureLoader& installedLoader() {
    static PictureLoader loader;
    return loader;
}
} // namespace

void setPictureLoader(PictureLoader loader) {
    installedLoader() = std::move(loader);
}

std::optional<Picture> loadPicture(std::span<const std::uint8_t> bytes) {
    // Empty input is answered here, so the loader never sees an empty span.
    const PictureLoader& loader = installedLoader();
    if (!loader || bytes.empty())
        return std::nullopt;
    std::optional<Picture> picture = loader(bytes);
    if (picture && !picture->pixels)
        return std::nullopt;
    return picture;
}

} // namespace image
