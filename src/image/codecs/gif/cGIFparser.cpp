#include "image/codecs/gif/cGIFparser.h"

#include "image/core/c32bppDIB.h"
#include "image/core/modParsers.h"
#include "image/pixels/PixelMemoryLimit.h"

#include <cstring>
#include <new>

namespace image {

namespace {

// Bounded reads of the source: a read outside it marks the parse failed and gives 0.
class Reader {
  public:
    explicit Reader(std::span<const uint8_t> s) : s_(s) {}
    uint8_t byte(uint64_t at) {
        if (at >= s_.size()) {
            outside_ = true;
            return 0;
        }
        return s_[at];
    }
    unsigned le16(uint64_t at) { return byte(at) | (unsigned(byte(at + 1)) << 8); }
    bool outside() const { return outside_; }
    uint64_t size() const { return s_.size(); }
    // Steps over a chain of data sub-blocks from its first size byte; returns the position of the
    // terminating 0.
    uint64_t skipSubBlocks(uint64_t at) {
        while (!outside_) {
            uint8_t n = byte(at);
            if (outside_ || n == 0)
                return at;
            at += uint64_t(n) + 1;
        }
        return at;
    }

  private:
    std::span<const uint8_t> s_;
    bool outside_ = false;
};

// GIF's variable-length LZW (GIF89a specification, appendix F), codes least significant bit first,
// up to 12 bits. Decodes into `out` until it is full, the end code comes or the data end.
void decodeLzw(const std::vector<uint8_t>& data, int minCodeSize, std::vector<uint8_t>& out) {
    constexpr int MaxCodes = 4096;
    static thread_local uint16_t prefix[MaxCodes];
    static thread_local uint8_t suffix[MaxCodes];
    static thread_local uint8_t stack[MaxCodes + 1];
    const unsigned clear = 1u << minCodeSize, end = clear + 1;
    for (unsigned c = 0; c < clear; ++c) {
        prefix[c] = 0xffff;
        suffix[c] = static_cast<uint8_t>(c);
    }
    unsigned codeSize = minCodeSize + 1, next = clear + 2;
    int prev = -1;
    uint8_t firstOfPrev = 0;
    uint32_t bitBuf = 0;
    unsigned bitCnt = 0;
    size_t in = 0, pos = 0;
    while (pos < out.size()) {
        while (bitCnt < codeSize && in < data.size()) {
            bitBuf |= uint32_t(data[in++]) << bitCnt;
            bitCnt += 8;
        }
        if (bitCnt < codeSize)
            return;
        unsigned code = bitBuf & ((1u << codeSize) - 1);
        bitBuf >>= codeSize;
        bitCnt -= codeSize;
        if (code == clear) {
            codeSize = minCodeSize + 1;
            next = clear + 2;
            prev = -1;
            continue;
        }
        if (code == end)
            return;
        if (prev < 0) {
            if (code >= clear)
                return; // the first code after a clear must be a colour
            out[pos++] = static_cast<uint8_t>(code);
            prev = static_cast<int>(code);
            firstOfPrev = static_cast<uint8_t>(code);
            continue;
        }
        if (code > next || (code == next && next >= MaxCodes))
            return; // no such code
        // The string of the code, built backwards; for the code not yet defined (KwKwK) it is the
        // previous string followed by its own first byte.
        unsigned sp = 0;
        unsigned c = code;
        if (code == next) {
            stack[sp++] = firstOfPrev;
            c = static_cast<unsigned>(prev);
        }
        while (c >= clear && sp < MaxCodes) {
            stack[sp++] = suffix[c];
            c = prefix[c];
        }
        stack[sp++] = static_cast<uint8_t>(c);
        const uint8_t first = static_cast<uint8_t>(c);
        while (sp > 0 && pos < out.size())
            out[pos++] = stack[--sp];
        if (next < MaxCodes) {
            prefix[next] = static_cast<uint16_t>(prev);
            suffix[next] = first;
            ++next;
            if (next == (1u << codeSize) && codeSize < 12)
                ++codeSize;
        }
        prev = static_cast<int>(code);
        firstOfPrev = first;
    }
}

} // namespace

bool cGIFparser::LoadStream(std::span<const uint8_t> inStream, c32bppDIB& cHost, int64_t streamOffset,
                            int64_t streamLength) {
    const auto part = modParsers::StreamPart(inStream, streamOffset, streamLength);
    if (!part)
        return false;
    Outcome o = parse(*part, cHost);
    if (o == Outcome::Failed)
        cHost.DestroyDIB();
    return o != Outcome::NotGif;
}

cGIFparser::Outcome cGIFparser::parse(std::span<const uint8_t> s, c32bppDIB& dib) {
    Reader r(s);
    if (s.size() < 6)
        return Outcome::NotGif;
    char head[7] = {};
    for (int i = 0; i < 6; ++i) {
        char c = static_cast<char>(s[static_cast<size_t>(i)]);
        head[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    if (std::strcmp(head, "gif89a") != 0 && std::strcmp(head, "gif87a") != 0)
        return Outcome::NotGif;

    // Logical screen descriptor and the global colour table.
    const uint8_t screenPacked = r.byte(10);
    uint64_t tableAt = 0, colours = 0;
    uint64_t pos = 13;
    if (screenPacked & 0x80) {
        colours = uint64_t(1) << ((screenPacked & 7) + 1);
        tableAt = 13;
        pos = 13 + 3 * colours;
    }

    // Extensions up to the first image descriptor; the last graphic control extension decides.
    bool transparent = false;
    unsigned transparentIndex = 0;
    for (;;) {
        const uint8_t b = r.byte(pos);
        if (r.outside())
            return Outcome::Failed;
        if (b == 0x00) {
            ++pos;
        } else if (b == 0x21) {
            const uint64_t label = pos + 1;
            const uint8_t kind = r.byte(label);
            if (kind == 0xF9) {
                // Block size, packed fields, delay (2), transparent index, then sub-blocks as any.
                const uint8_t size = r.byte(label + 1);
                transparent = size >= 4 && (r.byte(label + 2) & 1);
                transparentIndex = size >= 4 ? r.byte(label + 5) : 0;
            }
            pos = r.skipSubBlocks(label + 1) + 1;
        } else {
            break;
        }
        if (r.outside())
            return Outcome::Failed;
    }
    if (r.byte(pos) != 0x2C)
        return Outcome::NotGif;
    const uint64_t start = pos;
    const unsigned width = r.le16(start + 5), height = r.le16(start + 7);
    const uint8_t packed = r.byte(start + 9);
    uint64_t dataAt = start + 10;
    if (packed & 0x80) {
        colours = uint64_t(1) << ((packed & 7) + 1);
        tableAt = dataAt;
        dataAt += 3 * colours;
    }
    const int minCodeSize = r.byte(dataAt);
    const uint64_t endAt = r.skipSubBlocks(dataAt + 1);
    if (r.outside())
        return Outcome::Failed; // cut inside the image
    if (endAt - start < 3)
        return Outcome::NotGif;
    if (colours == 0)
        return Outcome::NotGif;
    if (tableAt + 3 * colours > s.size())
        return Outcome::Failed;

    // The image's pixels as colour indexes.
    if (width == 0 || height == 0 || allowedPixelBytes(int64_t(width) * 4, height) == 0)
        return Outcome::Failed;
    if (minCodeSize < 1 || minCodeSize > 8)
        return Outcome::Failed;
    std::vector<uint8_t> data, indexes;
    try {
        data.reserve(static_cast<size_t>(endAt - dataAt));
        for (uint64_t at = dataAt + 1; at < endAt;) {
            const uint8_t n = s[static_cast<size_t>(at)];
            data.insert(data.end(), s.begin() + static_cast<long>(at + 1),
                        s.begin() + static_cast<long>(at + 1 + n));
            at += uint64_t(n) + 1;
        }
        indexes.assign(size_t(width) * height, 0);
    } catch (const std::bad_alloc&) {
        return Outcome::Failed;
    }
    decodeLzw(data, minCodeSize, indexes);

    if (!dib.InitializeDIB(static_cast<int32_t>(width), static_cast<int32_t>(height)))
        return Outcome::Failed;
    uint32_t lookup[256];
    for (unsigned i = 0; i < 256; ++i) {
        uint32_t bgra = 0xff000000u; // an index past the table is black
        if (i < colours) {
            const uint8_t* c = s.data() + tableAt + 3 * i;
            bgra |= uint32_t(c[2]) | (uint32_t(c[1]) << 8) | (uint32_t(c[0]) << 16);
        }
        lookup[i] = transparent && i == transparentIndex ? 0 : bgra;
    }
    // Interlaced images store rows in four passes: every 8th from 0, every 8th from 4, every 4th
    // from 2, every 2nd from 1.
    const bool interlaced = (packed & 0x40) != 0;
    static constexpr unsigned passStart[4] = {0, 4, 2, 1}, passStep[4] = {8, 8, 4, 2};
    unsigned pass = 0, y = 0;
    uint8_t* bits = dib.BitsPointer();
    for (unsigned row = 0; row < height; ++row) {
        if (interlaced) {
            while (y >= height && pass < 3) {
                ++pass;
                y = passStart[pass];
            }
        } else {
            y = row;
        }
        uint8_t* dst = bits + (size_t(height) - 1 - y) * size_t(width) * 4;
        const uint8_t* src = indexes.data() + size_t(row) * width;
        for (unsigned x = 0; x < width; ++x)
            std::memcpy(dst + 4 * size_t(x), &lookup[src[x]], 4);
        if (interlaced)
            y += passStep[pass];
    }
    dib.SetAlpha(transparent);
    dib.SetImageType(FormatGif);
    return Outcome::Taken;
}

} // namespace image
