#include "image/codecs/png/cPNGparser.h"

#include "image/codecs/png/ZlibBinding.h"
#include "image/codecs/png/cInflate.h"
#include "image/core/c32bppDIB.h"
#include "image/core/cGDIPlus.h"
#include "image/core/modParsers.h"
#include "image/pixels/PixelMemoryLimit.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace image {

namespace {

constexpr uint8_t Signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
// Files and ranges of this size or less are not PNG pictures for the component.
constexpr uint64_t SmallestFile = 57;
constexpr uint64_t MaxDeflateExpansion = 1032;

uint32_t bigEndian32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

bool isType(const uint8_t* t, const char* name) {
    return std::memcmp(t, name, 4) == 0;
}

} // namespace

// The bytes being read: the caller's range, read in place, or an open file, read one chunk at a time.
class cPNGparser::Source {
  public:
    explicit Source(std::span<const uint8_t> bytes) : bytes_(bytes), size_(bytes.size()) {}
    Source(int fd, uint64_t size) : fd_(fd), size_(size) {}

    uint64_t size() const { return size_; }
    // Views handed out stay valid for the whole load (the caller's bytes, not a chunk buffer).
    bool viewsStay() const { return fd_ < 0; }

    // The n bytes at offset, which the caller has checked lie inside the data.
    bool read(uint64_t offset, uint64_t n, std::span<const uint8_t>& view) {
        if (offset > size_ || n > size_ - offset)
            return false;
        if (fd_ < 0) {
            view = bytes_.subspan(offset, n);
            return true;
        }
        try {
            buf_.resize(n);
        } catch (const std::bad_alloc&) {
            return false;
        }
        uint64_t done = 0;
        while (done < n) {
            ssize_t got = pread(fd_, buf_.data() + done, n - done, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            done += static_cast<uint64_t>(got);
        }
        view = std::span<const uint8_t>(buf_.data(), n);
        return true;
    }

  private:
    std::span<const uint8_t> bytes_;
    int fd_ = -1;
    uint64_t size_ = 0;
    std::vector<uint8_t> buf_;
};

const char* cPNGparser::message(Status s) {
    switch (s) {
    case Status::Ok:
        return "ok";
    case Status::NotPng:
        return "not a PNG signature";
    case Status::ChunkOutside:
        return "chunk runs past the end of the data";
    case Status::ChunkTooLong:
        return "chunk length of 2^31 or more";
    case Status::BadCrc:
        return "chunk CRC mismatch";
    case Status::IhdrNotFirst:
        return "IHDR missing, not first or repeated";
    case Status::BadIhdr:
        return "invalid IHDR";
    case Status::BadPlte:
        return "invalid PLTE";
    case Status::NoImageData:
        return "no image data";
    case Status::TooLarge:
        return "picture exceeds the pixel-memory limit";
    case Status::OutOfMemory:
        return "out of memory";
    case Status::InflateFailed:
        return "image data do not decompress";
    case Status::DecodeFailed:
        return "bad filter type or palette index";
    case Status::ReadFailed:
        return "file cannot be read";
    }
    return "unknown";
}

bool cPNGparser::LoadStream(std::span<const uint8_t> Stream, c32bppDIB& dibClass, int64_t streamOffset,
                            int64_t streamLength, int32_t GlobalToken) {
    status_ = Status::NotPng;
    const auto part = modParsers::StreamPart(Stream, streamOffset, streamLength);
    if (!part)
        return false;
    Source src(*part);
    if (hasSignature(src) && decodedByGdiplus(*part, dibClass, GlobalToken))
        return true;
    return parse(src, dibClass);
}

bool cPNGparser::LoadFile(int fileDescriptor, const std::string&, c32bppDIB& dibClass, int32_t GlobalToken) {
    status_ = Status::NotPng;
    struct stat st;
    if (fileDescriptor < 0 || fstat(fileDescriptor, &st) != 0 || st.st_size < 0)
        return false;
    const auto size = static_cast<uint64_t>(st.st_size);
    if (size < SmallestFile)
        return false;
    Source src(fileDescriptor, size);
    // GDI+ decodes the bytes of the open file, never the file a name may meanwhile stand for.
    std::span<const uint8_t> whole;
    if (hasSignature(src) && cGDIPlus::present() && size <= uint64_t(INT32_MAX) && src.read(0, size, whole)) {
        if (decodedByGdiplus(whole, dibClass, GlobalToken))
            return true;
    }
    return parse(src, dibClass);
}

bool cPNGparser::hasSignature(Source& src) {
    std::span<const uint8_t> sig;
    return src.size() >= sizeof Signature && src.read(0, sizeof Signature, sig) &&
           std::memcmp(sig.data(), Signature, sizeof Signature) == 0;
}

// GDI+ decodes first; the own decoder runs when it is absent or fails.
bool cPNGparser::decodedByGdiplus(std::span<const uint8_t> bytes, c32bppDIB& dib, int32_t token) {
    if (!cGDIPlus().LoadImageGDIplus("", bytes, dib, token))
        return false;
    facts_ = PngImageFacts{};
    facts_.width = dib.Width();
    facts_.height = dib.Height();
    status_ = Status::Ok;
    return true;
}

bool cPNGparser::parse(Source& src, c32bppDIB& dib) {
    facts_ = PngImageFacts{};
    haveHeader_ = havePalette_ = haveImageData_ = false;
    if (!hasSignature(src)) {
        status_ = Status::NotPng;
        return false;
    }
    // From here on the data count as PNG, whether or not a picture results.
    std::vector<uint8_t> gathered;
    std::span<const uint8_t> imageData;
    status_ = walk(src, gathered, imageData);
    if (status_ == Status::Ok && imageData.empty())
        status_ = Status::NoImageData;
    if (status_ == Status::Ok)
        status_ = decodeImageData(imageData, dib);
    return true;
}

// The chunk walk (PNG specification, 5.3 and 5.6): length, type, data, CRC over type and data.
// The image data end up in `imageData`: the one IDAT chunk's data in place when the bytes stay
// readable, otherwise the IDAT data gathered in `gathered`.
cPNGparser::Status cPNGparser::walk(Source& src, std::vector<uint8_t>& gathered,
                                    std::span<const uint8_t>& imageData) {
    ZlibBinding zlib;
    uint64_t pos = sizeof Signature;
    for (bool first = true;; first = false) {
        if (src.size() - pos < 12)
            return Status::ChunkOutside; // the data end without IEND
        std::span<const uint8_t> head;
        if (!src.read(pos, 4, head))
            return Status::ReadFailed;
        const uint32_t length = bigEndian32(head.data());
        if (length >= 0x80000000u)
            return Status::ChunkTooLong;
        if (src.size() - pos - 12 < length)
            return Status::ChunkOutside;
        std::span<const uint8_t> chunk; // type and data, then the CRC
        if (!src.read(pos + 4, uint64_t(length) + 8, chunk))
            return Status::ReadFailed;
        const uint8_t* type = chunk.data();
        const std::span<const uint8_t> data = chunk.subspan(4, length);
        const uint32_t storedCrc = bigEndian32(chunk.data() + 4 + length);
        // CRCs are checked when zlib is there to compute them, a stored 0 like any other value.
        const bool crcOk = !zlib.isPresent() || zlib.crc32(chunk.first(4 + length)) == storedCrc;
        pos += uint64_t(length) + 12;

        if (first != isType(type, "IHDR"))
            return Status::IhdrNotFirst; // IHDR first, and only once
        if (isType(type, "IEND"))
            return Status::Ok;
        if (isType(type, "IHDR")) {
            if (!crcOk)
                return Status::BadCrc;
            Status s = parseIHDR(data);
            if (s != Status::Ok)
                return s;
        } else if (length == 0) {
            continue; // any other empty chunk is skipped unexamined
        } else if (isType(type, "PLTE")) {
            // Only palette pictures use a palette; elsewhere PLTE never fails the picture, as
            // libpng reads it (suggested palettes of RGB pictures, palettes of grey ones).
            if (facts_.colourType != 3)
                continue;
            if (!crcOk)
                return Status::BadCrc;
            Status s = parsePLTE(data);
            if (s != Status::Ok)
                return s;
        } else if (isType(type, "tRNS")) {
            if (crcOk)
                parseTRNS(data);
        } else if (isType(type, "IDAT")) {
            if (!crcOk)
                return Status::BadCrc;
            try {
                if (!haveImageData_ && src.viewsStay()) {
                    imageData = data; // read in place
                } else {
                    if (gathered.empty()) {
                        gathered.reserve(
                            static_cast<size_t>(std::min<uint64_t>(src.size() / 2 + 1, src.size())));
                        gathered.assign(imageData.begin(), imageData.end());
                    }
                    gathered.insert(gathered.end(), data.begin(), data.end());
                    imageData = gathered;
                }
            } catch (const std::bad_alloc&) {
                return Status::OutOfMemory;
            }
            haveImageData_ = true;
        }
        // Every other chunk, ancillary or critical, is skipped.
    }
}

// IHDR (PNG specification, 11.2.2): 13 bytes; width and height 1 to 2^31 - 1; a depth the colour type
// allows; compression, filter and interlace methods 0, 0 and 0 or 1.
cPNGparser::Status cPNGparser::parseIHDR(std::span<const uint8_t> d) {
    if (d.size() != 13)
        return Status::BadIhdr;
    const uint32_t w = bigEndian32(d.data()), h = bigEndian32(d.data() + 4);
    if (w < 1 || h < 1 || w > 0x7fffffffu || h > 0x7fffffffu)
        return Status::BadIhdr;
    if (d[10] != 0 || d[11] != 0 || d[12] > 1)
        return Status::BadIhdr;
    if (PngPixelDecoder::bitsPerPixel(d[9], d[8]) == 0)
        return Status::BadIhdr;
    // At most 67,108,863 pixels: width × 32 × height fits a signed 32-bit value.
    if (uint64_t(w) * 32 * uint64_t(h) > 0x7fffffffu)
        return Status::TooLarge;
    facts_.width = static_cast<int32_t>(w);
    facts_.height = static_cast<int32_t>(h);
    facts_.bitDepth = d[8];
    facts_.colourType = d[9];
    facts_.interlace = d[12];
    haveHeader_ = true;
    return Status::Ok;
}

// PLTE (11.2.3) of a palette picture: 1 to 256 entries of 3 bytes, once, before the image data.
cPNGparser::Status cPNGparser::parsePLTE(std::span<const uint8_t> d) {
    if (havePalette_ || haveImageData_ || d.size() % 3 != 0 || d.size() > 3 * 256)
        return Status::BadPlte;
    facts_.palette.assign(d.begin(), d.end());
    havePalette_ = true;
    return Status::Ok;
}

// tRNS (11.3.2): before the image data; a palette picture's alphas (after PLTE, no more entries than
// the palette), a grey level of 2 bytes or an RGB colour of 6. Anything else only drops transparency.
void cPNGparser::parseTRNS(std::span<const uint8_t> d) {
    if (haveImageData_)
        return;
    auto sample = [&](size_t i) { return static_cast<uint16_t>(d[i] << 8 | d[i + 1]); };
    switch (facts_.colourType) {
    case 0:
        facts_.hasTransparency = d.size() == 2;
        if (facts_.hasTransparency)
            facts_.keyGrey = sample(0);
        break;
    case 2:
        facts_.hasTransparency = d.size() == 6;
        if (facts_.hasTransparency) {
            facts_.keyRed = sample(0);
            facts_.keyGreen = sample(2);
            facts_.keyBlue = sample(4);
        }
        break;
    case 3:
        facts_.hasTransparency = havePalette_ && d.size() <= facts_.palette.size() / 3;
        if (facts_.hasTransparency) {
            facts_.transparency.assign(256, 255);
            std::memcpy(facts_.transparency.data(), d.data(), d.size());
        }
        break;
    default:
        break; // grey and RGB with alpha carry their own
    }
}

void cPNGparser::buildDefaultPalette() {
    if (facts_.colourType != 3 || !facts_.palette.empty())
        return;
    facts_.palette.assign(3 * 256, 0);
    if (facts_.bitDepth == 1)
        facts_.palette[3] = facts_.palette[4] = facts_.palette[5] = 255;
}

cPNGparser::Status cPNGparser::decodeImageData(std::span<const uint8_t> gathered, c32bppDIB& dib) {
    const uint64_t rawSize = PngPixelDecoder::rawSize(facts_);
    // The picture must stay within the pixel-memory limit before anything is allocated. The
    // decompressed data are held to the format's own size (IHDR bounds the picture to 67,108,863
    // pixels), not to the limit: a 16-bit RGBA picture's data are twice its pixel memory.
    if (rawSize == 0 || allowedPixelBytes(int64_t(facts_.width) * 4, facts_.height) == 0)
        return Status::TooLarge;
    // DEFLATE expands one byte to at most 1032 (a 258-byte copy per two bits): data that cannot fill
    // the picture come from a broken file, and must not make a few bytes allocate megabytes.
    if (rawSize / MaxDeflateExpansion > gathered.size())
        return Status::InflateFailed;
    // Allocated without clearing: the decompressor writes it from the start and the rest is cleared
    // after it.
    std::unique_ptr<uint8_t[]> rawBytes(new (std::nothrow) uint8_t[static_cast<size_t>(rawSize)]);
    if (!rawBytes)
        return Status::OutOfMemory;
    const std::span<uint8_t> raw(rawBytes.get(), static_cast<size_t>(rawSize));

    bool inflated = false;
    bool refused = false;
    size_t written = 0;
    {
        ZlibBinding zlib;
        if (zlib.isPresent()) {
            int rc = zlib.uncompress(raw, written, gathered);
            inflated = rc == ZlibBinding::Ok;
            // zlib's verdict on bad data stands; only a zlib that could not work falls back.
            refused = rc == ZlibBinding::DataError || rc == ZlibBinding::BufError;
        }
    }
    if (!inflated && !refused) {
        cInflate inflater;
        inflated = inflater.Inflate(gathered, raw, written) == cInflate::Status::Ok;
    }
    if (!inflated)
        return Status::InflateFailed;
    // A stream that ends early leaves the rest of the rows zero.
    std::memset(raw.data() + written, 0, raw.size() - written);

    buildDefaultPalette();
    if (!dib.InitializeDIB(facts_.width, facts_.height))
        return Status::TooLarge;
    if (PngPixelDecoder::decode(facts_, raw, dib) != PngPixelDecoder::Status::Ok) {
        dib.DestroyDIB();
        return Status::DecodeFailed;
    }
    dib.SetAlpha(facts_.colourType == 4 || facts_.colourType == 6 || facts_.hasTransparency);
    dib.SetImageType(FormatPng);
    return Status::Ok;
}

} // namespace image
