#include "image/codecs/ico/cICOparser.h"

#include "image/codecs/bmp/DIBDecoder.h"
#include "image/codecs/png/cPNGparser.h"
#include "image/core/c32bppDIB.h"
#include "image/core/modParsers.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace image {

namespace {

constexpr uint64_t DirectoryHeader = 6, DirectoryEntry = 16;
constexpr int32_t TypeIcon = 1, TypeCursor = 2;
// The 16-bit value at byte 14 of a PNG stream: "DR" of the chunk type "IHDR" at bytes 12 to 15.
constexpr unsigned PngMarker = 21060;
constexpr uint8_t PngSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

unsigned le16(const uint8_t* p) {
    return p[0] | (unsigned(p[1]) << 8);
}
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

bool isBitmapDepth(int32_t d) {
    return d == 1 || d == 4 || d == 8 || d == 16 || d == 24 || d == 32;
}

} // namespace

const cICOparser::Entry* cICOparser::entry(int32_t Index) const {
    if (Index < 1 || Index > IconCount())
        return nullptr;
    return &entries_[size_t(Index - 1)];
}

int32_t cICOparser::Width(int32_t Index) const {
    const Entry* e = entry(Index);
    return e ? e->width : 0;
}
int32_t cICOparser::Height(int32_t Index) const {
    const Entry* e = entry(Index);
    return e ? e->height : 0;
}
bool cICOparser::IsIconPNG(int32_t Index) const {
    const Entry* e = entry(Index);
    return e && e->png;
}
int32_t cICOparser::bitDepth(int32_t Index) const {
    const Entry* e = entry(Index);
    return e ? e->depth : 0;
}
int32_t cICOparser::ColorCount(int32_t Index) const {
    const Entry* e = entry(Index);
    return e ? e->colourCount : 0;
}
int64_t cICOparser::ColorByteOffset(int32_t Index) const {
    const Entry* e = entry(Index);
    return e && !e->png ? int64_t(e->offset + e->colourOffset) : 0;
}
bool cICOparser::isUsable(int32_t Index) const {
    const Entry* e = entry(Index);
    return e && e->usable;
}

// The directory (6 bytes: reserved 0, type 1 icon or 2 cursor, signed 16-bit count of at least 1),
// then 16 bytes per entry: width and height bytes (0 = 256), colour count, reserved, planes or hot
// spot X, bit count or hot spot Y, bytes in resource and image offset (32-bit each). The data must
// hold the directory and every entry's data; the sum of the entries' sizes must fit beside the
// directory as well.
bool cICOparser::LoadStream(std::span<const uint8_t> inStream, int32_t desiredWidth, int32_t desiredHeight,
                            c32bppDIB* cHost, int64_t streamOffset, int64_t streamLength, int32_t icoBitDepth,
                            int32_t GlobalToken) {
    entries_.clear();
    type_ = 0;
    dataLength_ = 0;
    const auto part = modParsers::StreamPart(inStream, streamOffset, streamLength);
    if (!part)
        return false;
    const std::span<const uint8_t> s = *part;
    dataLength_ = int64_t(s.size());
    if (s.size() < DirectoryHeader)
        return false;
    const unsigned reserved = le16(s.data()), type = le16(s.data() + 2);
    const int count = static_cast<int16_t>(le16(s.data() + 4));
    if (reserved != 0 || (type != TypeIcon && type != TypeCursor) || count < 1)
        return false;
    const uint64_t directoryEnd = DirectoryHeader + DirectoryEntry * uint64_t(count);
    if (s.size() < directoryEnd)
        return false;
    uint64_t total = directoryEnd;
    std::vector<Entry> entries(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const uint8_t* d = s.data() + DirectoryHeader + DirectoryEntry * uint64_t(i);
        Entry& e = entries[size_t(i)];
        e.width = d[0] ? d[0] : 256;
        e.height = d[1] ? d[1] : 256;
        e.directoryDepth = int32_t(le16(d + 6));
        e.size = le32(d + 8);
        e.offset = le32(d + 12);
        total += e.size;
        if (e.offset > s.size() || e.size > s.size() - e.offset)
            return false;
    }
    if (total > s.size())
        return false;

    type_ = int32_t(type);
    for (Entry& e : entries) {
        const auto data = s.subspan(size_t(e.offset), size_t(e.size));
        if (data.size() < 16) {
            e.depth = type == TypeIcon ? e.directoryDepth : 0; // too short to say what it is
            continue;
        }
        const unsigned marker = le16(data.data() + 14);
        if (marker == PngMarker) {
            readPNGEntry(data, e);
        } else if (marker != 0) {
            classifyBitmap(data, e, marker);
        } else if (type == TypeIcon && e.directoryDepth != 0) {
            classifyBitmap(data, e, unsigned(e.directoryDepth));
        } else {
            type_ = 0;
            return false; // a bitmap entry that gives no bit count anywhere
        }
    }
    entries_ = std::move(entries);
    if (!cHost)
        return true;

    const int32_t index = SelectBestEntry(desiredWidth < 1 ? 32 : desiredWidth,
                                          desiredHeight < 1 ? 32 : desiredHeight, icoBitDepth);
    if (index == 0)
        return true;
    return decodeEntry(s, entries_[size_t(index - 1)], *cHost, GlobalToken);
}

