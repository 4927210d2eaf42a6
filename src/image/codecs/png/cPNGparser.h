#pragma once
// Reads a PNG picture (ISO/IEC 15948), every colour type, bit depth and interlacing, from an open file
// or a range of bytes into a c32bppDIB: walks the chunks, validates the header, gathers the image data,
// decompresses it with zlib when present (own inflater otherwise) and decodes the pixels.
//
// Outside data are never trusted: every size is computed in 64 bits and checked against the data and
// the pixel-memory limit (the picture) or the format's own size rule (the decompressed data) before
// anything is allocated, IHDR must come first and once, a palette picture's PLTE and tRNS must fit
// it (other pictures' PLTE chunks are unused and never fail them), and no read leaves the given bytes.
#include "image/codecs/png/PngPixelDecoder.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace image {

class c32bppDIB;

class cPNGparser {
  public:
    // Why a PNG gave no picture (lastStatus); Ok also after a successful load.
    enum class Status {
        Ok = 0,
        NotPng,       // no signature: the answer is false
        ChunkOutside, // a chunk (or the data without IEND) runs past the end of the bytes
        ChunkTooLong, // a chunk length of 2^31 or more
        BadCrc,       // IHDR, PLTE or IDAT CRC mismatch (checked when zlib is present)
        IhdrNotFirst, // the first chunk is not IHDR, or IHDR comes twice
        BadIhdr,      // length, size, depth, colour type, methods or their combination
        BadPlte,      // length, entry count, duplicate, after IDAT
        NoImageData,  // no IDAT data
        TooLarge,     // the picture's pixels or data exceed the pixel-memory limit
        OutOfMemory,
        InflateFailed, // zlib, or the own inflater, refused the data
        DecodeFailed,  // a bad filter type or palette index
        ReadFailed,    // the file could not be read
    };

    // Reads the `streamLength` bytes at `streamOffset` of `Stream` (a length of 0 means up to the end).
    // True when the bytes are taken as PNG (they start with the signature), also when decoding then
    // fails; whether a picture resulted is told by the image (hasImage). A range outside `Stream`
    // answers false. GDI+ decodes first, with the token; the own decoder runs when GDI+ is absent
    // or fails.
    bool LoadStream(std::span<const uint8_t> Stream, c32bppDIB& dibClass, int64_t streamOffset = 0,
                    int64_t streamLength = 0, int32_t GlobalToken = 0);
    // Reads the file open on `fileDescriptor` from its first byte, whatever its position; the
    // descriptor is neither closed nor kept; GDI+ too is handed the descriptor's bytes, so
    // `FileName` is not used.
    bool LoadFile(int fileDescriptor, const std::string& FileName, c32bppDIB& dibClass,
                  int32_t GlobalToken = 0);

    int32_t HeaderWidth() const { return facts_.width; }
    int32_t HeaderHeight() const { return facts_.height; }
    uint8_t BitDepth() const { return facts_.bitDepth; }
    uint8_t ColourType() const { return facts_.colourType; }
    uint8_t InterlaceMethod() const { return facts_.interlace; }
    Status lastStatus() const { return status_; }
    static const char* message(Status s);

  private:
    class Source;
    bool parse(Source& src, c32bppDIB& dib);
    static bool hasSignature(Source& src);
    bool decodedByGdiplus(std::span<const uint8_t> bytes, c32bppDIB& dib, int32_t token);
    Status walk(Source& src, std::vector<uint8_t>& gathered, std::span<const uint8_t>& imageData);
    Status parseIHDR(std::span<const uint8_t> data);
    Status parsePLTE(std::span<const uint8_t> data);
    void parseTRNS(std::span<const uint8_t> data);
    Status decodeImageData(std::span<const uint8_t> gathered, c32bppDIB& dib);
    void buildDefaultPalette();

    PngImageFacts facts_;
    bool haveHeader_ = false;
    bool havePalette_ = false;
    bool haveImageData_ = false;
    Status status_ = Status::Ok;
};

} // namespace image
