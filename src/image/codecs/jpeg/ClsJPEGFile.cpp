/*
 * Writes a byte vector to disk so that it appears under its final name in one step. Write()
 * creates a temporary file, WriteAll() fills and flushes it, and once it is closed rename() or
 * RenameNoReplace() gives it the final name; SyncFolder() comes last. Failures leave through
 * Fail() as exceptions, and once the temporary file exists Write() unlinks it before passing them
 * on.
 */
#include "image/codecs/jpeg/ClsJPEGFile.h"

#include "image/codecs/jpeg/ClsJPEGError.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace image {

namespace {

[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& name, int err) {
    throw ClsJPEGError(ClsJPEGError::FileError,
                       what + "：" + name.string() + "（" + std::strerror(err) + "）");
}

// Creates a new, empty temporary file beside `fileName`; the umask applies to its mode as to any
// new file of the program.
int CreateTemporary(const std::filesystem::path& fileName, std::filesystem::path& temporary) {
    std::random_device seed;
    std::mt19937_64 random(seed());
    // A bare file name has an empty parent path, which stands for the current folder. Rename and
    // hard link both need the two names on one file system.
    const std::filesystem::path folder = fileName.has_parent_path() ? fileName.parent_path() : ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(random()));
        temporary = folder / ("." + fileName.filename().string() + suffix);
        // O_EXCL makes an existing name fail with EEXIST, so another writer's file is never
        // opened; only that error earns a new random name.
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
            Fail("无法创建文件", fileName, errno);
    }
    Fail("无法创建文件", fileName, EEXIST);
}

void WriteAll(int fd, const std::vector<std::uint8_t>& bytes, const std::filesystem::path& name) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write() may take fewer bytes than asked, so `done` advances by what it took; after EINTR
        // the same range is tried again.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail("无法写入文件", name, errno);
        }
        done += static_cast<std::size_t>(n);
    }
    // Flushed before the rename, so that the final name does not reach the disk ahead of its data.
    if (::fsync(fd) != 0)
        Fail("无法写入文件", name, errno);
}

// Moves `from` to `to` only when `to` does not exist; false when it does.
bool RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    if (errno != EINVAL && errno != ENOSYS)
        Fail("无法写入文件", to, errno);
    // A file system without the no-replace rename: a hard link is just as exclusive.
    if (::link(from.c_str(), to.c_str()) != 0) {
        if (errno == EEXIST)
            return false;
        Fail("无法写入文件", to, errno);
    }
    ::unlink(from.c_str());
    return true;
}

// Flushes the folder entry made by the rename. Errors are ignored, as the file already bears its
// final name by then.
void SyncFolder(const std::filesystem::path& fileName) {
    const std::filesystem::path folder = fileName.has_parent_path() ? fileName.parent_path() : ".";
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

// lstat() does not follow links, which is how a dangling link counts as taken. Any lstat()
// failure, not just a missing name, gives false.
bool ClsJPEGFile::NameTaken(const std::filesystem::path& fileName) {
    struct stat st;
    return ::lstat(fileName.c_str(), &st) == 0;
}

ClsJPEGFile::Result ClsJPEGFile::Write(const std::filesystem::path& fileName,
                                       const std::vector<std::uint8_t>& bytes, bool overwrite) {
    std::filesystem::path temporary;
    const int fd = CreateTemporary(fileName, temporary);
    try {
        WriteAll(fd, bytes, fileName);
    } catch (...) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw;
    }
    if (::close(fd) != 0) {
        // Saved first, since unlink() may overwrite errno.
        const int err = errno;
        ::unlink(temporary.c_str());
        Fail("无法写入文件", fileName, err);
    }
    try {
        if (overwrite) {
            if (::rename(temporary.c_str(), fileName.c_str()) != 0)
                Fail("无法写入文件", fileName, errno);
        } else if (!RenameNoReplace(temporary, fileName)) {
            ::unlink(temporary.c_str());
            return Exists;
        }
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    SyncFolder(fileName);
    return Written;
}

} // namespace image