// The entry into cHost: true unless the PNG reader refuses a PNG entry; an entry that cannot be
// decoded leaves cHost without an image.
bool cICOparser::decodeEntry(std::span<const uint8_t> data, const Entry& e, c32bppDIB& cHost,
                             int32_t GlobalToken) const {
    cHost.DestroyDIB();
    if (e.png) {
        cPNGparser png;
        const bool taken = png.LoadStream(data, cHost, int64_t(e.offset), int64_t(e.size), GlobalToken);
        if (cHost.hasImage())
            cHost.SetImageType(FormatPngIcon);
        return taken;
    }
    if (!decodeBitmap(data.subspan(size_t(e.offset), size_t(e.size)), e, cHost))
        cHost.DestroyDIB();
    return true;
}

// A bitmap entry: an information header of at least 40 bytes (its size the 32-bit value at the
// entry's start, inside the entry), the bit-field masks of BI_BITFIELDS pixels, a colour table of
// 2^depth entries of 4 bytes below 16 bits, the colour bits (rows bottom-up, padded to 4 bytes)
// and the AND mask (1 bit per pixel, most significant bit first, padded likewise) at the entry's
// end. The picture is W × H as the directory says; the header's height covers picture and mask.
// Usable only with one of the bitmap depths, a depth and compression the bitmap decoding reads,
// and colour bits and mask inside the entry (a 32-bit entry may lack its mask).
bool cICOparser::classifyBitmap(std::span<const uint8_t> data, Entry& e, unsigned headerBitCount) const {
    e.depth = int32_t(headerBitCount);
    e.usable = false;
    DIBDecoder::InfoHeader h;
    if (!DIBDecoder::readInfoHeader(data, h) || h.headerSize < 40)
        return false;
    e.headerSize = h.headerSize;
    h.bitCount = headerBitCount;
    h.width = e.width;
    h.height = e.height;
    const uint64_t colourBits = DIBDecoder::rowBytes(h, e.width) * uint64_t(e.height);
    h.bitCount = 1;
    const uint64_t maskBits = DIBDecoder::rowBytes(h, e.width) * uint64_t(e.height);
    h.bitCount = headerBitCount;
    const int64_t spare = int64_t(e.size) - int64_t(colourBits) - int64_t(maskBits) - int64_t(h.headerSize);
    e.colourCount = e.depth > 8 || spare < 0 ? 0 : int32_t(spare / 4);

    if (!isBitmapDepth(e.depth) || !DIBDecoder::isSupported(h))
        return false;
    uint64_t colourOffset = h.headerSize;
    if ((h.compression == DIBDecoder::BI_BITFIELDS || h.compression == DIBDecoder::BI_ALPHABITFIELDS) &&
        h.headerSize < 52)
        colourOffset += h.compression == DIBDecoder::BI_ALPHABITFIELDS ? 16 : 12;
    if (e.depth < 16)
        colourOffset += 4u << e.depth;
    e.colourOffset = colourOffset;
    if (colourOffset > e.size)
        return false;
    e.hasMask = maskBits <= e.size - colourOffset;
    e.maskOffset = e.hasMask ? e.size - maskBits : e.size;
    const bool rle = h.compression == DIBDecoder::BI_RLE8 || h.compression == DIBDecoder::BI_RLE4;
    if (rle) {
        e.usable = e.hasMask;
    } else if (e.depth == 32 && !(colourBits <= e.size - colourOffset - (e.hasMask ? maskBits : 0))) {
        // Without room for both, a 32-bit entry's colour bits alone count.
        e.hasMask = false;
        e.maskOffset = e.size;
        e.usable = colourBits <= e.size - colourOffset;
    } else {
        e.usable = e.hasMask && colourBits <= e.maskOffset - colourOffset;
    }
    return e.usable;
}

