#pragma once
// Reads the first image of a GIF (GIF87a or GIF89a) held in a range of bytes into a c32bppDIB, with the
// single transparent colour index of GIF89a as full transparency. Later images, the logical screen's
// background and the image's position are not used. Every read is bounds-checked.
#include <cstdint>
#include <span>
#include <vector>

namespace image {

class c32bppDIB;

class cGIFparser {
  public:
    // True when the bytes were taken as GIF: a GIF header, an image descriptor after the extensions,
    // image data of at least a few bytes and a colour table. A GIF that then fails to decode (cut short,
    // too large) also answers true, with the image emptied; other data answer false, the image as it was.
    bool LoadStream(std::span<const uint8_t> inStream, c32bppDIB& cHost, int64_t streamOffset = 0,
                    int64_t streamLength = 0);

  private:
    enum class Outcome { NotGif, Taken, Failed };
    Outcome parse(std::span<const uint8_t> s, c32bppDIB& dib);
};

} // namespace image
