/*
 * Loads zlib at run time and offers checksums, decompression and compression through the functions
 * it exports. The constructor picks a library and looks up its symbols once; only crc32 is
 * required, so the other pointers may be null and the methods test the ones they need.
 * compressFiltered() falls back to compress(), which itself falls back from compress2 to the plain
 * call. The handle stays open until the destructor, because the pointers lead into the library.
 */
#include "image/codecs/png/ZlibBinding.h"

#include "image/core/modParsers.h"

#include <algorithm>
#include <climits>
#include <dlfcn.h>
// Types and constants only: every function is looked up at run time.
#include <zlib.h>

namespace image {

namespace {
std::vector<std::string>& testNames() {
    static std::vector<std::string> names;
    return names;
}
} // namespace

// Affects bindings constructed afterwards; an empty list brings back the default names.
void ZlibBinding::setLibraryNamesForTesting(std::vector<std::string> names) {
    testNames() = std::move(names);
}

ZlibBinding::ZlibBinding() {
    std::vector<std::string> names = testNames();
    if (names.empty())
        names = {"libz.so.1", "libz.so"};
    // The probe decides which library serves (a bare name exporting crc32); the binding keeps it.
    modParsers::ZlibProbe probe;
    const bool found = modParsers::FindZlibAmong(names, probe, false);
    name_ = probe.libraryName;
    if (!found)
        return;
    void* h = dlopen(probe.libraryName.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto crc = h ? reinterpret_cast<Crc32Fn>(dlsym(h, "crc32")) : nullptr;
    if (!crc) {
        if (h)
            dlclose(h);
        return;
    }
    handle_ = h;
    which_ = probe.which;
    crc32_ = crc;
    uncompress_ = reinterpret_cast<UncompressFn>(dlsym(h, "uncompress"));
    compress2_ = reinterpret_cast<Compress2Fn>(dlsym(h, "compress2"));
    compress_ = reinterpret_cast<CompressFn>(dlsym(h, "compress"));
    compressBound_ = reinterpret_cast<CompressBoundFn>(dlsym(h, "compressBound"));
    // deflateInit2 is a macro in zlib.h; the library exports the function with the trailing
    // underscore.
    deflateInit2_ = dlsym(h, "deflateInit2_");
    deflate_ = dlsym(h, "deflate");
    deflateEnd_ = dlsym(h, "deflateEnd");
}

ZlibBinding::~ZlibBinding() {
    if (handle_)
        dlclose(handle_);
}

uint32_t ZlibBinding::crc32(std::span<const uint8_t> bytes) const {
    if (!crc32_)
        return 0;
    unsigned long crc = 0;
    while (!bytes.empty()) {
        // zlib takes the length as an unsigned int, so long input goes in pieces with the running
        // value carried over: 5,000,000,000 bytes need three calls.
        size_t n = std::min<size_t>(bytes.size(), UINT_MAX / 2);
        crc = crc32_(crc, bytes.data(), static_cast<unsigned int>(n));
        bytes = bytes.subspan(n);
    }
    return static_cast<uint32_t>(crc);
}

int ZlibBinding::uncompress(std::span<uint8_t> dest, size_t& destLen, std::span<const uint8_t> src) const {
    destLen = 0;
    if (!uncompress_)
        return MemError;
    // Holds the room in `dest` before the call and the bytes produced after it. Output shorter
    // than `dest` is still Ok, and destLen tells the caller how much is valid.
    unsigned long len = dest.size();
    int rc = uncompress_(dest.data(), &len, src.data(), src.size());
    if (rc == Ok)
        destLen = len;
    return rc;
}

int ZlibBinding::compress(std::span<const uint8_t> src, int level, std::vector<uint8_t>& out) const {
    if (!compress2_ && !compress_)
        return MemError;
    // The classic bound (1% + 12) and zlib's own, whichever is larger.
    uint64_t cap = src.size() + src.size() / 100 + 13;
    // For 1000 bytes the first bound is 1000 + 10 + 13 = 1023; the library's own can only raise
    // it.
    if (compressBound_)
        cap = std::max<uint64_t>(cap, compressBound_(src.size()));
    try {
        out.assign(cap, 0);
    } catch (const std::bad_alloc&) {
        return MemError;
    }
    unsigned long len = out.size();
    int rc = compress2_ ? compress2_(out.data(), &len, src.data(), src.size(), level)
                        : compress_(out.data(), &len, src.data(), src.size());
    if (rc == Ok)
        out.resize(len);
    else
        out.clear();
    return rc;
}

int ZlibBinding::compressFiltered(std::span<const uint8_t> src, int level, std::vector<uint8_t>& out) const {
    using InitFn = int (*)(z_streamp, int, int, int, int, int, const char*, int);
    using DeflateFn = int (*)(z_streamp, int);
    using EndFn = int (*)(z_streamp);
    auto zversion = reinterpret_cast<const char* (*)()>(handle_ ? dlsym(handle_, "zlibVersion") : nullptr);
    if (!deflateInit2_ || !deflate_ || !deflateEnd_ || !zversion)
        return compress(src, level, out);
    // The zeroed allocator fields make zlib use its own allocator. The version string comes from
    // the loaded library itself, so zlib's version check holds, while the structure size still has
    // to match.
    z_stream z{};
    if (reinterpret_cast<InitFn>(deflateInit2_)(&z, level, Z_DEFLATED, 15, 8, Z_FILTERED, zversion(),
                                                static_cast<int>(sizeof(z_stream))) != Z_OK)
        return MemError;
    int rc = Z_OK;
    try {
        out.assign(std::max<size_t>(src.size() / 4, 1024), 0);
        const uint8_t* in = src.data();
        size_t inLeft = src.size();
        size_t produced = 0;
        for (;;) {
            const uInt chunkIn = static_cast<uInt>(std::min<size_t>(inLeft, 1u << 30));
            z.next_in = const_cast<Bytef*>(in);
            z.avail_in = chunkIn;
            // A full buffer doubles. The output pointer is set anew on each turn because resize()
            // may move the data.
            if (produced == out.size())
                out.resize(out.size() * 2);
            z.next_out = out.data() + produced;
            z.avail_out = static_cast<uInt>(std::min<size_t>(out.size() - produced, 1u << 30));
            const uInt outBefore = z.avail_out;
            // Z_FINISH goes with the last piece, which for empty input is the very first call, and
            // is repeated until Z_STREAM_END.
            rc = reinterpret_cast<DeflateFn>(deflate_)(&z, chunkIn == inLeft ? Z_FINISH : Z_NO_FLUSH);
            const size_t used = chunkIn - z.avail_in;
            in += used;
            inLeft -= used;
            produced += outBefore - z.avail_out;
            if (rc == Z_STREAM_END) {
                rc = Z_OK;
                break;
            }
            // Z_BUF_ERROR only says that this call could make no progress, so the loop goes on.
            if (rc != Z_OK && rc != Z_BUF_ERROR)
                break;
        }
        out.resize(rc == Z_OK ? produced : 0);
    } catch (const std::bad_alloc&) {
        rc = MemError;
        out.clear();
    }
    // Reached after success, a zlib error and bad_alloc alike, so the stream's memory is released.
    reinterpret_cast<EndFn>(deflateEnd_)(&z);
    return rc;
}

} // namespace image
