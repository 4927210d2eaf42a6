#pragma once
// The image component's platform, installed once at start-up: GDI+ and the system picture loader
// on Qt, and the pixel-memory limit from the installation setting PixelMemoryLimitMB.
#include <cstdint>

namespace startup {

inline constexpr std::uint64_t DefaultPixelMemoryLimitMB = 256;

// The limit in MB the setting asks for: a whole number from 1 up, else the default.
std::uint64_t pixelMemoryLimitMB();

void InstallImagePlatform();

} // namespace startup
