/*
 * Turns known samples into PNG bytes and reads pictures back in one common form, so that two
 * decoders can be compared pixel by pixel. buildPng takes Samples through imageData, which packs
 * and filters the rows of each pass, then compresses the result and wraps it in chunks.
 * libpngDecode yields straight RGBA while fromDib yields premultiplied RGBA, so libpng's result
 * has to go through premultiply before firstDifference sees both. The random parts draw from
 * seeded generators, so equal arguments give equal bytes.
 */
#pragma once
// Test fixtures for the PNG codecs: a PNG byte builder (every colour type, depth, interlacing and filter
// type, with zlib for compression and CRCs), libpng as the independent decoder, and premultiplied
// comparisons with a c32bppDIB.
#include "DeflateStreams.h"
#include "image/core/c32bppDIB.h"

#include <cstring>
#include <png.h>
#include <random>
#include <string>
#include <vector>

namespace image::test {

// Appends the most significant byte first, as PNG stores its integers: 13 becomes 0, 0, 0, 13.
inline void be32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 3; i >= 0; --i)
        v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// One chunk with its true CRC (or `crc` when given).
inline void pngChunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data,
                     const uint32_t* crc = nullptr) {
    // The length counts the data alone, so a chunk takes 12 bytes more than its data and an empty
    // IEND is exactly 12 bytes.
    be32(png, static_cast<uint32_t>(data.size()));
    // The CRC covers the type and the data but not the length, hence the joined buffer. `type`
    // must have at least four characters.
    std::vector<uint8_t> td(type, type + 4);
    td.insert(td.end(), data.begin(), data.end());
    png.insert(png.end(), td.begin(), td.end());
    be32(png, crc ? *crc : static_cast<uint32_t>(crc32(0, td.data(), static_cast<uInt>(td.size()))));
}

inline std::vector<uint8_t> pngSignature() {
    return {137, 80, 78, 71, 13, 10, 26, 10};
}

// Gives the 13 bytes of an IHDR. Nothing is validated, so tests can ask for a width of 0 or an
// interlace value of 2. The two constant zeros are the compression and filter methods.
inline std::vector<uint8_t> ihdrData(uint32_t w, uint32_t h, int depth, int type, int interlace) {
    std::vector<uint8_t> d;
    be32(d, w);
    be32(d, h);
    d.push_back(static_cast<uint8_t>(depth));
    d.push_back(static_cast<uint8_t>(type));
    d.push_back(0);
    d.push_back(0);
    d.push_back(static_cast<uint8_t>(interlace));
    return d;
}

// Any type other than 0, 2, 3 and 4 counts as four channels.
inline int channelsOf(int type) {
    return type == 0 || type == 3 ? 1 : type == 2 ? 3 : type == 4 ? 2 : 4;
}

// A picture as samples: width × height × channels values of `depth` bits, row-major, top row first.
struct Samples {
    // Tests initialise this by position, so the order width, height, depth, type, values must
    // stay.
    int width = 0, height = 0, depth = 8, type = 0;
    std::vector<uint16_t> v;
    // No bounds check. With width 4 and type 2, at(1, 2, 0) reads v[(2 * 4 + 1) * 3] = v[27].
    uint16_t at(int x, int y, int c) const { return v[(size_t(y) * width + x) * channelsOf(type) + c]; }
};

