#pragma once
// Small bridges between the component's pixel surfaces and QImage, and the one way this library
// reads pictures: within the pixel-memory limit.
#include "image/pixels/PixelSurface.h"

#include <QImage>
#include <QImageReader>

namespace image::qt {

// A QImage over a surface's memory, no copy: 32-bit surfaces as premultiplied ARGB, 24-bit ones
// as BGR bytes. The memory is bottom-up, so the QImage shows the picture upside down.
QImage wrap(PixelSurface& surface);
QImage wrapConst(const PixelSurface& surface);

// Copies a picture (top row first, any format) into a 32-bit surface of its size, bottom-up, as
// premultiplied pixels (opaque ones with alpha 255). False for another size or depth.
bool copyUpright(const QImage& picture, PixelSurface& target);

// Hands the pixel-memory limit to Qt's image reader (in whole MiB, at least 1).
void applyReaderAllocationLimit();

// Reads the first picture of the reader's device when its pixels stay within the pixel-memory
// limit (known sizes are checked before any pixel is decoded). False when it cannot.
bool readWithinLimit(QImageReader& reader, QImage& image);

} // namespace image::qt
