#pragma once
// The system's picture loader: complete file bytes of a BMP, GIF, JPEG, ICO or CUR picture become
// a bitmap or icon picture object (the first picture of the file), read within the pixel-memory
// limit. An icon picture says whether it is a cursor and whether it is drawn by its AND mask (a
// bitmap entry below 32 bits), and keeps its file for the component's own reader. Windows
// metafiles and enhanced metafiles have no decoder here: they give no picture.
#include "image/system/Picture.h"

#include <QImage>

#include <optional>
#include <span>

namespace image::qt {

std::optional<Picture> systemPictureFromBytes(std::span<const std::uint8_t> bytes);

// A picture object from a QImage (icon pictures from icons and cursors, bitmaps otherwise);
// nothing for a null image or pixels beyond the limit.
std::optional<Picture> pictureFromQImage(const QImage& image, PictureType type);

} // namespace image::qt
