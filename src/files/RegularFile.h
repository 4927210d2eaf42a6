#pragma once
// Reading a file that someone named (typed, chosen, dropped or stored) without letting it hang or
// exhaust the program: the open never blocks, only a regular file is read, and a size cap holds. A
// FIFO, a device, a socket or a folder fails at once, as a file that cannot be read.
//
// Plain POSIX, no Qt: the image component and the platform layer both read through it.
#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>

namespace files {

// Opens a regular file for reading without waiting on it (a native, UTF-8 path); the descriptor,
// or -1 when the file is missing, cannot be opened or is no regular file. The caller closes it.
int openForReading(const char* path);

// The size of the regular file behind a descriptor, or -1.
std::int64_t regularFileSize(int fd);

// Reads from the descriptor until the end of the file or until `capacity` bytes have come; the
// count read, or -1 when a read fails.
std::int64_t readUpTo(int fd, void* buffer, std::int64_t capacity);

void closeFile(int fd);

// The rest of an open regular file into a byte container (std::vector<std::uint8_t>, QByteArray):
// nothing when it is no regular file, holds more than maxBytes (also when it grew past that while
// it was read), the memory cannot be had or a read fails.
template <class Bytes> std::optional<Bytes> readAll(int fd, std::int64_t maxBytes) {
    const std::int64_t size = regularFileSize(fd);
    if (size < 0 || maxBytes < 0 || size > maxBytes)
        return std::nullopt;
    try {
        Bytes bytes;
        std::int64_t have = 0;
        // One byte more than the file holds is asked for, so a file that grew since is seen.
        std::int64_t want = size + 1;
        for (;;) {
            bytes.resize(static_cast<typename Bytes::size_type>(want));
            const std::int64_t n = readUpTo(fd, bytes.data() + have, want - have);
            if (n < 0)
                return std::nullopt;
            have += n;
            if (have < want)
                break; // the end of the file
            if (have > maxBytes)
                return std::nullopt;
            want = std::min<std::int64_t>(maxBytes + 1, have + 64 * 1024);
        }
        bytes.resize(static_cast<typename Bytes::size_type>(have));
        return bytes;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

// The whole regular file at path, as readAll reads it; nothing when it cannot be opened.
template <class Bytes> std::optional<Bytes> readWholeFile(const char* path, std::int64_t maxBytes) {
    const int fd = openForReading(path);
    if (fd < 0)
        return std::nullopt;
    std::optional<Bytes> bytes = readAll<Bytes>(fd, maxBytes);
    closeFile(fd);
    return bytes;
}

} // namespace files