// A PNG entry: the PNG signature and the chunk type "IHDR" at bytes 12 to 15. A width or height
// within the directory's reach (1 to 256) is IHDR's; a larger one stays the directory's byte (0 read
// as 256), and the entry's size is told as the directory tells it. Its depth is the directory's bit
// count for an icon file that gives one and a size within that reach, otherwise IHDR's: 32 for
// 16-bit samples or an alpha channel, 24 for RGB, the sample depth for grey and palette pictures. An
// entry that fails the check keeps the directory's depth and is never chosen.
bool cICOparser::readPNGEntry(std::span<const uint8_t> data, Entry& e) const {
    e.png = true;
    e.usable = false;
    e.depth = type_ == TypeCursor ? 0 : e.directoryDepth;
    if (data.size() < 26 || std::memcmp(data.data(), PngSignature, 8) != 0 ||
        std::memcmp(data.data() + 12, "IHDR", 4) != 0)
        return false;
    const uint32_t w = be32(data.data() + 16), h = be32(data.data() + 20);
    if (w < 1 || h < 1 || w > 0x7fffffffu || h > 0x7fffffffu)
        return false;
    if (w <= 256)
        e.width = int32_t(w);
    if (h <= 256)
        e.height = int32_t(h);
    const unsigned sampleDepth = data[24], colourType = data[25];
    if (e.depth == 0 || w > 256 || h > 256) {
        if (sampleDepth == 16 || colourType == 4 || colourType == 6)
            e.depth = 32;
        else if (colourType == 2)
            e.depth = 24;
        else
            e.depth = int32_t(sampleDepth);
    }
    e.usable = e.depth > 0;
    return e.usable;
}

int32_t cICOparser::SelectBestEntry(int32_t w, int32_t h, int32_t d) const {
    const int32_t n = IconCount();
    if (n < 2)
        return n == 1 && entries_[0].usable ? 1 : 0;
    std::vector<int64_t> firstScores(size_t(n), 0);
    int32_t candidate = 0;
    int64_t candidateScore = 10000;
    for (int32_t i = 0; i < n; ++i) {
        const Entry& e = entries_[size_t(i)];
        if (!e.usable)
            continue;
        int64_t across = int64_t(e.width) - w, down = int64_t(e.height) - h;
        if (e.width < w)
            across *= 2;
        if (e.height < h)
            down *= 2;
        int64_t score = across + down + std::llabs(int64_t(d) - e.depth);
        if (e.depth > 32)
            score = -10000;
        firstScores[size_t(i)] = score;
        if (score == 0)
            return i + 1;
        if (score > 0 && score < candidateScore) {
            candidate = i + 1;
            candidateScore = score;
        }
    }
    if (candidate)
        return candidate;
    int64_t bestScore = 10000;
    int32_t firstUsable = 0;
    for (int32_t i = n - 1; i >= 0; --i) {
        const Entry& e = entries_[size_t(i)];
        if (!e.usable)
            continue;
        firstUsable = i + 1;
        const int64_t score = std::llabs(firstScores[size_t(i)]) + std::llabs(32 - int64_t(e.depth));
        if (score < bestScore) {
            candidate = i + 1;
            bestScore = score;
        }
    }
    return candidate ? candidate : firstUsable;
}

// The chosen bitmap entry into cHost: the colours through the bitmap decoding at the directory's
// size, then the transparency. A 32-bit entry takes it from its own alpha bytes (premultiplied
// here); one whose alpha is 0 everywhere, like every other depth, from its AND mask.
bool cICOparser::decodeBitmap(std::span<const uint8_t> data, const Entry& e, c32bppDIB& cHost) const {
    DIBDecoder::InfoHeader h;
    if (!DIBDecoder::readInfoHeader(data, h))
        return false;
    h.bitCount = unsigned(e.depth);
    h.width = e.width;
    h.height = e.height;
    DIBDecoder::Colours colours;
    if (!DIBDecoder::readColours(data.first(size_t(e.colourOffset)), h, e.depth <= 8 ? 1u << e.depth : 0,
                                 colours))
        return false;
    if (!cHost.InitializeDIB(e.width, e.height))
        return false;
    const auto bits = data.subspan(size_t(e.colourOffset), size_t(e.maskOffset - e.colourOffset));
    if (!DIBDecoder::decodeBits(h, colours, bits, e.width, e.height, false, cHost))
        return false;
    const bool cursor = type_ == TypeCursor;
    const auto mask = data.subspan(size_t(e.maskOffset));

    if (e.depth == 32) {
        uint8_t* px = cHost.BitsPointer();
        const uint64_t pixels = uint64_t(e.width) * uint64_t(e.height);
        bool anyAlpha = false;
        for (uint64_t i = 0; i < pixels && !anyAlpha; ++i)
            anyAlpha = bits[i * 4 + 3] != 0;
        if (anyAlpha) {
            for (uint64_t i = 0; i < pixels; ++i, px += 4) {
                const unsigned a = bits[i * 4 + 3];
                if (a == 0) {
                    std::memset(px, 0, 4);
                } else if (a != 255) {
                    px[0] = uint8_t(px[0] * a / 255);
                    px[1] = uint8_t(px[1] * a / 255);
                    px[2] = uint8_t(px[2] * a / 255);
                    px[3] = uint8_t(a);
                }
            }
            cHost.SetAlpha(true);
            cHost.SetImageType(cursor ? FormatCursorAlpha : FormatIconAlpha);
            return true;
        }
        if (!e.hasMask) {
            cHost.SetAlpha(false); // no alpha and no mask: an opaque picture
            cHost.SetImageType(cursor ? FormatCursor : FormatIcon);
            return true;
        }
    }
    applyMask(mask, e.width, e.height, cHost);
    cHost.SetImageType(cursor ? FormatCursor : FormatIcon);
    return true;
}

