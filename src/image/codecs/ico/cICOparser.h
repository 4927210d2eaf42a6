#pragma once
// Reads Windows icon (ICO) and cursor (CUR) files held in a range of bytes into a c32bppDIB: checks
// the directory, classifies every entry (a PNG stream, or a bitmap without file header followed by
// its AND mask), picks the entry closest to a wanted size and depth, and decodes it — PNG entries
// through the PNG reader, bitmap entries of 1, 4, 8, 16, 24 and 32 bits through the component's own
// bitmap decoding. It also turns an icon picture object of the system's picture loader into an image.
//
// Outside data are never trusted: every entry's offset and size are checked against the data (sums
// in 64 bits), the header size is one bounded value, colour table, colour bits and mask must lie
// inside their entry, palette indices past the table read black, and an entry that cannot be read
// is never chosen.
//
// Image types set: 3 icon / 5 cursor for bitmap entries drawn with their AND mask, 8 / 12 for 32-bit
// entries with their own alpha, 11 for PNG entries.
#include "image/system/Picture.h"

#include <cstdint>
#include <span>
#include <vector>

namespace image {

class c32bppDIB;

class cICOparser {
  public:
    // Reads the icon data: `streamLength` bytes at `streamOffset` of `inStream` (0: up to the end);
    // every offset of the format counts from there, and the caller's bytes are only read.
    //
    // False, with cHost untouched, when the data are no icon or cursor file: shorter than 6 bytes,
    // reserved not 0, type not 1 (icon) or 2 (cursor), no entries, a directory or an entry's data
    // outside the data, or a bitmap entry without any bit count.
    //
    // Without cHost only the directory is read and checked, so that IconCount and the entry
    // properties describe the file. Otherwise the entry closest to desiredWidth × desiredHeight
    // (below 1: 32) and icoBitDepth is decoded into cHost and the answer is true; whether a
    // picture resulted is told by cHost (no usable entry, or an entry that fails to decode, leaves
    // it without an image). The token is handed to the PNG reader.
    bool LoadStream(std::span<const std::uint8_t> inStream, std::int32_t desiredWidth,
                    std::int32_t desiredHeight, c32bppDIB* cHost, std::int64_t streamOffset = 0,
                    std::int64_t streamLength = 0, std::int32_t icoBitDepth = 32,
                    std::int32_t GlobalToken = 0);

    // An icon picture object of the system's picture loader into cHost (whose image is replaced).
    // One that keeps its icon or cursor file shows the file's first entry, decoded from the file as
    // LoadStream decodes an entry (the same pixels and image type). Otherwise its pixels count: an
    // icon with alpha of its own (some alpha byte not 0) is a 32-bit entry: alpha analysed and
    // premultiplied, ImageType 8 (a cursor 12), Alpha true. One drawn by its AND mask (the loader
    // folds the mask into the alpha), a 24-bit one and one whose alpha is 0 everywhere (a mask over
    // every pixel) is a 1-bit entry: masked pixels 0, 0, 0, 0, the others opaque, ImageType 3 (a
    // cursor 5), Alpha true exactly when some pixel is masked. False, with cHost untouched, for a
    // picture that is not an icon or has no pixels. Afterwards the reader describes one entry of
    // the picture's size.
    bool ConvertstdPicTo32bpp(const Picture& icon, c32bppDIB& cHost);

    // --- the file just read; Index counts from 1, and an index outside gives 0 or false
    std::int32_t IconCount() const { return static_cast<std::int32_t>(entries_.size()); }
    // Entry size in pixels: the directory's bytes (0 read as 256) for bitmap entries; for PNG
    // entries the stream's header where it lies within 1 to 256, else the directory's byte.
    std::int32_t Width(std::int32_t Index) const;
    std::int32_t Height(std::int32_t Index) const;
    bool IsIconPNG(std::int32_t Index) const;
    // The entry's depth in bits (1, 2, 4, 8, 16, 24 or 32); 0 when none could be found.
    std::int32_t bitDepth(std::int32_t Index) const;
    // Colour-table entries that the entry's size leaves room for (0 above 8 bits).
    std::int32_t ColorCount(std::int32_t Index) const;
    // Offset of the colour bits in the icon data.
    std::int64_t ColorByteOffset(std::int32_t Index) const;
    // Whether the entry can be decoded (it is offered to the choice of entries).
    bool isUsable(std::int32_t Index) const;
    // 1 icon, 2 cursor, as the directory says; after ConvertstdPicTo32bpp 1 icon, 0 cursor.
    std::int32_t type() const { return type_; }
    // The length of the icon data the last LoadStream read.
    std::int64_t dataLength() const { return dataLength_; }

    // The entry closest to the wanted size and depth among the usable ones, 0 for none. A first pass
    // scores (W − w) + (H − h), each difference doubled when the entry is smaller, plus |d − depth|
    // (-10000 for an entry deeper than 32 bits): a score of 0 wins at once, else the smallest score
    // above 0 and below 10000 in directory order. Without one, a second pass from the last entry to
    // the first scores |first score| + |32 − depth| and takes the smallest, entry 1 when none is
    // below 10000.
    std::int32_t SelectBestEntry(std::int32_t w, std::int32_t h, std::int32_t d) const;

  private:
    struct Entry {
        std::int32_t width = 0, height = 0; // pixels
        std::int32_t depth = 0;
        std::int32_t directoryDepth = 0; // the directory's bit-count field
        std::uint64_t offset = 0, size = 0;
        bool png = false;
        bool usable = false;
        // Bitmap entries: header size, colour table entries, colour bits and mask, from the data start.
        std::uint32_t headerSize = 0;
        std::int32_t colourCount = 0;
        std::uint64_t colourOffset = 0, maskOffset = 0;
        bool hasMask = false;
    };

    const Entry* entry(std::int32_t Index) const;
    bool classifyBitmap(std::span<const std::uint8_t> data, Entry& e, unsigned headerBitCount) const;
    bool readPNGEntry(std::span<const std::uint8_t> data, Entry& e) const;
    bool decodeEntry(std::span<const std::uint8_t> data, const Entry& e, c32bppDIB& cHost,
                     std::int32_t GlobalToken) const;
    bool readFirstEntry(std::span<const std::uint8_t> file, c32bppDIB& cHost);
    bool decodeBitmap(std::span<const std::uint8_t> data, const Entry& e, c32bppDIB& cHost) const;
    void applyMask(std::span<const std::uint8_t> mask, std::int32_t width, std::int32_t height,
                   c32bppDIB& cHost) const;

    std::vector<Entry> entries_;
    std::int32_t type_ = 0;
    std::int64_t dataLength_ = 0;
};

} // namespace image
