#pragma once
// Test helpers: zlib streams built bit by bit (for malformed cases zlib cannot produce) and by zlib
// itself, and sample data that look like photographs, screenshots and noise.
#include <cstdint>
#include <random>
#include <vector>
#include <zlib.h>

namespace image::test {

// DEFLATE bit writer: fields least significant bit first, Huffman codes most significant bit first.
class BitWriter {
  public:
    void bits(uint32_t value, int n) {
        for (int i = 0; i < n; ++i) {
            if (count_ == 0)
                bytes_.push_back(0);
            if ((value >> i) & 1)
                bytes_.back() |= static_cast<uint8_t>(1u << count_);
            count_ = (count_ + 1) & 7;
        }
    }
    void code(uint32_t code, int len) {
        for (int i = len - 1; i >= 0; --i)
            bits((code >> i) & 1, 1);
    }
    void align() { count_ = 0; }
    void byte(uint8_t b) {
        align();
        bytes_.push_back(b);
    }
    std::vector<uint8_t>& bytes() { return bytes_; }

  private:
    std::vector<uint8_t> bytes_;
    int count_ = 0;
};

// Fixed Huffman codes of RFC 1951, 3.2.6.
inline void fixedLiteral(BitWriter& w, int sym) {
    if (sym < 144)
        w.code(0x30 + sym, 8);
    else if (sym < 256)
        w.code(0x190 + sym - 144, 9);
    else if (sym < 280)
        w.code(sym - 256, 7);
    else
        w.code(0xc0 + sym - 280, 8);
}

// Canonical codes for the given lengths.
inline std::vector<uint32_t> canonicalCodes(const std::vector<int>& lengths) {
    int count[16] = {};
    for (int l : lengths)
        ++count[l];
    count[0] = 0;
    uint32_t next[16] = {};
    uint32_t code = 0;
    for (int len = 1; len < 16; ++len) {
        code = (code + count[len - 1]) << 1;
        next[len] = code;
    }
    std::vector<uint32_t> codes(lengths.size());
    for (size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s])
            codes[s] = next[lengths[s]]++;
    return codes;
}

// A dynamic block header: the code-length code gives symbols 0..15 four bits each, and every length
// is sent as such a symbol. hlitExtra/hdistExtra allow out-of-range counts.
inline void dynamicHeader(BitWriter& w, const std::vector<int>& lit, const std::vector<int>& dist) {
    w.bits(static_cast<uint32_t>(lit.size() - 257), 5);
    w.bits(static_cast<uint32_t>(dist.size() - 1), 5);
    w.bits(19 - 4, 4);
    static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    for (int i = 0; i < 19; ++i)
        w.bits(order[i] < 16 ? 4 : 0, 3);
    for (int l : lit)
        w.code(static_cast<uint32_t>(l), 4);
    for (int l : dist)
        w.code(static_cast<uint32_t>(l), 4);
}

// zlib header 78 01 before the DEFLATE bytes, Adler-32 of `plain` after them.
inline std::vector<uint8_t> zlibWrap(const std::vector<uint8_t>& deflate, const std::vector<uint8_t>& plain) {
    std::vector<uint8_t> s;
    s.reserve(deflate.size() + 6);
    s.push_back(0x78);
    s.push_back(0x01);
    for (uint8_t b : deflate)
        s.push_back(b);
    uLong a = adler32(1, plain.data(), static_cast<uInt>(plain.size()));
    for (int i = 3; i >= 0; --i)
        s.push_back(static_cast<uint8_t>(a >> (8 * i)));
    return s;
}

// zlib's own compression with a level and strategy.
inline std::vector<uint8_t> zlibCompress(const std::vector<uint8_t>& plain, int level,
                                         int strategy = Z_DEFAULT_STRATEGY) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, 15, 8, strategy);
    std::vector<uint8_t> out(deflateBound(&z, plain.size()) + 16);
    z.next_in = const_cast<Bytef*>(plain.data());
    z.avail_in = static_cast<uInt>(plain.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// zlib's verdict on a stream with an output buffer of `expected` bytes.
struct ZlibResult {
    bool ok;
    std::vector<uint8_t> out;
};
inline ZlibResult zlibUncompress(const std::vector<uint8_t>& stream, size_t expected) {
    std::vector<uint8_t> out(expected + 1);
    uLongf len = expected;
    int rc = uncompress(out.data(), &len, stream.data(), stream.size());
    out.resize(rc == Z_OK ? len : 0);
    return {rc == Z_OK, out};
}

// Sample pictures as raw filtered PNG rows would carry them (w x h RGB, one filter byte per row).
enum class Sample { Photo, Screenshot, Noise };
inline std::vector<uint8_t> sampleRows(Sample kind, int w, int h, uint32_t seed = 1) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> rows;
    rows.reserve(size_t(h) * (1 + 3 * size_t(w)));
    for (int y = 0; y < h; ++y) {
        rows.push_back(kind == Sample::Screenshot ? 0 : 1);
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                uint8_t v;
                if (kind == Sample::Noise) {
                    v = static_cast<uint8_t>(rng());
                } else if (kind == Sample::Photo) {
                    // Sub-filtered smooth gradients with sensor noise: small differences.
                    int d = static_cast<int>(rng() % 7) - 3 + ((x * (c + 1) + y) % 97 == 0 ? 20 : 0);
                    v = static_cast<uint8_t>(d);
                } else {
                    // Flat panels, window borders and text-like runs.
                    int panel = ((x / 64) + (y / 48) * 3) % 5;
                    bool glyph = (y % 16) < 10 && ((x * 7 + y * 3) % 11) < 3 && (x / 64) % 2 == 0;
                    v = glyph ? static_cast<uint8_t>(20 * c)
                              : static_cast<uint8_t>(200 + panel * 10 - c * 30);
                }
                rows.push_back(v);
            }
    }
    return rows;
}

} // namespace image::test
