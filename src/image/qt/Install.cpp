#include "image/qt/Install.h"

#include "image/GdiplusPlatform.h"
#include "image/Picture.h"
#include "image/PixelMemoryLimit.h"
#include "image/qt/GdiplusQt.h"
#include "image/qt/QtImages.h"
#include "image/qt/SystemPictureLoader.h"

namespace image::qt {

void install() {
    setGdiplusPlatform(makeGdiplus());
    setPictureLoader(&systemPictureFromBytes);
    applyReaderAllocationLimit();
}

void setPixelMemoryLimitEverywhere(std::uint64_t bytes) {
    setPixelMemoryLimit(bytes);
    applyReaderAllocationLimit();
}

} // namespace image::qt
