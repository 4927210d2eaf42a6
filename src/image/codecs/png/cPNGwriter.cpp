/*
 * Turns a premultiplied, bottom-up picture into PNG bytes and can put such bytes on disk in place
 * of an old file. SavePNG lets preparePalette try a grey or palette form and falls back on
 * prepareTrueColour; the one that succeeds leaves top-first rows in raw_, described by
 * colourType_, transparency_ and rowLength_. SavePNG then writes the chunks, filtering and
 * compressing those rows. The members are working storage for one save, so a writer object cannot
 * serve two saves at the same time.
 */
#include "image/codecs/png/cPNGwriter.h"

#include "image/codecs/png/PngPixelDecoder.h"
#include "image/codecs/png/ZlibBinding.h"
#include "image/core/c32bppDIB.h"
#include "image/pixels/PixelMemoryLimit.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace image {

namespace {

constexpr uint8_t Signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

uint32_t pixelAt(const uint8_t* bits, int64_t i) {
    uint32_t v;
    std::memcpy(&v, bits + 4 * i, 4);
    return v;
}
unsigned alphaOf(uint32_t v) {
    return v >> 24;
}
unsigned redOf(uint32_t v) {
    return (v >> 16) & 0xff;
}
unsigned greenOf(uint32_t v) {
    return (v >> 8) & 0xff;
}
unsigned blueOf(uint32_t v) {
    return v & 0xff;
}

// A colour byte un-premultiplied by its alpha (1..254); false when it cannot have been premultiplied.
bool straight(unsigned c, unsigned a, uint8_t& out) {
    // With c at most a, the quotient fits a byte. The division truncates: c 64 with a 128 gives
    // 16320 / 128 = 127.
    if (c > a)
        return false;
    out = static_cast<uint8_t>(c * 255 / a);
    return true;
}

class ChunkWriter {
  public:
    ChunkWriter(const ZlibBinding& zlib, std::vector<uint8_t>& out) : zlib_(zlib), out_(out) {}
    // The CRC covers type and data but not the length, hence start + 4: a 13-byte IHDR adds 25
    // bytes, with the CRC taken over 17. out_.data() is read after the inserts because they may
    // move the storage.
    void chunk(const char* type, const uint8_t* data, size_t length) {
        const size_t start = out_.size();
        be32(static_cast<uint32_t>(length));
        out_.insert(out_.end(), type, type + 4);
        if (length)
            out_.insert(out_.end(), data, data + length);
        be32(zlib_.crc32(std::span<const uint8_t>(out_.data() + start + 4, length + 4)));
    }
    void be32(uint32_t v) {
        for (int i = 3; i >= 0; --i)
            out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }

  private:
    const ZlibBinding& zlib_;
    std::vector<uint8_t>& out_;
};

} // namespace

