#pragma once
// Plain procedures shared by the readers, writers and drawing code of the image component.
// The module keeps no state: every procedure works only on its arguments.
#include "image/pixels/PixelRect.h"
#include "image/pixels/Region.h"
#include "image/system/Picture.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace image {
class c32bppDIB;
}

namespace image::modParsers {

// --- regions from transparency

// Region styles.
enum RegionStyle : std::int32_t {
    RegionBounds = 0,   // the bounding box of all pixels that are not fully transparent
    RegionRowSpans = 1, // per row, first to last pixel that is not fully transparent
    RegionExact = 2,    // per row, every run of pixels that are not fully transparent
};

// The region of an image's pixels whose alpha is not 0, in picture coordinates (Y = 0 at the top).
// An image whose Alpha is false gives its whole rectangle for every style. Nothing (no region)
// when there are no such pixels, the image has no pixels or the style is another value.
std::optional<Region> CreateShapedRegion(const c32bppDIB& image, std::int32_t style);
// The region of the rectangles list[first..last]; nothing when the range leaves the list.
std::optional<Region> RegionFromRects(const std::vector<PixelRect>& list, std::size_t first,
                                      std::size_t last);
// The same built in batches of at most 2000 rectangles, for lists a single call cannot take.
std::optional<Region> RegionFromRectsInBatches(const std::vector<PixelRect>& list, std::size_t last);

// --- picture objects

// A picture from length bytes at start of an array, through the system's picture loader
// (Picture.h). Nothing when the range leaves the array, is empty, or the loader cannot open it.
std::optional<Picture> PictureFromBytes(std::span<const std::uint8_t> bytes, std::int64_t start,
                                        std::int64_t length);
// A picture that takes over a surface as its pixels; nothing without a surface.
std::optional<Picture> PictureFromHandle(std::shared_ptr<PixelSurface> handle, PictureType type);

// --- stream parts

// The bytes a reader's LoadStream works on: length bytes from offset of the stream, or all from offset
// to the end when length is 0. Nothing when offset or length is negative or the part leaves the stream.
std::optional<std::span<const std::uint8_t>> StreamPart(std::span<const std::uint8_t> stream,
                                                        std::int64_t offset, std::int64_t length);

// --- files

// Opens a file: for reading (a regular file that exists, read only, opened without waiting, so a
// FIFO, a device or a folder fails at once), or for writing (created or emptied, read and write,
// keeping the permissions of a file already there). The wide choice has no meaning here:
// names are UTF-8 paths. A descriptor, or -1 on failure.
int OpenFileHandle(const std::filesystem::path& name, bool forReading, bool wide);
// Deletes a file (also a read-only one); true when it was deleted.
bool DeleteFileByName(const std::filesystem::path& name, bool wide);

// --- library probes

// True when the shared library loads by this name and exports the function; nothing is kept
// loaded. A bare name is looked up in the system's library folders only.
bool IsFunctionExported(const std::string& library, const std::string& function);

// What FindZlib found.
struct ZlibProbe {
    std::string libraryName = "libz.so"; // the name that was found; the last candidate when none
    int which = 0;                       // 2 = "libz.so.1", 1 = "libz.so", 0 = none
    bool isCdecl = false;                // the exports use the C calling convention (full mode only)
    bool compress2 = false;              // the found library also exports compress2
};

// Looks for a zlib exporting crc32: "libz.so.1" first (which 2), then "libz.so" (which 1), each by
// its bare name, never by a path. In check-only mode the calling convention is left as it was;
// otherwise it is set (this platform has one C calling convention, so it reads true). Frees the
// library again in every case. True when a library exporting crc32 was found.
bool FindZlib(ZlibProbe& probe, bool checkOnly);
// The same over other candidate names, tried in order, which counting down from their number.
bool FindZlibAmong(const std::vector<std::string>& candidates, ZlibProbe& probe, bool checkOnly);

// --- alpha analysis

// Classifies the alpha of a block of blue, green, red, alpha pixels (4 bytes each, in place):
//   no alpha (every pixel alpha 0, or every pixel 255): code 1, hasAlpha false; with fix every
//     alpha byte becomes 255;
//   straight alpha (colours not premultiplied): code 6, hasAlpha true; with fix the pixels are
//     premultiplied in place (alpha 0 → all four bytes 0; other alpha a: c × a ÷ 255);
//   premultiplied: code 7, hasAlpha true; nothing changes.
// An imageType of -1 passed in skips the scan and counts as no alpha.
void AnalyzeAlpha(std::span<std::uint8_t> pixels, bool fix, bool& hasAlpha, std::int32_t& imageType);

// --- grey scale

// Weights of a grey-scale formula (-1 none: 1, 1, 1; 0 to 7 the table; any other value as 0).
void GetGrayscaleWeights(std::int32_t formula, float& red, float& green, float& blue);

// --- small arithmetic

// Bytes per row padded to a multiple of 4: ((bits × width + 31) with the low 5 bits cleared) ÷ 8.
std::int64_t AlignedScanBytes(std::uint8_t bitsPerPixel, std::int64_t width);

// The four bytes of a 32-bit value in reverse order.
std::uint32_t SwapByteOrder(std::uint32_t value);

// address + offset, or 0 when the sum would leave the unsigned range of an address.
std::uintptr_t OffsetPointer(std::uintptr_t address, std::int64_t offset);

// Whether an array holds elements.
template <typename T> bool GetArrayDescriptor(const std::vector<T>& array) {
    return !array.empty();
}

} // namespace image::modParsers
