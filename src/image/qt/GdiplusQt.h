#pragma once
// GDI+ on Qt: QImageReader decodes, QImageWriter encodes PNG, QPainter draws. Qt needs no start,
// so starts are only counted; a run-time switch makes GDI+ absent, as on a system without it, so
// that the component's own routes can be exercised.
#include "image/system/GdiplusPlatform.h"

#include <memory>

namespace image::qt {

// The GDI+ stand-in (installed by install(), Install.h).
std::shared_ptr<GdiplusPlatform> makeGdiplus();

// The switch: false makes GDI+ absent (nothing starts, decodes, encodes or draws); true (the
// default) makes it present again.
void setGdiplusPresent(bool present);
bool gdiplusPresent();

// Starts handed out and not yet stopped, and starts handed out since the program began.
int gdiplusRunningStarts();
long gdiplusStartCount();

} // namespace image::qt