// Palette attempt: at most 256 distinct pixel values, kept sorted as signed 32-bit values.
bool cPNGwriter::preparePalette(const c32bppDIB& image) {
    const int64_t w = image.Width(), h = image.Height();
    const uint8_t* bits = image.BitsPointer();
    const bool alpha = image.Alpha();
    auto valueAt = [&](int64_t i) {
        uint32_t v = pixelAt(bits, i);
        return alpha ? v : (v | 0xff000000u); // without Alpha every pixel counts as opaque
    };
    std::vector<int32_t> values;
    values.reserve(257);
    int32_t last = 0;
    // Zero is a real pixel value, so without this flag a picture that starts with transparent
    // pixels could miss them.
    bool haveLast = false;
    for (int64_t i = 0; i < w * h; ++i) {
        auto v = static_cast<int32_t>(valueAt(i));
        if (haveLast && v == last)
            continue;
        // Inserting at the lower bound keeps the list sorted and free of duplicates, which the
        // index lookup in the last loop depends on.
        auto at = std::lower_bound(values.begin(), values.end(), v);
        if (at == values.end() || *at != v) {
            if (values.size() == 256)
                return false;
            values.insert(at, v);
        }
        last = v;
        haveLast = true;
    }
    const size_t n = values.size();
    auto valueAlpha = [&](int32_t v) { return alphaOf(static_cast<uint32_t>(v)); };

    size_t notOpaque = 0;
    // A grey PNG marks transparency with one key level, so grey allows one value that is not
    // opaque, and it must have alpha 0.
    bool greyish = true;
    for (int32_t sv : values) {
        auto v = static_cast<uint32_t>(sv);
        if (valueAlpha(sv) != 255) {
            ++notOpaque;
            if (valueAlpha(sv) != 0)
                greyish = false;
        }
        if (blueOf(v) != greenOf(v) || greenOf(v) != redOf(v))
            greyish = false;
    }
    if (notOpaque > 1)
        greyish = false;

    rowLength_ = w;
    raw_.assign(static_cast<size_t>(w * h), 0);
    if (greyish) {
        colourType_ = 0;
        int key = -1;
        if (alpha) {
            // The key is a level no visible pixel uses. If 0 is taken and a transparent value
            // exists, levels 1 to n - 1 must hold a free one, as only n - 2 other values compete
            // for them: transparent plus greys 0, 1 and 2 gives n = 4 and key 3.
            bool inUse[256] = {};
            for (int32_t sv : values)
                if (valueAlpha(sv) != 0)
                    inUse[blueOf(static_cast<uint32_t>(sv))] = true;
            if (!inUse[0]) {
                key = 0;
            } else {
                for (size_t level = 1; level < n && key < 0; ++level)
                    if (!inUse[level])
                        key = static_cast<int>(level);
            }
        }
        transparency_ = key;
        for (int64_t y = 0; y < h; ++y) {
            uint8_t* dst = raw_.data() + y * w;
            const int64_t src = (h - 1 - y) * w; // raw rows top first, memory rows bottom first
            for (int64_t x = 0; x < w; ++x) {
                uint32_t v = valueAt(src + x);
                dst[x] = static_cast<uint8_t>(alphaOf(v) == 0 && key >= 0 ? key : blueOf(v));
            }
        }
        return true;
    }

    // Palette: the values that are not opaque first, ascending; the opaque ones from the last index
    // down, the smallest taking the last index.
    colourType_ = 3;
    // Low indexes for the values that are not opaque let tRNS stop after them, since PNG takes
    // missing entries as opaque. Opaque blue 0xFF0000FF, opaque red 0xFFFF0000 and transparent 0
    // sort in that order as signed numbers and get indexes 2, 1 and 0.
    std::vector<uint8_t> indexOf(n);
    {
        size_t next = 0, fromEnd = n;
        for (size_t k = 0; k < n; ++k)
            indexOf[k] = static_cast<uint8_t>(notOpaque == 0                 ? k
                                              : valueAlpha(values[k]) != 255 ? next++
                                                                             : --fromEnd);
    }
    palette_.assign(3 * n, 0);
    alphas_.assign(notOpaque, 0);
    for (size_t k = 0; k < n; ++k) {
        auto v = static_cast<uint32_t>(values[k]);
        const unsigned a = valueAlpha(values[k]);
        uint8_t* p = palette_.data() + 3 * indexOf[k];
        if (a == 255) {
            p[0] = static_cast<uint8_t>(redOf(v));
            p[1] = static_cast<uint8_t>(greenOf(v));
            p[2] = static_cast<uint8_t>(blueOf(v));
        } else if (a != 0) {
            // A colour byte above its alpha fails the attempt; prepareTrueColour fails on the same
            // pixel, so such a picture is not encoded.
            if (!straight(redOf(v), a, p[0]) || !straight(greenOf(v), a, p[1]) ||
                !straight(blueOf(v), a, p[2]))
                return false;
        }
        if (a != 255)
            alphas_[indexOf[k]] = static_cast<uint8_t>(a);
    }
    transparency_ = notOpaque ? 0 : -1;
    for (int64_t y = 0; y < h; ++y) {
        uint8_t* dst = raw_.data() + y * w;
        const int64_t src = (h - 1 - y) * w;
        for (int64_t x = 0; x < w; ++x) {
            auto v = static_cast<int32_t>(valueAt(src + x));
            dst[x] = indexOf[static_cast<size_t>(std::lower_bound(values.begin(), values.end(), v) -
                                                 values.begin())];
        }
    }
    return true;
}

