/*
 * Keeps one process-wide picture loader and answers a missing loader, empty input and a picture
 * without pixels alike with an empty result.
 */
#include "image/Picture.h"

#include <utility>

namespace image {

namespace {
PictureLoader& installedLoader() {
    // Built on first use, so a loader can be installed even during static initialisation.
    static PictureLoader loader;
    return loader;
}
} // namespace

void setPictureLoader(PictureLoader loader) {
    installedLoader() = std::move(loader);
}

std::optional<Picture> loadPicture(std::span<const std::uint8_t> bytes) {
    const PictureLoader& loader = installedLoader();
    if (!loader || bytes.empty())
        return std::nullopt;
    std::optional<Picture> picture = loader(bytes);
    if (picture && !picture->pixels)
        return std::nullopt;
    return picture;
}

} // namespace image
