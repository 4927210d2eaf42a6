/*
 * Independent helpers that probe shared libraries through the dynamic loader, classify the alpha
 * channel of four-byte pixels and do small arithmetic on weights, row sizes, byte order and
 * addresses. They keep no state between calls, and results come back through return values or
 * reference parameters. Both library probes close what they open, so a caller learns that a
 * library is usable but has to load it again to use it.
 */
#include "image/modParsers.h"

#include <dlfcn.h>

namespace image::modParsers {

// True when the loader can open the library and finds the symbol through its handle, which also
// searches the libraries it depends on. Opening runs the library's initialisers, so this is more
// than a file lookup.
bool IsFunctionExported(const std::string& library, const std::string& function) {
    if (library.empty() || function.empty())
        return false;
    void* handle = dlopen(library.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr)
        return false;
    // The lookup has to come before dlclose, which ends the validity of the handle.
    const bool found = dlsym(handle, function.c_str()) != nullptr;
    dlclose(handle);
    return found;
}

bool FindZlib(ZlibProbe& probe, bool checkOnly) {
    return FindZlibAmong({"libz.so.1", "libz.so"}, probe, checkOnly);
}

bool FindZlibAmong(const std::vector<std::string>& candidates, ZlibProbe& probe, bool checkOnly) {
    // Counts down from the number of candidates, so an earlier name gives a higher value: with two
    // names the first gives 2, the second 1, and 0 is left to mean none.
    int which = static_cast<int>(candidates.size());
    for (const std::string& name : candidates) {
        // A bare name only: the library never comes from the program's or the working folder.
        if (name.find('/') == std::string::npos) {
            if (void* handle = dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL)) {
                const bool compress2 = dlsym(handle, "compress2") != nullptr;
                const bool crc32 = dlsym(handle, "crc32") != nullptr;
                dlclose(handle);
                // crc32 decides whether a candidate is accepted; a missing compress2 is only
                // recorded, not a reason to go on searching.
                if (crc32) {
                    probe.libraryName = name;
                    probe.which = which;
                    probe.compress2 = compress2;
                    if (!checkOnly)
                        probe.isCdecl = true;
                    return true;
                }
            }
        }
        // Skipped and failed names count too, which keeps the number tied to the position in the
        // list.
        --which;
    }
    probe.which = 0;
    probe.compress2 = false;
    // On failure the last candidate's name is reported, and an empty list leaves the name as it
    // was.
    if (!candidates.empty())
        probe.libraryName = candidates.back();
    return false;
}

// Sorts the pixels into no useful alpha, straight or premultiplied. An imageType of -1 on entry
// skips the scan and counts as no alpha. With fix, the pixels are changed to suit the class found.
void AnalyzeAlpha(std::span<std::uint8_t> pixels, bool fix, bool& hasAlpha, std::int32_t& imageType) {
    enum class Class { None, Straight, Premultiplied };
    Class cls = Class::None;
    if (imageType != -1) {
        const std::size_t count = pixels.size() / 4;
        std::size_t transparent = 0, opaque = 0;
        bool colourUnderTransparency = false;
        bool straight = false;
        for (std::size_t i = 0; i < count && !straight; ++i) {
            const std::uint8_t* p = pixels.data() + i * 4;
            const std::uint8_t a = p[3];
            if (a == 0) {
                ++transparent;
                if (!colourUnderTransparency && (p[0] | p[1] | p[2]) != 0)
                    colourUnderTransparency = true;
            } else if (a == 255) {
                // Visible pixels after a coloured transparent one settle the matter, since
                // premultiplying would have turned that colour to 0.
                if (colourUnderTransparency)
                    straight = true;
                else
                    ++opaque;
            } else if (colourUnderTransparency || p[0] > a || p[1] > a || p[2] > a) {
                // A premultiplied colour cannot exceed its alpha: 200 with alpha 128 proves
                // straight alpha and ends the scan.
                straight = true;
            }
        }
        // The counts are complete only when the scan was not cut short, so this case is tested
        // first. An empty image has both counts equal to 0 and falls into None.
        if (straight)
            cls = Class::Straight;
        else if (transparent == count || opaque == count)
            cls = Class::None;
        else
            cls = colourUnderTransparency ? Class::Straight : Class::Premultiplied;
    }
    const std::size_t count = pixels.size() / 4;
    switch (cls) {
    case Class::None:
        imageType = 1;
        hasAlpha = false;
        if (fix)
            for (std::size_t i = 0; i < count; ++i)
                pixels[i * 4 + 3] = 255;
        break;
    case Class::Straight:
        imageType = 6;
        hasAlpha = true;
        if (fix) {
            for (std::size_t i = 0; i < count; ++i) {
                std::uint8_t* p = pixels.data() + i * 4;
                const unsigned a = p[3];
                if (a == 0) {
                    p[0] = p[1] = p[2] = 0;
                } else if (a != 255) {
                    // Premultiplies with truncation: 200 at alpha 128 becomes 100.
                    for (int c = 0; c < 3; ++c)
                        p[c] = static_cast<std::uint8_t>(p[c] * a / 255);
                }
            }
        }
        break;
    case Class::Premultiplied:
        imageType = 7;
        hasAlpha = true;
        break;
    }
}

void GetGrayscaleWeights(std::int32_t formula, float& red, float& green, float& blue) {
    struct Weights {
        float r, g, b;
    };
    static constexpr Weights table[] = {
        {0.299f, 0.587f, 0.114f}, {0.213f, 0.715f, 0.072f}, {0.333f, 0.334f, 0.333f}, {0.8f, 0.1f, 0.1f},
        {0.1f, 0.8f, 0.1f},       {0.1f, 0.1f, 0.8f},       {0.45f, 0.45f, 0.1f},     {0.1f, 0.45f, 0.45f},
    };
    // The first entry also serves formulas outside -1 to 7.
    Weights w = table[0];
    if (formula == -1)
        w = {1.0f, 1.0f, 1.0f};
    else if (formula >= 0 && formula <= 7)
        w = table[formula];
    red = w.r;
    green = w.g;
    blue = w.b;
}

std::int64_t AlignedScanBytes(std::uint8_t bitsPerPixel, std::int64_t width) {
    // Rounds the bits up to a multiple of 32 before dividing: 5 pixels of 24 bits are 120 bits,
    // rounded to 128, so 16 bytes.
    return ((std::int64_t{bitsPerPixel} * width + 31) & ~std::int64_t{31}) / 8;
}

std::uint32_t SwapByteOrder(std::uint32_t value) {
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

// Returns 0 where the sum would leave the address range at either end, instead of wrapping round.
std::uintptr_t OffsetPointer(std::uintptr_t address, std::int64_t offset) {
    if (offset == 0)
        return address;
    if (offset > 0) {
        const auto o = static_cast<std::uint64_t>(offset);
        if (o > UINTPTR_MAX - address)
            return 0;
        return address + static_cast<std::uintptr_t>(o);
    }
    // Negating after the cast to unsigned gives the magnitude even of the smallest 64-bit value,
    // whose signed negation would overflow.
    const std::uint64_t o = 0 - static_cast<std::uint64_t>(offset);
    if (o > address)
        return 0;
    return address - static_cast<std::uintptr_t>(o);
}

} // namespace image::modParsers
