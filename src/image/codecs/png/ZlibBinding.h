#pragma once
// zlib found at run time: "libz.so.1", then "libz.so". The component works without it (own inflater,
// no CRC checks, no PNG writing). One binding serves the PNG reader, the PNG writer and the probes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace image {

class ZlibBinding {
  public:
    // zlib's own result codes that callers look at.
    enum Result : int { Ok = 0, DataError = -3, MemError = -4, BufError = -5 };

    using Crc32Fn = unsigned long (*)(unsigned long, const unsigned char*, unsigned int);
    using UncompressFn = int (*)(unsigned char*, unsigned long*, const unsigned char*, unsigned long);
    using Compress2Fn = int (*)(unsigned char*, unsigned long*, const unsigned char*, unsigned long, int);
    using CompressFn = int (*)(unsigned char*, unsigned long*, const unsigned char*, unsigned long);
    using CompressBoundFn = unsigned long (*)(unsigned long);

    // Probes (modParsers::FindZlib's rule) and, when a library exporting "crc32" is found, keeps it
    // loaded for this object's life: each load and save probes anew and keeps nothing afterwards.
    ZlibBinding();
    ~ZlibBinding();
    ZlibBinding(const ZlibBinding&) = delete;
    ZlibBinding& operator=(const ZlibBinding&) = delete;

    // A library exporting "crc32" was found.
    bool isPresent() const { return handle_ != nullptr; }
    // 2: the first name ("libz.so.1"), 1: the second ("libz.so"), 0: none.
    int which() const { return which_; }
    // The name that was found; the second name when none was.
    const std::string& libraryName() const { return name_; }
    bool hasCompress2() const { return compress2_ != nullptr; }

    // CRC-32 of the PNG and zlib formats, from 0. Only when present.
    uint32_t crc32(std::span<const uint8_t> bytes) const;
    // zlib's uncompress into dest; destLen holds the bytes written on success. Returns zlib's code.
    int uncompress(std::span<uint8_t> dest, size_t& destLen, std::span<const uint8_t> src) const;
    // compress2 at the given level when exported, otherwise compress (zlib's default level).
    // Returns zlib's code; out holds exactly the stream on success.
    int compress(std::span<const uint8_t> src, int level, std::vector<uint8_t>& out) const;
    // One zlib stream of `src` at `level` with the "filtered" strategy, the one made for filtered PNG
    // rows (small differences); falls back on compress when deflate is not exported.
    int compressFiltered(std::span<const uint8_t> src, int level, std::vector<uint8_t>& out) const;

    // Tests: the names tried in place of "libz.so.1" and "libz.so" (empty list: the real names).
    static void setLibraryNamesForTesting(std::vector<std::string> names);

  private:
    void* handle_ = nullptr;
    int which_ = 0;
    std::string name_;
    Crc32Fn crc32_ = nullptr;
    UncompressFn uncompress_ = nullptr;
    Compress2Fn compress2_ = nullptr;
    CompressFn compress_ = nullptr;
    CompressBoundFn compressBound_ = nullptr;
    void* deflateInit2_ = nullptr;
    void* deflate_ = nullptr;
    void* deflateEnd_ = nullptr;
};

} // namespace image