// Palette samples are indices below paletteSize, which must not be 0 for type 3; for other types
// it has no effect.
inline Samples randomSamples(int w, int h, int depth, int type, uint32_t seed, int paletteSize = 256) {
    std::mt19937 rng(seed);
    Samples s{w, h, depth, type, {}};
    const int n = channelsOf(type);
    const uint32_t max = (1u << depth) - 1;
    s.v.resize(size_t(w) * h * n);
    // Few distinct values, so colour keys and high-byte look-alikes occur.
    std::vector<uint16_t> pool;
    for (int i = 0; i < 6; ++i)
        pool.push_back(static_cast<uint16_t>(rng() & max));
    pool.push_back(static_cast<uint16_t>(pool[0] ^ 1)); // differs from pool[0] in the low bit only
    for (size_t i = 0; i < s.v.size(); ++i) {
        // About one sample in three is drawn from the whole range, the rest from the seven pool
        // values.
        uint16_t x = (rng() % 3 == 0) ? static_cast<uint16_t>(rng() & max) : pool[rng() % pool.size()];
        if (type == 3)
            x = static_cast<uint16_t>(x % paletteSize);
        // The last channel of a pixel is its alpha: for type 6, n is 4 and this picks i = 3, 7,
        // 11. About a quarter of those are forced to one of the two extremes.
        if ((type == 4 || type == 6) && (i % n) == size_t(n - 1) && rng() % 4 == 0)
            x = rng() % 2 ? 0 : static_cast<uint16_t>(max); // plenty of fully transparent and opaque
        s.v[i] = x;
    }
    return s;
}

// Packs one row of pixels (columns x0, x0 + dx, ...) into PNG's bit layout.
inline std::vector<uint8_t> packRow(const Samples& s, int y, int x0, int dx) {
    const int n = channelsOf(s.type);
    std::vector<uint8_t> row;
    int bitPos = 0;
    // In an interlaced pass only some columns are taken: x0 = 4, dx = 8 and width 13 give columns
    // 4 and 12.
    for (int x = x0; x < s.width; x += dx)
        for (int c = 0; c < n; ++c) {
            uint16_t v = s.at(x, y, c);
            if (s.depth == 16) {
                row.push_back(static_cast<uint8_t>(v >> 8));
                row.push_back(static_cast<uint8_t>(v));
            } else if (s.depth == 8) {
                row.push_back(static_cast<uint8_t>(v));
            } else {
                if (bitPos == 0)
                    row.push_back(0);
                // The leftmost sample goes into the highest bits. At depth 2 the values 3 and 1
                // are shifted by 6 and 4, giving 0xC0 | 0x10 = 0xD0. Bits left over at the row's
                // end stay 0.
                row.back() |= static_cast<uint8_t>(v << (8 - s.depth - bitPos));
                bitPos = (bitPos + s.depth) % 8;
            }
        }
    return row;
}

// Filters rows (filter type chosen per row from `seed`, all five used) and returns them with their
// filter-type bytes.
inline std::vector<uint8_t> filterRows(const std::vector<std::vector<uint8_t>>& rows, int bpp,
                                       uint32_t seed) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> prior;
    std::mt19937 rng(seed);
    for (const auto& row : rows) {
        const int type = static_cast<int>(rng() % 5);
        out.push_back(static_cast<uint8_t>(type));
        for (size_t i = 0; i < row.size(); ++i) {
            // a is the byte one pixel to the left, b the byte above, c the one above and to the
            // left; those outside the picture count as 0.
            int a = i >= size_t(bpp) ? row[i - bpp] : 0;
            // Indexing with i relies on all rows passed in one call having the same length.
            int b = prior.empty() ? 0 : prior[i];
            int c = (i >= size_t(bpp) && !prior.empty()) ? prior[i - bpp] : 0;
            int pred = 0;
            switch (type) {
            case 1:
                pred = a;
                break;
            case 2:
                pred = b;
                break;
            case 3:
                // The sum is formed in int and does not wrap at 256: 200 and 100 predict 150.
                pred = (a + b) / 2;
                break;
            case 4: {
                int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                // Ties go to a, then b, then c, and a decoder must break them in the same order.
                // For a = 10, b = 20, c = 5: p = 25, the distances are 15, 5 and 20, so b is
                // chosen.
                pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
                break;
            }
            }
            // The difference is stored modulo 256: 5 - 10 becomes 251, and adding 10 modulo 256
            // gives 5 again.
            out.push_back(static_cast<uint8_t>(row[i] - pred));
        }
        // Prediction uses the unfiltered row above, not the bytes just written.
        prior = row;
    }
    return out;
}

