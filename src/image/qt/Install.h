#pragma once
// Installs the platform under the image component: GDI+, the system picture loader, the
// clipboard's picture and file list, and the program's resources. The program calls it once at
// start-up, after setting the pixel-memory limit; tests call it too.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace image::qt {

void install();

// A resource of the program's Qt resources: ":/<type>/<name>", or ":/<module>/<type>/<name>" for
// a module; nothing when it is not there.
std::optional<std::vector<std::uint8_t>> resourceBytes(const std::string& module, const std::string& type,
                                                       const std::string& name);

// Sets the component's pixel-memory limit and hands it to Qt's image reader.
void setPixelMemoryLimitEverywhere(std::uint64_t bytes);

} // namespace image::qt
