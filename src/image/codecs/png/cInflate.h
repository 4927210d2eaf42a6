#pragma once
// Decoder of zlib streams (RFC 1950) around DEFLATE data (RFC 1951), written to be read: one bounded
// state, a count check before every read of the input and every write of the output, every Huffman code
// set validated, array sizes from the format's maxima. It accepts and refuses exactly what zlib's
// uncompress accepts and refuses, with the output buffer sized by the caller as the limit.
#include <cstddef>
#include <cstdint>
#include <span>

namespace image {

class cInflate {
  public:
    enum class Status {
        Ok = 0,
        BadHeader,       // compression method, window size, check bits or preset dictionary
        InputEnded,      // the stream stops before its end (block, code or trailer)
        BadBlockType,    // BTYPE 3
        StoredLength,    // LEN is not the ones' complement of NLEN
        TooManyCodes,    // HLIT above 286 or HDIST above 30 symbols
        BadCodeLengths,  // code-length code over-subscribed, incomplete or empty
        BadRepeat,       // a length repeat with no previous length or past the end of the lengths
        NoEndOfBlock,    // literal/length code without symbol 256
        BadLiteralCode,  // literal/length code over-subscribed or incomplete
        BadDistanceCode, // distance code over-subscribed or incomplete
        InvalidSymbol,   // a bit pattern that is no code, literal/length 286/287, distance 30/31
        DistanceTooFar,  // a distance before the start of the output
        OutputFull,      // the stream produces more than the output buffer holds
        BadChecksum,     // Adler-32 trailer differs
    };

    // Decodes `in` into `out`, whose size is the most the stream may produce. On Ok, `written` is the
    // number of bytes produced (the rest of `out` is untouched). On failure `out` holds what was written
    // before it. Bytes after the trailer are ignored, as zlib does.
    Status Inflate(std::span<const uint8_t> in, std::span<uint8_t> out, size_t& written);

    static const char* message(Status s);

    // Format maxima (RFC 1951, 3.2.5 and 3.2.7).
    static constexpr int MaxCodeBits = 15;
    static constexpr int MaxLiteralCodes = 286;
    static constexpr int MaxDistanceCodes = 30;
    static constexpr int FixedLiteralCodes = 288;
    static constexpr int FixedDistanceCodes = 32;
    static constexpr int CodeLengthCodes = 19;

  private:
    // A canonical Huffman code: counts per length and symbols in canonical order (for codes longer
    // than the direct table), plus a direct table indexed by the next FastBits input bits. An entry is
    // (code length << 9) | symbol; length 0 means "longer than FastBits, or no code".
    static constexpr int FastBits = 10;
    struct Huffman {
        uint16_t count[MaxCodeBits + 1];
        uint16_t symbol[FixedLiteralCodes];
        uint16_t fast[1u << FastBits];
    };
    enum class CodeKind { CodeLengths, Literals, Distances };

    Status build(Huffman& h, const uint8_t* lengths, int n, CodeKind kind);
    Status decodeSymbol(const Huffman& h, int& symbol);
    Status decodeSlow(const Huffman& h, int& symbol);
    Status getBits(unsigned n, uint32_t& value);
    void refill();
    Status storedBlock();
    Status fixedTables();
    Status dynamicTables();
    Status codes();

    const uint8_t* in_ = nullptr;
    size_t inLen_ = 0;
    size_t inPos_ = 0;    // next input byte not yet in the bit buffer
    uint64_t bitBuf_ = 0; // bits not yet used; the next one is bit 0
    unsigned bitCnt_ = 0; // valid bits in bitBuf_ (bits above it are future input or 0)
    uint8_t* out_ = nullptr;
    size_t outLen_ = 0;
    size_t outPos_ = 0;
    Huffman lit_;
    Huffman dist_;
};

} // namespace image
