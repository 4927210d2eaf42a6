/*
 * Turns pixel alpha into shaped regions, classifies and repairs alpha, checks byte ranges, opens
 * and deletes files, probes shared libraries and does small pixel and address arithmetic. The
 * region code is a chain: CreateShapedRegion scans the rows into a list of rectangles,
 * RegionFromRects builds the region in one go, and RegionFromRectsInBatches is the fallback that
 * unites partial regions. The other procedures mostly stand alone, and failure comes back as an
 * empty result, false, -1 or 0 according to the return type.
 */
#include "image/core/modParsers.h"

#include "files/RegularFile.h"
#include "image/core/c32bppDIB.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <new>

namespace image::modParsers {

namespace {
constexpr std::size_t RegionBatch = 2000;
}

std::optional<Region> CreateShapedRegion(const c32bppDIB& image, std::int32_t style) {
    const std::int32_t w = image.Width(), h = image.Height();
    if (!image.Alpha())
        return Region::rectangle(0, 0, w, h);
    if (w < 1 || h < 1 || image.Handle() == nullptr || style < RegionBounds || style > RegionExact)
        return std::nullopt;
    const PixelSurface& s = *image.Handle();
    try {
        std::vector<PixelRect> list;
        // maxX = -1 doubles as the mark for no visible pixel found, since a real column is never
        // negative. The INT32_MAX minimums give way to the first visible pixel.
        std::int32_t minX = INT32_MAX, maxX = -1, minY = INT32_MAX, maxY = -1;
        // Memory rows from the last (the picture's top row) to the first.
        for (std::int32_t y = 0; y < h; ++y) {
            const std::uint8_t* row = s.row(y);
            if (style == RegionExact) {
                std::int32_t x = 0;
                // Each pass skips a transparent gap and then takes one run; right and bottom edges
                // are exclusive. Alphas 0, 9, 9, 0, 5 in row y give {1, y, 3, y + 1} and {4, y, 5,
                // y + 1}.
                while (x < w) {
                    while (x < w && row[std::int64_t{x} * 4 + 3] == 0)
                        ++x;
                    if (x == w)
                        break;
                    const std::int32_t start = x;
                    while (x < w && row[std::int64_t{x} * 4 + 3] != 0)
                        ++x;
                    list.push_back({start, y, x, y + 1});
                }
                continue;
            }
            std::int32_t xl = 0;
            while (xl < w && row[std::int64_t{xl} * 4 + 3] == 0)
                ++xl;
            if (xl == w)
                continue;
            std::int32_t xr = w - 1;
            while (xr > xl && row[std::int64_t{xr} * 4 + 3] == 0)
                --xr;
            if (style == RegionRowSpans) {
                list.push_back({xl, y, xr + 1, y + 1});
            } else {
                minX = std::min(minX, xl);
                maxX = std::max(maxX, xr);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
        if (style == RegionBounds) {
            if (maxX < 0)
                return std::nullopt;
            return Region::rectangle(minX, minY, maxX + 1, maxY + 1);
        }
        if (list.empty())
            return std::nullopt;
        std::optional<Region> region = RegionFromRects(list, 0, list.size() - 1);
        // A list that fits one batch would only repeat the call that just failed, so batches are
        // tried for longer lists alone.
        if (!region && list.size() > RegionBatch)
            region = RegionFromRectsInBatches(list, list.size() - 1);
        return region;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::optional<Region> RegionFromRects(const std::vector<PixelRect>& list, std::size_t first,
                                      std::size_t last) {
    if (first > last || last >= list.size())
        return std::nullopt;
    try {
        return Region::fromRects(
            std::vector<PixelRect>(list.begin() + static_cast<std::ptrdiff_t>(first),
                                   list.begin() + static_cast<std::ptrdiff_t>(last) + 1));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::optional<Region> RegionFromRectsInBatches(const std::vector<PixelRect>& list, std::size_t last) {
    if (last >= list.size())
        return std::nullopt;
    std::optional<Region> combined;
    for (std::size_t first = 0; first <= last; first += RegionBatch) {
        // With 4500 rectangles (last = 4499) the ranges are 0 to 1999, 2000 to 3999 and 4000 to
        // 4499. One failed batch ends the whole build, so the caller gets no partial shape.
        std::optional<Region> batch = RegionFromRects(list, first, std::min(last, first + RegionBatch - 1));
        if (!batch)
            return std::nullopt;
        if (!combined) {
            combined = std::move(batch);
            continue;
        }
        try {
            combined->unite(*batch);
        } catch (const std::bad_alloc&) {
            return std::nullopt;
        }
    }
    return combined;
}

// The length is measured against the bytes left after start, because start + length could
// overflow. Of 10 bytes with start 8, a length of 2 passes and 3 is refused.
std::optional<Picture> PictureFromBytes(std::span<const std::uint8_t> bytes, std::int64_t start,
                                        std::int64_t length) {
    // The range must lie inside the array.
    if (start < 0 || length < 1 || static_cast<std::uint64_t>(start) > bytes.size() ||
        static_cast<std::uint64_t>(length) > bytes.size() - static_cast<std::uint64_t>(start))
        return std::nullopt;
    return loadPicture(bytes.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(length)));
}

std::optional<Picture> PictureFromHandle(std::shared_ptr<PixelSurface> handle, PictureType type) {
    if (!handle)
        return std::nullopt;
    return Picture{type, std::move(handle)};
}

std::optional<std::span<const std::uint8_t>> StreamPart(std::span<const std::uint8_t> stream,
                                                        std::int64_t offset, std::int64_t length) {
    // An offset equal to the size passes: with length 0 it gives an empty part, not a failure.
    if (offset < 0 || length < 0 || static_cast<std::uint64_t>(offset) > stream.size())
        return std::nullopt;
    const std::uint64_t rest = stream.size() - static_cast<std::uint64_t>(offset);
    const std::uint64_t take = length == 0 ? rest : static_cast<std::uint64_t>(length);
    if (take > rest)
        return std::nullopt;
    return stream.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(take));
}

int OpenFileHandle(const std::filesystem::path& name, bool forReading, bool /*wide*/) {
    if (name.empty())
        return -1;
    if (forReading)
        return files::openForReading(name.c_str());
    // Only a file that open creates takes this mode, lowered by the umask; one that exists is
    // emptied in place and keeps its own bits. The mask 07777 drops the file type from st_mode.
    mode_t mode = 0666;
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0)
        mode = st.st_mode & 07777;
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    return fd < 0 ? -1 : fd;
}

bool DeleteFileByName(const std::filesystem::path& name, bool /*wide*/) {
    if (name.empty())
        return false;
    struct stat st {};
    // lstat looks at the name itself, so a symbolic link to a folder counts as a link and is
    // removed while the folder stays.
    if (::lstat(name.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    return ::unlink(name.c_str()) == 0;
}

bool IsFunctionExported(const std::string& library, const std::string& function) {
    if (library.empty() || function.empty())
        return false;
    void* handle = dlopen(library.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr)
        return false;
    // The answer is reduced to a bool before dlclose, because an address from dlsym may no longer
    // be used after it.
    const bool found = dlsym(handle, function.c_str()) != nullptr;
    dlclose(handle);
    return found;
}

bool FindZlib(ZlibProbe& probe, bool checkOnly) {
    return FindZlibAmong({"libz.so.1", "libz.so"}, probe, checkOnly);
}

bool FindZlibAmong(const std::vector<std::string>& candidates, ZlibProbe& probe, bool checkOnly) {
    // Counts down once per candidate, also for names skipped or not loaded, so it marks the
    // position in the list: of two candidates the first is 2 and the second 1.
    int which = static_cast<int>(candidates.size());
    for (const std::string& name : candidates) {
        // A bare name only: the library never comes from the program's or the working folder.
        if (name.find('/') == std::string::npos) {
            if (void* handle = dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL)) {
                const bool compress2 = dlsym(handle, "compress2") != nullptr;
                const bool crc32 = dlsym(handle, "crc32") != nullptr;
                dlclose(handle);
                // crc32 alone decides; a library without compress2 is still accepted, with the
                // lack noted in the probe.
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
        --which;
    }
    probe.which = 0;
    probe.compress2 = false;
    if (!candidates.empty())
        probe.libraryName = candidates.back();
    return false;
}

// Works in two steps: a scan picks the class, then the switch sets both outputs and, with fix,
// rewrites the pixels. When the scan is skipped, fix still makes every pixel opaque.
void AnalyzeAlpha(std::span<std::uint8_t> pixels, bool fix, bool& hasAlpha, std::int32_t& imageType) {
    enum class Class { None, Straight, Premultiplied };
    Class cls = Class::None;
    if (imageType != -1) {
        const std::size_t count = pixels.size() / 4;
        std::size_t transparent = 0, opaque = 0;
        bool colourUnderTransparency = false;
        bool straight = false;
        // One proof of straight alpha settles the class and ends the loop: a colour above its own
        // alpha, such as 200 at alpha 100, or a coloured transparent pixel followed by one that is
        // not transparent.
        for (std::size_t i = 0; i < count && !straight; ++i) {
            const std::uint8_t* p = pixels.data() + i * 4;
            const std::uint8_t a = p[3];
            if (a == 0) {
                ++transparent;
                if (!colourUnderTransparency && (p[0] | p[1] | p[2]) != 0)
                    colourUnderTransparency = true;
            } else if (a == 255) {
                if (colourUnderTransparency)
                    straight = true;
                else
                    ++opaque;
            } else if (colourUnderTransparency || p[0] > a || p[1] > a || p[2] > a) {
                straight = true;
            }
        }
        // The uniform cases come before colour under transparency, so a wholly transparent picture
        // is None even when it holds colours. Opaque pixels followed by a coloured transparent one
        // become Straight only here; transparent black mixed with opaque pixels is Premultiplied.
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
                    // Integer division rounds down: colour 200 at alpha 100 becomes 20000 / 255 =
                    // 78. The result never exceeds the alpha.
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
    // Each row adds up to 1 apart from float rounding, so white stays white and a grey is no
    // brighter than the brightest channel.
    static constexpr Weights table[] = {
        {0.299f, 0.587f, 0.114f}, {0.213f, 0.715f, 0.072f}, {0.333f, 0.334f, 0.333f}, {0.8f, 0.1f, 0.1f},
        {0.1f, 0.8f, 0.1f},       {0.1f, 0.1f, 0.8f},       {0.45f, 0.45f, 0.1f},     {0.1f, 0.45f, 0.45f},
    };
    Weights w = table[0];
    if (formula == -1)
        w = {1.0f, 1.0f, 1.0f};
    else if (formula >= 0 && formula <= 7)
        w = table[formula];
    red = w.r;
    green = w.g;
    blue = w.b;
}

// 5 pixels of 24 bits are 120 bits; 151 with the low five bits cleared is 128, which makes 16
// bytes.
std::int64_t AlignedScanBytes(std::uint8_t bitsPerPixel, std::int64_t width) {
    return ((std::int64_t{bitsPerPixel} * width + 31) & ~std::int64_t{31}) / 8;
}

std::uint32_t SwapByteOrder(std::uint32_t value) {
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

std::uintptr_t OffsetPointer(std::uintptr_t address, std::int64_t offset) {
    if (offset == 0)
        return address;
    if (offset > 0) {
        const auto o = static_cast<std::uint64_t>(offset);
        if (o > UINTPTR_MAX - address)
            return 0;
        return address + static_cast<std::uintptr_t>(o);
    }
    // Negated as an unsigned value, since the lowest 64-bit number has no positive signed
    // counterpart. Address 16 with offset -20 gives 0, and so does offset -16, there as the exact
    // result.
    const std::uint64_t o = 0 - static_cast<std::uint64_t>(offset);
    if (o > address)
        return 0;
    return address - static_cast<std::uintptr_t>(o);
}

} // namespace image::modParsers
