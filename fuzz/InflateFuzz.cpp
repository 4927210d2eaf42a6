// The own inflater against zlib: the first two bytes give the output room (little-endian), the rest is
// the zlib stream. Any difference in verdict or output aborts.
#include "image/codecs/png/cInflate.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <zlib.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    size_t room = data[0] | (size_t(data[1]) << 8);
    if (room == 0)
        return 0; // zlib's uncompress reads a room of 0 as one byte
    std::vector<uint8_t> stream(data + 2, data + size);

    std::vector<uint8_t> ours(room), theirs(room);
    size_t written = 0;
    image::cInflate inflater;
    bool ok = inflater.Inflate(stream, ours, written) == image::cInflate::Status::Ok;
    uLongf len = room;
    bool zok = uncompress(theirs.data(), &len, stream.data(), stream.size()) == Z_OK;
    if (ok != zok || (ok && (written != len || std::memcmp(ours.data(), theirs.data(), len) != 0))) {
        std::fprintf(stderr, "inflater and zlib disagree: ours %d, zlib %d\n", ok, zok);
        std::abort();
    }
    return 0;
}
