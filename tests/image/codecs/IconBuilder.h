#pragma once
// A small builder of icon and cursor files: bitmap entries of every depth from known pixels and an
// AND mask, PNG entries, and a directory whose every field a test may set.
#include <cstdint>
#include <random>
#include <vector>

namespace image::test {

inline void le16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
inline void le32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
inline void setLe32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

// A bitmap entry's picture: top row first. Palette depths hold indexes, 16 bits the raw 5-5-5
// value, 24 and 32 bits 0xAARRGGBB (alpha used only at 32 bits). mask: 1 = transparent.
struct IconBitmap {
    int width = 0, height = 0, depth = 32;
    std::vector<uint32_t> palette; // 0x00RRGGBB, 2^depth entries for palette depths
    std::vector<uint32_t> pixels;
    std::vector<uint8_t> mask;
    bool withMask = true;
};

inline int alignedRow(int bits, int width) {
    return ((bits * width + 31) & ~31) / 8;
}

// The entry's data: a 40-byte header (height doubled), the colour table, the colour bits and the mask.
inline std::vector<uint8_t> bitmapEntryData(const IconBitmap& b, int headerBitCount = -1) {
    std::vector<uint8_t> d;
    le32(d, 40);
    le32(d, static_cast<uint32_t>(b.width));
    le32(d, static_cast<uint32_t>(b.height * 2));
    le16(d, 1);
    le16(d, static_cast<uint32_t>(headerBitCount < 0 ? b.depth : headerBitCount));
    for (int i = 0; i < 6; ++i)
        le32(d, 0);
    if (b.depth <= 8)
        for (int i = 0; i < (1 << b.depth); ++i)
            le32(d, i < int(b.palette.size()) ? b.palette[size_t(i)] : 0);
    const int row = alignedRow(b.depth, b.width);
    for (int y = b.height - 1; y >= 0; --y) {
        std::vector<uint8_t> r(size_t(row), 0);
        for (int x = 0; x < b.width; ++x) {
            const uint32_t p = b.pixels[size_t(y) * b.width + x];
            if (b.depth <= 8) {
                const int bit = x * b.depth;
                r[size_t(bit / 8)] |= static_cast<uint8_t>(p << (8 - b.depth - bit % 8));
            } else if (b.depth == 16) {
                r[size_t(2 * x)] = static_cast<uint8_t>(p);
                r[size_t(2 * x + 1)] = static_cast<uint8_t>(p >> 8);
            } else {
                for (int c = 0; c < b.depth / 8; ++c)
                    r[size_t(b.depth / 8 * x + c)] = static_cast<uint8_t>(p >> (8 * c));
            }
        }
        d.insert(d.end(), r.begin(), r.end());
    }
    if (b.withMask) {
        const int mrow = alignedRow(1, b.width);
        for (int y = b.height - 1; y >= 0; --y) {
            std::vector<uint8_t> r(size_t(mrow), 0);
            for (int x = 0; x < b.width; ++x)
                if (!b.mask.empty() && b.mask[size_t(y) * b.width + x])
                    r[size_t(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
            d.insert(d.end(), r.begin(), r.end());
        }
    }
    return d;
}

// Random pixels (and, for palette depths, a random palette) and a random mask.
inline IconBitmap randomBitmap(int w, int h, int depth, uint32_t seed, bool withMaskBits = true) {
    std::mt19937 rng(seed);
    IconBitmap b;
    b.width = w;
    b.height = h;
    b.depth = depth;
    if (depth <= 8)
        for (int i = 0; i < (1 << depth); ++i)
            b.palette.push_back(rng() & 0xffffff);
    for (int i = 0; i < w * h; ++i) {
        uint32_t v = rng();
        if (depth <= 8)
            v %= 1u << depth;
        else if (depth == 16)
            v &= 0x7fff;
        else if (depth == 24)
            v &= 0xffffff;
        else {
            const uint32_t a = (v >> 24) % 4 == 0 ? 0 : (v >> 24) % 4 == 1 ? 255 : v >> 24;
            v = (v & 0xffffff) | (a << 24);
        }
        b.pixels.push_back(v);
        b.mask.push_back(withMaskBits && rng() % 4 == 0 ? 1 : 0);
    }
    return b;
}

// One directory entry and its data.
struct IconEntry {
    int widthByte = 0, heightByte = 0; // 0 = 256
    int colourCount = 0;
    int planes = 1;
    int bitCount = 0;
    std::vector<uint8_t> data;
    // When set, the directory's size and offset fields take these values instead of the true ones.
    int64_t sizeField = -1, offsetField = -1;
};

inline IconEntry bitmapEntry(const IconBitmap& b) {
    return {b.width & 0xff, b.height & 0xff,   b.depth <= 8 ? (1 << b.depth) & 0xff : 0, 1,
            b.depth,        bitmapEntryData(b)};
}

// type 1 icon, 2 cursor; the data follow the directory in entry order.
inline std::vector<uint8_t> buildIcon(const std::vector<IconEntry>& entries, int type = 1, int reserved = 0,
                                      int count = -1) {
    std::vector<uint8_t> f;
    le16(f, static_cast<uint32_t>(reserved));
    le16(f, static_cast<uint32_t>(type));
    le16(f, static_cast<uint32_t>(count < 0 ? int(entries.size()) : count));
    uint32_t offset = static_cast<uint32_t>(6 + 16 * entries.size());
    for (const IconEntry& e : entries) {
        f.push_back(static_cast<uint8_t>(e.widthByte));
        f.push_back(static_cast<uint8_t>(e.heightByte));
        f.push_back(static_cast<uint8_t>(e.colourCount));
        f.push_back(0);
        le16(f, static_cast<uint32_t>(e.planes));
        le16(f, static_cast<uint32_t>(e.bitCount));
        le32(f, e.sizeField >= 0 ? uint32_t(e.sizeField) : uint32_t(e.data.size()));
        le32(f, e.offsetField >= 0 ? uint32_t(e.offsetField) : offset);
        offset += static_cast<uint32_t>(e.data.size());
    }
    for (const IconEntry& e : entries)
        f.insert(f.end(), e.data.begin(), e.data.end());
    return f;
}

// The picture a bitmap entry shows, as premultiplied RGBA top row first: colours from the palette or
// the bits, transparency from 32-bit alpha (when some alpha is not 0) or from the mask.
inline std::vector<uint8_t> expectedRgba(const IconBitmap& b) {
    bool ownAlpha = false;
    if (b.depth == 32)
        for (uint32_t p : b.pixels)
            ownAlpha = ownAlpha || (p >> 24) != 0;
    std::vector<uint8_t> out;
    for (int i = 0; i < b.width * b.height; ++i) {
        const uint32_t p = b.pixels[size_t(i)];
        uint32_t rgb;
        if (b.depth <= 8)
            rgb = b.palette[p];
        else if (b.depth == 16) {
            auto five = [](uint32_t v) { return (v << 3) | (v >> 2); };
            rgb = (five((p >> 10) & 31) << 16) | (five((p >> 5) & 31) << 8) | five(p & 31);
        } else
            rgb = p & 0xffffff;
        unsigned a = 255;
        if (ownAlpha)
            a = p >> 24;
        else if (b.withMask && !b.mask.empty() && b.mask[size_t(i)])
            a = 0;
        out.push_back(static_cast<uint8_t>(((rgb >> 16) & 255) * a / 255));
        out.push_back(static_cast<uint8_t>(((rgb >> 8) & 255) * a / 255));
        out.push_back(static_cast<uint8_t>((rgb & 255) * a / 255));
        out.push_back(static_cast<uint8_t>(a));
    }
    return out;
}

} // namespace image::test