// A set bit of the AND mask makes its pixel 0, 0, 0, 0; a clear one makes it opaque. Alpha is true
// exactly when some bit was set.
void cICOparser::applyMask(std::span<const uint8_t> mask, int32_t width, int32_t height,
                           c32bppDIB& cHost) const {
    const int64_t rowBytes = modParsers::AlignedScanBytes(1, width);
    bool transparent = false;
    uint8_t* px = cHost.BitsPointer();
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = mask.data() + int64_t(y) * rowBytes;
        for (int32_t x = 0; x < width; ++x, px += 4) {
            if ((row[x >> 3] >> (7 - (x & 7))) & 1) {
                std::memset(px, 0, 4);
                transparent = true;
            } else {
                px[3] = 255;
            }
        }
    }
    cHost.SetAlpha(transparent);
}

bool cICOparser::ConvertstdPicTo32bpp(const Picture& icon, c32bppDIB& cHost) {
    const PixelSurface* src = icon.pixels.get();
    if (icon.type != PictureType::Icon || !src || (src->bitsPerPixel() != 32 && src->bitsPerPixel() != 24))
        return false;
    if (icon.iconFile && readFirstEntry(*icon.iconFile, cHost))
        return true;
    if (!cHost.InitializeDIB(src->width(), src->height()))
        return false;
    const int32_t w = src->width(), h = src->height();
    bool anyAlpha = false;
    for (int32_t i = 0; i < h; ++i) {
        const uint8_t* in = src->memoryRow(i);
        uint8_t* out = cHost.BitsPointer() + int64_t(i) * cHost.scanWidth();
        if (src->bitsPerPixel() == 32) {
            std::memcpy(out, in, size_t(w) * 4);
            for (int32_t x = 0; x < w && !anyAlpha; ++x)
                anyAlpha = in[x * 4 + 3] != 0;
        } else {
            for (int32_t x = 0; x < w; ++x, in += 3, out += 4) {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
                out[3] = 255;
            }
        }
    }
    Entry e;
    e.width = w;
    e.height = h;
    e.usable = true;
    if (anyAlpha && !icon.drawnByMask) {
        e.depth = 32;
        bool hasAlpha = false;
        int32_t code = FormatMemory;
        modParsers::AnalyzeAlpha(std::span<uint8_t>(cHost.BitsPointer(), cHost.pixelByteCount()), true,
                                 hasAlpha, code);
        cHost.SetAlpha(true);
        cHost.SetImageType(icon.cursor ? FormatCursorAlpha : FormatIconAlpha);
    } else {
        // Drawn by the mask (alpha 0 everywhere counts as a mask over every pixel): a masked pixel
        // becomes 0, 0, 0, 0, every other one opaque; transparency only where the mask is set.
        e.depth = 1;
        bool transparent = false;
        uint8_t* px = cHost.BitsPointer();
        for (uint64_t i = 0, n = uint64_t(w) * uint64_t(h); i < n; ++i, px += 4) {
            if (px[3] == 0) {
                std::memset(px, 0, 4);
                transparent = true;
            } else {
                px[3] = 255;
            }
        }
        cHost.SetAlpha(transparent);
        cHost.SetImageType(icon.cursor ? FormatCursor : FormatIcon);
    }
    entries_.assign(1, e);
    type_ = icon.cursor ? 0 : TypeIcon;
    dataLength_ = 0;
    return true;
}

// The picture's first entry from its file, decoded as LoadStream decodes a chosen entry. Afterwards
// the reader describes that entry alone; false, having described nothing, when the file gives no
// picture there.
bool cICOparser::readFirstEntry(std::span<const uint8_t> file, c32bppDIB& cHost) {
    if (LoadStream(file, 0, 0, nullptr) && isUsable(1)) {
        decodeEntry(file, entries_[0], cHost, cHost.gdiToken());
        if (cHost.hasImage()) {
            entries_.resize(1);
            type_ = type_ == TypeIcon ? TypeIcon : 0;
            dataLength_ = 0;
            return true;
        }
    }
    entries_.clear();
    type_ = 0;
    dataLength_ = 0;
    return false;
}

} // namespace image
