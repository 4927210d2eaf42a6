#pragma once
// Drawing targets and pictures for the rendering tests.
#include "../ImageFixtures.h"

#include "image/core/c32bppDIB.h"
#include "image/pixels/DrawContext.h"
#include "image/pixels/PixelSurface.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace imagetest {

// Which engines an image may draw with: its own routes only, the blending transfer too, or GDI+
// (with a lent token, so that GDI+ draws everything; or without one, so that the blending
// transfer keeps the plain drawing). Without GDI+ present the GDI+ engines fall back to the others.
enum class Engine { Own, AlphaBlend, GDIplus, GDIplusNoToken };

inline void useEngine(image::c32bppDIB& d, Engine engine) {
    const bool gdiplus = engine == Engine::GDIplus || engine == Engine::GDIplusNoToken;
    d.setGDIplusEnabled(gdiplus);
    d.setAlphaBlendFriendly(engine != Engine::Own);
    d.setGdiToken(engine == Engine::GDIplus ? -1 : 0);
}

inline const char* engineName(Engine engine) {
    switch (engine) {
    case Engine::Own:
        return "own";
    case Engine::AlphaBlend:
        return "blending";
    case Engine::GDIplus:
        return "GDI+";
    case Engine::GDIplusNoToken:
        return "GDI+ without token";
    }
    return "";
}

// A drawing context with its own surface of 24 or 32 bits.
class Canvas {
  public:
    Canvas(std::int32_t w, std::int32_t h, int bits) : surface_(image::PixelSurface::create(w, h, bits)) {
        dc_.select(surface_);
    }
    image::DrawContext* dc() { return &dc_; }
    image::PixelSurface& surface() { return *surface_; }
    // An opaque two-colour checker by the parity of x + y.
    void pattern() {
        for (std::int32_t y = 0; y < surface_->height(); ++y)
            for (std::int32_t x = 0; x < surface_->width(); ++x) {
                const Bgra v = (x + y) % 2 ? Bgra{200, 150, 100, 255} : Bgra{20, 90, 160, 255};
                std::memcpy(surface_->pixel(x, y), v.data(),
                            static_cast<std::size_t>(surface_->bytesPerPixel()));
            }
    }
    // The pixel at (x, y) from the top; alpha 0 on a 24-bit surface.
    Bgra at(std::int32_t x, std::int32_t y) const {
        Bgra v{0, 0, 0, 0};
        std::memcpy(v.data(), surface_->pixel(x, y), static_cast<std::size_t>(surface_->bytesPerPixel()));
        return v;
    }
    std::vector<std::uint8_t> bytes() const {
        return {surface_->bits(), surface_->bits() + surface_->byteCount()};
    }

  private:
    std::shared_ptr<image::PixelSurface> surface_;
    image::DrawContext dc_;
};

// Premultiplied pixels of every alpha and varied colours (all opaque when asked), from a seed.
inline void randomPicture(image::c32bppDIB& d, std::int32_t w, std::int32_t h, std::uint32_t seed,
                          bool opaque = false) {
    d.InitializeDIB(w, h);
    std::uint8_t* p = d.BitsPointer();
    for (std::uint64_t i = 0; i < d.pixelByteCount(); i += 4) {
        seed = seed * 1103515245u + 12345u;
        const std::uint32_t a = opaque ? 255 : (seed >> 16) & 0xFF;
        p[i + 3] = static_cast<std::uint8_t>(a);
        for (int c = 0; c < 3; ++c)
            p[i + c] = static_cast<std::uint8_t>(((seed >> (c * 7 + 1)) & 0xFF) * a / 255);
    }
}

// An opaque pixel that tells its column.
inline Bgra columnMark(std::int32_t x) {
    return {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(255 - x),
            static_cast<std::uint8_t>(x * 3), 255};
}

// A w × h picture whose column x holds columnMark(x).
inline void columnsPicture(image::c32bppDIB& d, std::int32_t w, std::int32_t h) {
    d.InitializeDIB(w, h);
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x)
            put(d, x, y, columnMark(x));
}

// The largest difference of two byte runs, byte by byte.
inline int largestDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    if (a.size() != b.size())
        return 256;
    int most = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        most = std::max(most, std::abs(int{a[i]} - int{b[i]}));
    return most;
}

// The same over the colour bytes of a surface's pixels only (a context's alpha is not drawn by
// every route).
inline int largestColourDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                                   int bits) {
    if (a.size() != b.size())
        return 256;
    int most = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (bits == 24 || i % 4 != 3)
            most = std::max(most, std::abs(int{a[i]} - int{b[i]}));
    return most;
}

inline Bgra colourOf(Bgra v) {
    v[3] = 0;
    return v;
}

} // namespace imagetest
