#include "platform/ini/AtomicFile.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

AtomicFile::FailureHook& failureHook() {
    static AtomicFile::FailureHook hook;
    return hook;
}

FileStamp stampOf(const struct stat& st) {
    FileStamp s;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.mtimeNs = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    s.ctimeNs = (long long)st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec;
    return s;
}

// The file that a replace of path really replaces: the target of a symbolic link.
QByteArray targetOf(const QByteArray& path) {
    struct stat st;
    if (::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(path.constData(), resolved))
            return QByteArray(resolved);
    }
    return path;
}

QByteArray folderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArray(".");
    if (slash == 0)
        return QByteArray("/");
    return path.left(slash);
}

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

mode_t currentUmask() {
    const mode_t m = ::umask(022);
    ::umask(m);
    return m;
}

bool syncFolder(const QByteArray& folder) {
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL; // some file systems cannot sync folders
    ::close(fd);
    return ok;
}

bool canReplaceTarget(const QString& path, const QByteArray& target) {
    if (failureHook() && failureHook()(path))
        return false;
    struct stat st;
    if (::stat(target.constData(), &st) == 0) {
        // A rename over a read-only file in a writable folder would succeed: ask about the file.
        if (!S_ISREG(st.st_mode) || ::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0)
            return false;
    } else if (errno != ENOENT) {
        return false;
    }
    return ::faccessat(AT_FDCWD, folderOf(target).constData(), W_OK | X_OK, AT_EACCESS) == 0;
}

} // namespace

FileStamp AtomicFile::stamp(const QString& path) {
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return stampOf(st);
}

bool AtomicFile::canReplace(const QString& path) {
    return canReplaceTarget(path, targetOf(QFile::encodeName(path)));
}

bool AtomicFile::replace(const QString& path, QByteArrayView bytes, mode_t newFileMode, FileStamp* written) {
    const QByteArray target = targetOf(QFile::encodeName(path));
    if (target.isEmpty() || !canReplaceTarget(path, target))
        return false;

    struct stat old;
    const bool existed = ::stat(target.constData(), &old) == 0;
    const QByteArray folder = folderOf(target);
    const qsizetype slash = target.lastIndexOf('/');
    QByteArray tmpl = folder + "/." + target.mid(slash + 1) + ".XXXXXX";
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0)
        return false;

    bool ok = writeAll(fd, bytes.data(), size_t(bytes.size()));
    if (ok) {
        if (existed) {
            // A private file (newFileMode grants nothing to group and others) stays private.
            const mode_t keep = (newFileMode & 077) == 0 ? (old.st_mode & 07700) : (old.st_mode & 07777);
            ok = ::fchmod(fd, keep) == 0;
            if (ok && ::geteuid() == 0 && (old.st_uid != 0 || old.st_gid != 0))
                (void)!::fchown(fd, old.st_uid, old.st_gid);
        } else {
            ok = ::fchmod(fd, newFileMode & 0777 & ~currentUmask()) == 0;
        }
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ok && ::rename(tmpl.constData(), target.constData()) == 0;
    if (!ok) {
        ::close(fd);
        ::unlink(tmpl.constData());
        return false;
    }
    struct stat now;
    const bool stamped = ::fstat(fd, &now) == 0; // after the rename, which changes the ctime
    ::close(fd);
    // The content is safe either way now; a folder that cannot be synced only risks the rename.
    syncFolder(folder);
    if (written)
        *written = stamped ? stampOf(now) : FileStamp{};
    return true;
}

bool AtomicFile::hookRefuses(const QString& path) {
    return failureHook() && failureHook()(path);
}

void AtomicFile::setFailureHook(FailureHook hook) {
    failureHook() = std::move(hook);
}

} // namespace platform