// Sets colourType_, transparency_, rowLength_ and raw_ anew, so nothing a failed palette attempt
// left in them survives.
bool cPNGwriter::prepareTrueColour(const c32bppDIB& image) {
    const int64_t w = image.Width(), h = image.Height();
    const uint8_t* bits = image.BitsPointer();
    transparency_ = -1;
    bool rgba = false;
    int key = -1;
    if (image.Alpha()) {
        for (int64_t i = 0; i < w * h && !rgba; ++i) {
            uint32_t v = pixelAt(bits, i);
            unsigned a = alphaOf(v);
            // Partial alpha needs its own channel; a transparent pixel that still carries colour
            // bytes also leads to RGBA.
            rgba = (a != 0 && a != 255) || (a == 0 && v != 0);
        }
        if (!rgba) {
            // A key colour (m, m, m) no opaque pixel has: the smallest value one channel does not use.
            for (int channel = 0; channel < 3 && key < 0; ++channel) {
                // Absence from one channel is enough: if no opaque pixel has blue 7, none can
                // equal (7, 7, 7). A channel using all 256 values is passed over; if all three are
                // full, the picture becomes RGBA.
                bool used[256] = {};
                int count = 0;
                for (int64_t i = 0; i < w * h && count < 256; ++i) {
                    uint32_t v = pixelAt(bits, i);
                    if (alphaOf(v) != 255)
                        continue;
                    unsigned c = (v >> (8 * channel)) & 0xff;
                    if (!used[c]) {
                        used[c] = true;
                        ++count;
                    }
                }
                for (int m = 0; m < 256 && count < 256; ++m)
                    if (!used[m]) {
                        key = m;
                        break;
                    }
            }
            rgba = key < 0;
        }
    }
    colourType_ = rgba ? 6 : 2;
    transparency_ = rgba ? -1 : key;
    const int channels = rgba ? 4 : 3;
    rowLength_ = w * channels;
    raw_.assign(static_cast<size_t>(rowLength_ * h), 0);
    const bool alpha = image.Alpha();
    for (int64_t y = 0; y < h; ++y) {
        uint8_t* dst = raw_.data() + y * rowLength_;
        const int64_t src = (h - 1 - y) * w;
        for (int64_t x = 0; x < w; ++x, dst += channels) {
            uint32_t v = pixelAt(bits, src + x);
            const unsigned a = alpha ? alphaOf(v) : 255;
            if (a == 255) {
                dst[0] = static_cast<uint8_t>(redOf(v));
                dst[1] = static_cast<uint8_t>(greenOf(v));
                dst[2] = static_cast<uint8_t>(blueOf(v));
                if (rgba)
                    dst[3] = 255;
            } else if (a == 0) {
                if (!rgba)
                    dst[0] = dst[1] = dst[2] = static_cast<uint8_t>(key);
            } else if (!straight(redOf(v), a, dst[0]) || !straight(greenOf(v), a, dst[1]) ||
                       !straight(blueOf(v), a, dst[2])) {
                return false;
            } else {
                // The scan above saw this partial alpha, so the rows are RGBA and dst[3] exists.
                dst[3] = static_cast<uint8_t>(a);
            }
        }
    }
    return true;
}

