#include "files/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {

int openForReading(const char* path) {
    if (path == nullptr || *path == '\0')
        return -1;
    // Without O_NONBLOCK the open of a FIFO waits for a writer, and that of some devices for the device.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    // A regular file never blocks; the descriptor is handed out as an ordinary one.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

std::int64_t regularFileSize(int fd) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return static_cast<std::int64_t>(st.st_size);
}

std::int64_t readUpTo(int fd, void* buffer, std::int64_t capacity) {
    auto* at = static_cast<char*>(buffer);
    std::int64_t have = 0;
    while (have < capacity) {
        const ssize_t n = ::read(fd, at + have, static_cast<std::size_t>(capacity - have));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        have += n;
    }
    return have;
}

void closeFile(int fd) {
    if (fd >= 0)
        ::close(fd);
}

} // namespace files