// The filtered image data of the picture, interlaced or not.
inline std::vector<uint8_t> imageData(const Samples& s, int interlace, uint32_t seed) {
    const int bitsPerPixel = s.depth * channelsOf(s.type);
    // Filters work on whole bytes, so pixels smaller than a byte use a distance of 1; 16-bit RGBA
    // uses 8.
    const int bpp = bitsPerPixel < 8 ? 1 : bitsPerPixel / 8;
    // Each pass is given as first row, first column, row step, column step.
    static const int adam7[7][4] = {{0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4},
                                    {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1}};
    std::vector<uint8_t> all;
    for (int p = 0; p < (interlace ? 7 : 1); ++p) {
        const int ys = interlace ? adam7[p][0] : 0, xs = interlace ? adam7[p][1] : 0;
        const int dy = interlace ? adam7[p][2] : 1, dx = interlace ? adam7[p][3] : 1;
        // A pass without pixels must add nothing. Without this check a picture too narrow for the
        // pass would still get a filter-type byte for each row.
        if (xs >= s.width || ys >= s.height)
            continue;
        std::vector<std::vector<uint8_t>> rows;
        for (int y = ys; y < s.height; y += dy)
            rows.push_back(packRow(s, y, xs, dx));
        // One call per pass, so the first row of each pass has no row above it.
        auto f = filterRows(rows, bpp, seed + static_cast<uint32_t>(p));
        all.insert(all.end(), f.begin(), f.end());
    }
    return all;
}

// The fields are written as given and not checked against the colour type, so a grey picture can
// carry a PLTE.
struct PngOptions {
    int interlace = 0;
    std::vector<uint8_t> palette; // PLTE data
    std::vector<uint8_t> trns;    // tRNS data (empty: none)
    int idatPieces = 1;
    bool textBetweenIdat = false; // libpng refuses IDAT chunks with others between them
    int level = 6;
};

inline std::vector<uint8_t> buildPng(const Samples& s, const PngOptions& o, uint32_t seed = 5) {
    auto png = pngSignature();
    pngChunk(png, "IHDR", ihdrData(s.width, s.height, s.depth, s.type, o.interlace));
    if (!o.palette.empty())
        pngChunk(png, "PLTE", o.palette);
    if (!o.trns.empty())
        pngChunk(png, "tRNS", o.trns);
    auto z = zlibCompress(imageData(s, o.interlace, seed), o.level);
    // The added 1 keeps the step above 0 and the count at no more than idatPieces: 10 bytes in 3
    // pieces gives a step of 4 and parts of 4, 4 and 2. idatPieces must not be 0.
    const size_t piece = z.size() / o.idatPieces + 1;
    for (size_t at = 0; at < z.size(); at += piece) {
        std::vector<uint8_t> part(z.begin() + static_cast<long>(at),
                                  z.begin() + static_cast<long>(std::min(z.size(), at + piece)));
        pngChunk(png, "IDAT", part);
        if (o.textBetweenIdat)
            pngChunk(png, "tEXt", {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'x'});
    }
    pngChunk(png, "IEND", {});
    return png;
}