// The stream grows in a local vector and is moved to output at the end, so a failure does not
// leave half a stream there.
bool cPNGwriter::SavePNG(const c32bppDIB& image, std::vector<uint8_t>& output) {
    colourType_ = -1;
    if (!image.hasImage() || image.Width() < 1 || image.Height() < 1)
        return false;
    ZlibBinding zlib;
    if (!zlib.isPresent())
        return false;
    std::vector<uint8_t> out;
    try {
        if (!preparePalette(image) && !prepareTrueColour(image)) {
            output.clear();
            return false;
        }
        const int64_t w = image.Width(), h = image.Height();
        out.reserve(64 + palette_.size() + alphas_.size() + raw_.size() / 2);
        out.insert(out.end(), Signature, Signature + 8);
        ChunkWriter cw(zlib, out);
        uint8_t ihdr[13] = {};
        for (int i = 0; i < 4; ++i) {
            ihdr[i] = static_cast<uint8_t>(uint32_t(w) >> (24 - 8 * i));
            ihdr[4 + i] = static_cast<uint8_t>(uint32_t(h) >> (24 - 8 * i));
        }
        ihdr[8] = 8;
        ihdr[9] = static_cast<uint8_t>(colourType_);
        cw.chunk("IHDR", ihdr, sizeof ihdr);
        // PNG requires PLTE before tRNS and both before IDAT.
        if (colourType_ == 3)
            cw.chunk("PLTE", palette_.data(), palette_.size());
        if (transparency_ != -1) {
            const auto m = static_cast<uint8_t>(transparency_);
            if (colourType_ == 0) {
                // tRNS key samples take two bytes even at depth 8, high byte first.
                const uint8_t t[2] = {0, m};
                cw.chunk("tRNS", t, 2);
            } else if (colourType_ == 2) {
                const uint8_t t[6] = {0, m, 0, m, 0, m};
                cw.chunk("tRNS", t, 6);
            } else {
                cw.chunk("tRNS", alphas_.data(), alphas_.size());
            }
        }

        // Filtered rows: None for grey and palette, Paeth (PNG specification, 9.4) for true colour.
        const int64_t L = rowLength_;
        // One extra byte per row holds the filter type: a 10-pixel RGB row takes 31 bytes.
        std::vector<uint8_t> filtered(static_cast<size_t>(h * (L + 1)));
        const bool paeth = colourType_ == 2 || colourType_ == 6;
        const int bpp = colourType_ == 6 ? 4 : 3;
        for (int64_t y = 0; y < h; ++y) {
            const uint8_t* row = raw_.data() + y * L;
            const uint8_t* up = y > 0 ? row - L : nullptr;
            uint8_t* dst = filtered.data() + y * (L + 1);
            dst[0] = paeth ? 4 : 0;
            if (!paeth) {
                std::memcpy(dst + 1, row, static_cast<size_t>(L));
                continue;
            }
            // Predictions use the unfiltered bytes one pixel left, above and above left, 0 outside
            // the picture. The difference wraps modulo 256, as the decoder's addition does: 10
            // minus a prediction of 20 is stored as 246.
            for (int64_t i = 0; i < L; ++i) {
                const int a = i >= bpp ? row[i - bpp] : 0;
                const int b = up ? up[i] : 0;
                const int c = up && i >= bpp ? up[i - bpp] : 0;
                dst[1 + i] = static_cast<uint8_t>(row[i] - PngPixelDecoder::paethPredictor(a, b, c));
            }
        }
        // clear alone would keep the capacity; shrink_to_fit asks for it back before compression
        // needs memory.
        raw_.clear();
        raw_.shrink_to_fit();
        std::vector<uint8_t> idat;
        // Paeth-filtered rows compress best with zlib's filtered strategy; unfiltered ones as usual.
        const int rc = paeth ? zlib.compressFiltered(filtered, 9, idat) : zlib.compress(filtered, 9, idat);
        if (rc != ZlibBinding::Ok) {
            output.clear();
            return false;
        }
        cw.chunk("IDAT", idat.data(), idat.size());
        cw.chunk("IEND", nullptr, 0);
    } catch (const std::bad_alloc&) {
        output.clear();
        return false;
    }
    output = std::move(out);
    return true;
}

// The suffix keeps the temporary file in the target's folder, so rename stays within one file
// system and replaces the name in one step. mkstemp fills in the X characters in place.
bool cPNGwriter::replaceFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::string temp = path + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0)
        return false;
    // The new file gets the old file's mode, or the usual mode for a new file.
    struct stat old;
    // mkstemp opens the file to its owner alone, so the mode is set by hand.
    mode_t mode;
    if (stat(path.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        // umask is read by setting it, so it is put back at once; a mask of 022 gives 0644.
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    bool ok = fchmod(fd, mode) == 0;
    size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from done; an interrupted call is
    // repeated.
    while (ok && done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<size_t>(n);
    }
    // Flushing before the rename keeps the target name from pointing at data not yet on disk.
    ok = ok && fsync(fd) == 0;
    // close stands first so that the descriptor is released after an earlier failure too.
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temp.c_str(), path.c_str()) == 0;
    if (!ok)
        unlink(temp.c_str());
    return ok;
}

bool cPNGwriter::SavePNGFile(const c32bppDIB& image, const std::string& path) {
    std::vector<uint8_t> bytes;
    return SavePNG(image, bytes) && replaceFile(path, bytes);
}

} // namespace image
