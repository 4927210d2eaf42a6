#include "image/codecs/png/cInflate.h"

#include <cstring>

namespace image {

namespace {

// RFC 1951, 3.2.5: base lengths and extra bits of length codes 257..285, base distances and extra bits
// of distance codes 0..29.
constexpr uint16_t LengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                     31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t LengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t DistanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                       33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                       1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t DistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                       6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// RFC 1951, 3.2.7: the order in which the code-length code's lengths are sent.
constexpr uint8_t CodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

constexpr unsigned reverse(unsigned code, unsigned len) {
    unsigned r = 0;
    for (unsigned i = 0; i < len; ++i) {
        r = (r << 1) | (code & 1);
        code >>= 1;
    }
    return r;
}

// RFC 1950, 8.2: Adler-32.
uint32_t adler32(const uint8_t* p, size_t n) {
    uint32_t a = 1, b = 0;
    while (n > 0) {
        size_t k = n < 5552 ? n : 5552; // largest run before b can overflow 32 bits
        n -= k;
        while (k >= 8) {
            a += p[0];
            b += a;
            a += p[1];
            b += a;
            a += p[2];
            b += a;
            a += p[3];
            b += a;
            a += p[4];
            b += a;
            a += p[5];
            b += a;
            a += p[6];
            b += a;
            a += p[7];
            b += a;
            p += 8;
            k -= 8;
        }
        while (k-- > 0) {
            a += *p++;
            b += a;
        }
        a %= 65521;
        b %= 65521;
    }
    return (b << 16) | a;
}

} // namespace

const char* cInflate::message(Status s) {
    switch (s) {
    case Status::Ok:
        return "ok";
    case Status::BadHeader:
        return "bad zlib header";
    case Status::InputEnded:
        return "compressed data ended early";
    case Status::BadBlockType:
        return "invalid block type";
    case Status::StoredLength:
        return "stored block lengths do not match";
    case Status::TooManyCodes:
        return "too many length or distance symbols";
    case Status::BadCodeLengths:
        return "invalid code lengths set";
    case Status::BadRepeat:
        return "invalid bit length repeat";
    case Status::NoEndOfBlock:
        return "missing end-of-block code";
    case Status::BadLiteralCode:
        return "invalid literal/lengths set";
    case Status::BadDistanceCode:
        return "invalid distances set";
    case Status::InvalidSymbol:
        return "invalid code";
    case Status::DistanceTooFar:
        return "distance too far back";
    case Status::OutputFull:
        return "output larger than expected";
    case Status::BadChecksum:
        return "incorrect data check";
    }
    return "unknown";
}

// Tops the bit buffer up to at least 56 bits while input remains. Eight bytes are loaded at once when
// eight remain; bits above bitCnt_ then hold the following input, which later loads OR in again unchanged.
inline void cInflate::refill() {
    if (inLen_ - inPos_ >= 8) {
        uint64_t v;
        std::memcpy(&v, in_ + inPos_, 8); // little-endian machine: first byte in the low bits
        bitBuf_ |= v << bitCnt_;
        inPos_ += (63 - bitCnt_) >> 3;
        bitCnt_ |= 56;
        return;
    }
    while (bitCnt_ <= 56 && inPos_ < inLen_) {
        bitBuf_ |= uint64_t(in_[inPos_++]) << bitCnt_;
        bitCnt_ += 8;
    }
}

inline cInflate::Status cInflate::getBits(unsigned n, uint32_t& value) {
    if (bitCnt_ < n)
        refill();
    if (bitCnt_ < n)
        return Status::InputEnded;
    value = static_cast<uint32_t>(bitBuf_ & ((uint64_t(1) << n) - 1));
    bitBuf_ >>= n;
    bitCnt_ -= n;
    return Status::Ok;
}

// RFC 1951, 3.2.2: canonical codes from the lengths. Refuses an over-subscribed set, and an incomplete
// one except where zlib allows it: a single code of length 1 for literals or distances, and an empty
// distance set (a block that then uses a distance fails on it).
cInflate::Status cInflate::build(Huffman& h, const uint8_t* lengths, int n, CodeKind kind) {
    const Status bad = kind == CodeKind::CodeLengths ? Status::BadCodeLengths
                       : kind == CodeKind::Literals  ? Status::BadLiteralCode
                                                     : Status::BadDistanceCode;
    std::memset(h.count, 0, sizeof h.count);
    for (int s = 0; s < n; ++s)
        ++h.count[lengths[s]];
    int maxLen = 0;
    for (int len = 1; len <= MaxCodeBits; ++len)
        if (h.count[len])
            maxLen = len;
    std::memset(h.fast, 0, sizeof h.fast);
    if (maxLen == 0)
        return kind == CodeKind::Distances ? Status::Ok : bad;

    int left = 1;
    for (int len = 1; len <= MaxCodeBits; ++len) {
        left = 2 * left - h.count[len];
        if (left < 0)
            return bad; // over-subscribed
    }
    if (left > 0 && (kind == CodeKind::CodeLengths || maxLen != 1))
        return bad; // incomplete

    uint16_t offs[MaxCodeBits + 2];
    uint16_t next[MaxCodeBits + 1];
    offs[1] = 0;
    unsigned code = 0;
    h.count[0] = 0;
    for (int len = 1; len <= MaxCodeBits; ++len) {
        offs[len + 1] = static_cast<uint16_t>(offs[len] + h.count[len]);
        code = (code + h.count[len - 1]) << 1;
        next[len] = static_cast<uint16_t>(code);
    }
    for (int s = 0; s < n; ++s) {
        unsigned len = lengths[s];
        if (len == 0)
            continue;
        h.symbol[offs[len]++] = static_cast<uint16_t>(s);
        unsigned c = next[len]++;
        if (len <= FastBits) {
            uint16_t entry = static_cast<uint16_t>((len << 9) | unsigned(s));
            for (unsigned i = reverse(c, len); i < (1u << FastBits); i += 1u << len)
                h.fast[i] = entry;
        }
    }
    return Status::Ok;
}

// Codes longer than the direct table, and patterns that are no code: walk the canonical code bit by bit
// (first bit sent is the code's most significant bit).
cInflate::Status cInflate::decodeSlow(const Huffman& h, int& symbol) {
    int code = 0, first = 0, index = 0;
    for (unsigned len = 1; len <= MaxCodeBits; ++len) {
        if (len > bitCnt_)
            return Status::InputEnded;
        code |= static_cast<int>((bitBuf_ >> (len - 1)) & 1);
        int count = h.count[len];
        if (code - first < count) {
            symbol = h.symbol[index + (code - first)];
            bitBuf_ >>= len;
            bitCnt_ -= len;
            return Status::Ok;
        }
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    return Status::InvalidSymbol;
}

inline cInflate::Status cInflate::decodeSymbol(const Huffman& h, int& symbol) {
    if (bitCnt_ < MaxCodeBits)
        refill();
    uint16_t e = h.fast[bitBuf_ & ((1u << FastBits) - 1)];
    unsigned len = e >> 9;
    if (len == 0)
        return decodeSlow(h, symbol);
    if (len > bitCnt_)
        return Status::InputEnded;
    symbol = e & 511;
    bitBuf_ >>= len;
    bitCnt_ -= len;
    return Status::Ok;
}

// RFC 1951, 3.2.4: a stored block starts at the next byte boundary with LEN and NLEN.
cInflate::Status cInflate::storedBlock() {
    // Give back the whole bytes still in the bit buffer; the bits before the boundary are dropped.
    inPos_ -= bitCnt_ >> 3;
    bitBuf_ = 0;
    bitCnt_ = 0;
    if (inLen_ - inPos_ < 4)
        return Status::InputEnded;
    unsigned len = in_[inPos_] | (unsigned(in_[inPos_ + 1]) << 8);
    unsigned nlen = in_[inPos_ + 2] | (unsigned(in_[inPos_ + 3]) << 8);
    inPos_ += 4;
    if (len != (~nlen & 0xffffu))
        return Status::StoredLength;
    if (inLen_ - inPos_ < len)
        return Status::InputEnded;
    if (outLen_ - outPos_ < len)
        return Status::OutputFull;
    if (len > 0) // an empty output buffer may have no address
        std::memcpy(out_ + outPos_, in_ + inPos_, len);
    inPos_ += len;
    outPos_ += len;
    return Status::Ok;
}

// RFC 1951, 3.2.6: the fixed codes, all 288 literal/length and 32 distance symbols (286, 287, 30 and 31
// take part in the code but are invalid in the data).
cInflate::Status cInflate::fixedTables() {
    uint8_t lengths[FixedLiteralCodes];
    int s = 0;
    for (; s < 144; ++s)
        lengths[s] = 8;
    for (; s < 256; ++s)
        lengths[s] = 9;
    for (; s < 280; ++s)
        lengths[s] = 7;
    for (; s < FixedLiteralCodes; ++s)
        lengths[s] = 8;
    Status st = build(lit_, lengths, FixedLiteralCodes, CodeKind::Literals);
    if (st != Status::Ok)
        return st;
    for (s = 0; s < FixedDistanceCodes; ++s)
        lengths[s] = 5;
    return build(dist_, lengths, FixedDistanceCodes, CodeKind::Distances);
}

// RFC 1951, 3.2.7: HLIT, HDIST, HCLEN, the code-length code, then the two codes' lengths as one sequence.
cInflate::Status cInflate::dynamicTables() {
    uint32_t hlit, hdist, hclen;
    Status st;
    if ((st = getBits(5, hlit)) != Status::Ok || (st = getBits(5, hdist)) != Status::Ok ||
        (st = getBits(4, hclen)) != Status::Ok)
        return st;
    const int nlen = static_cast<int>(hlit) + 257;
    const int ndist = static_cast<int>(hdist) + 1;
    const int ncode = static_cast<int>(hclen) + 4;
    if (nlen > MaxLiteralCodes || ndist > MaxDistanceCodes)
        return Status::TooManyCodes;

    uint8_t lengths[MaxLiteralCodes + MaxDistanceCodes];
    uint8_t codeLengths[CodeLengthCodes] = {};
    for (int i = 0; i < ncode; ++i) {
        uint32_t v;
        if ((st = getBits(3, v)) != Status::Ok)
            return st;
        codeLengths[CodeLengthOrder[i]] = static_cast<uint8_t>(v);
    }
    if ((st = build(lit_, codeLengths, CodeLengthCodes, CodeKind::CodeLengths)) != Status::Ok)
        return st;

    int index = 0;
    while (index < nlen + ndist) {
        int symbol;
        if ((st = decodeSymbol(lit_, symbol)) != Status::Ok)
            return st;
        if (symbol < 16) {
            lengths[index++] = static_cast<uint8_t>(symbol);
            continue;
        }
        uint8_t value = 0;
        uint32_t repeat;
        if (symbol == 16) {
            if (index == 0)
                return Status::BadRepeat;
            value = lengths[index - 1];
            if ((st = getBits(2, repeat)) != Status::Ok)
                return st;
            repeat += 3;
        } else if (symbol == 17) {
            if ((st = getBits(3, repeat)) != Status::Ok)
                return st;
            repeat += 3;
        } else {
            if ((st = getBits(7, repeat)) != Status::Ok)
                return st;
            repeat += 11;
        }
        if (static_cast<uint32_t>(index) + repeat > static_cast<uint32_t>(nlen + ndist))
            return Status::BadRepeat;
        while (repeat-- > 0)
            lengths[index++] = value;
    }
    if (lengths[256] == 0)
        return Status::NoEndOfBlock;
    if ((st = build(lit_, lengths, nlen, CodeKind::Literals)) != Status::Ok)
        return st;
    return build(dist_, lengths + nlen, ndist, CodeKind::Distances);
}

// The symbols of one Huffman-coded block, up to its end-of-block symbol 256.
cInflate::Status cInflate::codes() {
    for (;;) {
        int symbol;
        Status st = decodeSymbol(lit_, symbol);
        if (st != Status::Ok)
            return st;
        if (symbol < 256) {
            if (outPos_ >= outLen_)
                return Status::OutputFull;
            out_[outPos_++] = static_cast<uint8_t>(symbol);
            continue;
        }
        if (symbol == 256)
            return Status::Ok;
        symbol -= 257;
        if (symbol >= 29)
            return Status::InvalidSymbol; // 286, 287
        uint32_t extra;
        if ((st = getBits(LengthExtra[symbol], extra)) != Status::Ok)
            return st;
        const size_t len = LengthBase[symbol] + extra;
        int dsym;
        if ((st = decodeSymbol(dist_, dsym)) != Status::Ok)
            return st;
        if (dsym >= MaxDistanceCodes)
            return Status::InvalidSymbol; // 30, 31
        if ((st = getBits(DistanceExtra[dsym], extra)) != Status::Ok)
            return st;
        const size_t dist = DistanceBase[dsym] + extra;
        if (dist > outPos_)
            return Status::DistanceTooFar;
        if (outLen_ - outPos_ < len)
            return Status::OutputFull;

        uint8_t* d = out_ + outPos_;
        const uint8_t* s = d - dist;
        outPos_ += len;
        if (dist == 1) {
            std::memset(d, *s, len);
        } else if (dist >= 8) {
            size_t k = len;
            for (; k >= 8; k -= 8, d += 8, s += 8)
                std::memcpy(d, s, 8); // source ends at or before the destination: no overlap
            while (k-- > 0)
                *d++ = *s++;
        } else {
            for (size_t k = 0; k < len; ++k)
                d[k] = s[k]; // overlapping copy repeats the last `dist` bytes
        }
    }
}

cInflate::Status cInflate::Inflate(std::span<const uint8_t> in, std::span<uint8_t> out, size_t& written) {
    written = 0;
    in_ = in.data();
    inLen_ = in.size();
    inPos_ = 0;
    bitBuf_ = 0;
    bitCnt_ = 0;
    out_ = out.data();
    outLen_ = out.size();
    outPos_ = 0;

    // RFC 1950, 2.2: CMF and FLG. Method 8, window up to 32K, check bits, no preset dictionary.
    if (inLen_ < 2)
        return Status::InputEnded;
    const unsigned cmf = in_[0], flg = in_[1];
    if ((cmf & 0x0f) != 8 || (cmf >> 4) > 7 || ((cmf << 8) | flg) % 31 != 0 || (flg & 0x20) != 0)
        return Status::BadHeader;
    inPos_ = 2;

    uint32_t final = 0;
    do {
        uint32_t type;
        Status st;
        if ((st = getBits(1, final)) != Status::Ok || (st = getBits(2, type)) != Status::Ok)
            return st;
        switch (type) {
        case 0:
            st = storedBlock();
            break;
        case 1:
            st = fixedTables();
            if (st == Status::Ok)
                st = codes();
            break;
        case 2:
            st = dynamicTables();
            if (st == Status::Ok)
                st = codes();
            break;
        default:
            st = Status::BadBlockType;
            break;
        }
        if (st != Status::Ok)
            return st;
    } while (!final);

    // RFC 1950, 2.2: the Adler-32 of the output follows at the next byte boundary, most significant first.
    inPos_ -= bitCnt_ >> 3;
    if (inLen_ - inPos_ < 4)
        return Status::InputEnded;
    const uint32_t stored = (uint32_t(in_[inPos_]) << 24) | (uint32_t(in_[inPos_ + 1]) << 16) |
                            (uint32_t(in_[inPos_ + 2]) << 8) | in_[inPos_ + 3];
    if (stored != adler32(out_, outPos_))
        return Status::BadChecksum;
    written = outPos_;
    return Status::Ok;
}

} // namespace image