// libpng's reading as 8-bit RGBA, top row first; empty when libpng refuses the data.
struct Rgba {
    int width = 0, height = 0;
    std::vector<uint8_t> px;
};
inline Rgba libpngDecode(const std::vector<uint8_t>& png) {
    struct Reader {
        const std::vector<uint8_t>* data;
        size_t pos;
    } reader{&png, 0};
    Rgba out;
    png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(p);
    // libpng reports an error by jumping back here, which ends the decoding with an empty result.
    if (setjmp(png_jmpbuf(p))) {
        png_destroy_read_struct(&p, &info, nullptr);
        return {};
    }
    // libpng needs a plain function pointer, so the lambda captures nothing and reaches the reader
    // through the io pointer.
    png_set_read_fn(p, &reader, [](png_structp pp, png_bytep dst, png_size_t n) {
        auto* r = static_cast<Reader*>(png_get_io_ptr(pp));
        // png_error does not return, so the copy below is reached only when n bytes remain.
        if (r->pos + n > r->data->size())
            png_error(pp, "read past end");
        std::memcpy(dst, r->data->data() + r->pos, n);
        r->pos += n;
    });
    png_read_info(p, info);
    // Palette entries become RGB, small grey depths become 8 bits and tRNS becomes an alpha
    // channel. The calls after it bring the remaining kinds to four 8-bit channels.
    png_set_expand(p);
    png_set_strip_16(p);
    png_set_gray_to_rgb(p);
    png_set_add_alpha(p, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(p);
    // Must follow the transformations, so that the row layout libpng writes matches the four bytes
    // per pixel allocated below.
    png_read_update_info(p, info);
    out.width = static_cast<int>(png_get_image_width(p, info));
    out.height = static_cast<int>(png_get_image_height(p, info));
    out.px.assign(size_t(out.width) * out.height * 4, 0);
    std::vector<png_bytep> rows(out.height);
    for (int y = 0; y < out.height; ++y)
        rows[y] = out.px.data() + size_t(y) * out.width * 4;
    png_read_image(p, rows.data());
    png_read_end(p, nullptr);
    png_destroy_read_struct(&p, &info, nullptr);
    return out;
}

// The image's pixels as premultiplied RGBA bytes, top row first.
inline Rgba fromDib(const c32bppDIB& dib) {
    Rgba out{dib.Width(), dib.Height(), {}};
    out.px.resize(size_t(out.width) * out.height * 4);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            // The dib holds its bottom row first and its bytes as blue, green, red, alpha. With
            // height 3, output row 0 comes from stored row 2, and bytes 0 and 2 change places.
            const uint8_t* s = dib.BitsPointer() + (size_t(out.height - 1 - y) * out.width + x) * 4;
            uint8_t* d = out.px.data() + (size_t(y) * out.width + x) * 4;
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
            d[3] = s[3];
        }
    return out;
}

// Straight RGBA premultiplied the component's way: c × a ÷ 255, truncated; alpha 0 gives 0, 0, 0, 0.
inline Rgba premultiply(Rgba in) {
    for (size_t i = 0; i < in.px.size(); i += 4) {
        // Unsigned arithmetic holds the product before the division: 200 with alpha 128 gives
        // 25600 / 255 = 100.
        const unsigned a = in.px[i + 3];
        for (int c = 0; c < 3; ++c)
            in.px[i + c] = static_cast<uint8_t>(in.px[i + c] * a / 255);
    }
    return in;
}

// First differing pixel as text, empty when equal.
inline std::string firstDifference(const Rgba& a, const Rgba& b) {
    // Comparing sizes first lets the loop index both buffers alike, and makes an empty decode show
    // up as a size of 0x0.
    if (a.width != b.width || a.height != b.height)
        return "size " + std::to_string(a.width) + "x" + std::to_string(a.height) + " vs " +
               std::to_string(b.width) + "x" + std::to_string(b.height);
    for (size_t i = 0; i < a.px.size(); i += 4)
        if (std::memcmp(&a.px[i], &b.px[i], 4) != 0) {
            size_t p = i / 4;
            auto rgba = [](const Rgba& r, size_t i) {
                return std::to_string(r.px[i]) + "," + std::to_string(r.px[i + 1]) + "," +
                       std::to_string(r.px[i + 2]) + "," + std::to_string(r.px[i + 3]);
            };
            return "pixel (" + std::to_string(p % a.width) + "," + std::to_string(p / a.width) +
                   "): " + rgba(a, i) + " vs " + rgba(b, i);
        }
    return {};
}

} // namespace image::test
