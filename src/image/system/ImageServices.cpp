/*
 * Keeps four replaceable callbacks in one mutex-guarded record and forwards each request to the
 * matching one. Installing replaces a callback under the lock; a request copies it out under the
 * lock and calls the copy once the lock is released. With no callback installed a request yields
 * nothing, or shows no message.
 */
#include "image/system/ImageServices.h"

#include <mutex>
#include <utility>

namespace image {

namespace {
std::mutex servicesMutex;

struct Services {
    ClipboardPictureSource picture;
    ClipboardFileSource files;
    ResourceReader resources;
    LoaderMessage message;
};

Services& services() {
    static Services s;
    return s;
}

// Returns a copy, so the callback runs unlocked: it may itself install or request a service
// without deadlocking on the non-recursive mutex.
template <typename F> F installed(F Services::*member) {
    std::lock_guard lock(servicesMutex);
    return services().*member;
}

template <typename F> void install(F Services::*member, F value) {
    std::lock_guard lock(servicesMutex);
    services().*member = std::move(value);
}
} // namespace

void setClipboardPictureSource(ClipboardPictureSource source) {
    install(&Services::picture, std::move(source));
}

std::optional<Picture> clipboardPicture() {
    const ClipboardPictureSource source = installed(&Services::picture);
    if (!source)
        return std::nullopt;
    std::optional<Picture> picture = source();
    // A picture without pixels counts as none, so a caller that gets a picture can rely on its
    // pixels.
    if (picture && !picture->pixels)
        return std::nullopt;
    return picture;
}

void setClipboardFileSource(ClipboardFileSource source) {
    install(&Services::files, std::move(source));
}

std::optional<std::vector<std::string>> clipboardFileNames() {
    const ClipboardFileSource source = installed(&Services::files);
    // The test is needed because calling an empty std::function throws.
    return source ? source() : std::nullopt;
}

void setResourceReader(ResourceReader reader) {
    install(&Services::resources, std::move(reader));
}

std::optional<std::vector<std::uint8_t>> readResource(const std::string& module, const std::string& type,
                                                      const std::string& name) {
    const ResourceReader reader = installed(&Services::resources);
    return reader ? reader(module, type, name) : std::nullopt;
}

void setLoaderMessage(LoaderMessage show) {
    install(&Services::message, std::move(show));
}

void showLoaderMessage(const std::string& text) {
    const LoaderMessage show = installed(&Services::message);
    if (show)
        show(text);
}

} // namespace image
