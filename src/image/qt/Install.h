#pragma once
// Installs the platform under the image component: GDI+ and the system picture loader. The
// program calls it once at start-up, after setting the pixel-memory limit; tests call it too.
#include <cstdint>

namespace image::qt {

void install();

// Sets the component's pixel-memory limit and hands it to Qt's image reader.
void setPixelMemoryLimitEverywhere(std::uint64_t bytes);

} // namespace image::qt
