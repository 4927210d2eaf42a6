/*
 * Holds the one process-wide GDI+ platform behind a mutex; readers get their own shared_ptr, so
 * replacing the platform cannot destroy it under a running call.
 */
#include "image/system/GdiplusPlatform.h"

#include <mutex>
#include <utility>

namespace image {

namespace {
std::mutex platformMutex;
std::shared_ptr<GdiplusPlatform>& installed() {
    static std::shared_ptr<GdiplusPlatform> platform;
    return platform;
}
} // namespace

void setGdiplusPlatform(std::shared_ptr<GdiplusPlatform> platform) {
    std::lock_guard lock(platformMutex);
    installed() = std::move(platform);
}

std::shared_ptr<GdiplusPlatform> gdiplusPlatform() {
    std::lock_guard lock(platformMutex);
    return installed();
}

} // namespace image
