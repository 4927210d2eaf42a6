#include "platform/ini/AtomicFile.h"

#include <QFile>
#include <QLoggingCategory>
#include <QSet>

using namespace Qt::StringLiterals;

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {
Q_LOGGING_CATEGORY(lcIni, "jgb.platform.ini")

AtomicFile::FailureHook& failureHook() {
    static AtomicFile::FailureHook hook;
    return hook;
}

AtomicFile::FolderHook& readOnlyFolderHook() {
    static AtomicFile::FolderHook hook;
    return hook;
}

// Why the last check or replace on this thread failed.
QString& lastFailureText() {
    thread_local QString text;
    return text;
}

// Records the failure: what failed, the system's reason for errnum; false, for the caller to return.
bool failed(const QString& what, int errnum) {
    lastFailureText() = what + u": "_s + QString::fromLocal8Bit(std::strerror(errnum));
    return false;
}
bool failed(const QString& what) {
    lastFailureText() = what;
    return false;
}
QString named(const QByteArray& path) {
    return QFile::decodeName(path);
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
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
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

// False when files may not be made in the folder (the hook stands for a missing write access), with
// errno set.
bool folderWritable(const QByteArray& folder) {
    if (readOnlyFolderHook() && readOnlyFolderHook()(QFile::decodeName(folder))) {
        errno = EACCES;
        return false;
    }
    return ::faccessat(AT_FDCWD, folder.constData(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool canReplaceTarget(const QString& path, const QByteArray& target) {
    // The hook stands for a file this process may not write.
    if (failureHook() && failureHook()(path))
        return failed(u"no write access to "_s + path, EACCES);
    struct stat st;
    if (::stat(target.constData(), &st) == 0) {
        // A rename over a read-only file in a writable folder would succeed: ask about the file.
        // A writable file in a folder that is not is written in place.
        if (!S_ISREG(st.st_mode))
            return failed(named(target) + u" is no regular file"_s);
        if (::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0)
            return failed(u"no write access to "_s + named(target), errno);
        return true;
    }
    if (errno != ENOENT)
        return failed(named(target), errno);
    const QByteArray folder = folderOf(target);
    if (!folderWritable(folder))
        return failed(u"no new file can be made in the folder "_s + named(folder), errno);
    return true;
}

// What a private newFileMode leaves of an old file's mode (see replace).
mode_t keptMode(mode_t oldMode, mode_t newFileMode) {
    return (newFileMode & 077) == 0 ? (oldMode & 07700) : (oldMode & 07777);
}

void logInPlaceOnce(const QByteArray& target) {
    static QSet<QByteArray> logged;
    if (logged.contains(target))
        return;
    logged.insert(target);
    qCWarning(lcIni).noquote() << "no temporary file can be made beside" << QFile::decodeName(target)
                               << "(its folder is not writable): it is rewritten in place, so its writes"
                                  " are not atomic";
}

// The in-place write: the whole new content over the old from its start, cut to its length and
// flushed. The space is reserved first, so a full disk fails before a byte of the file changes.
bool writeInPlace(const QByteArray& target, QByteArrayView bytes, mode_t newFileMode, const struct stat& old,
                  struct stat* now) {
    logInPlaceOnce(target);
    const int fd = ::open(target.constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok =
        ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_ino == old.st_ino && st.st_dev == old.st_dev;
    // A private file stays private here too: it must not keep group or other bits.
    if (ok) {
        const mode_t keep = keptMode(st.st_mode, newFileMode);
        if (keep != (st.st_mode & 07777))
            ok = ::fchmod(fd, keep) == 0;
    }
    if (ok && bytes.size() > st.st_size && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(bytes.size())) != 0)
        ok = errno != ENOSPC && errno != EDQUOT; // file systems without fallocate go on
    // Freshly opened without O_APPEND: the writes start at offset 0.
    ok = ok && writeAll(fd, bytes.data(), size_t(bytes.size()));
    ok = ok && ::ftruncate(fd, off_t(bytes.size())) == 0;
    ok = ok && ::fsync(fd) == 0;
    ok = ok && ::fstat(fd, now) == 0;
    ::close(fd);
    return ok;
}

bool isLeftoverName(const char* name, const QByteArray& prefix) {
    const size_t n = std::strlen(name);
    if (n != size_t(prefix.size()) + 6 || std::strncmp(name, prefix.constData(), size_t(prefix.size())) != 0)
        return false;
    for (size_t i = size_t(prefix.size()); i < n; ++i) {
        const char c = name[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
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
    if (target.isEmpty())
        return failed(u"no file named"_s);
    if (!canReplaceTarget(path, target))
        return false;

    struct stat old;
    const bool existed = ::stat(target.constData(), &old) == 0;
    const QByteArray folder = folderOf(target);
    const qsizetype slash = target.lastIndexOf('/');
    QByteArray tmpl = folder + "/." + target.mid(slash + 1) + ".XXXXXX";
    int fd = -1;
    if (folderWritable(folder))
        fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    else
        errno = EACCES;
    if (fd < 0) {
        // No room for a temporary file beside a file that may be written: in place. Any other
        // failure (a full disk, a read-only file system) leaves the old file.
        if (!existed || (errno != EACCES && errno != EPERM))
            return failed(u"no temporary file can be made in "_s + named(folder), errno);
        struct stat now;
        if (!writeInPlace(target, bytes, newFileMode, old, &now))
            return failed(u"rewriting "_s + named(target) + u" in place failed"_s, errno);
        if (written)
            *written = stampOf(now);
        return true;
    }

    bool ok = writeAll(fd, bytes.data(), size_t(bytes.size()));
    if (ok) {
        if (existed) {
            // A private file (newFileMode grants nothing to group and others) stays private.
            const mode_t keep = keptMode(old.st_mode, newFileMode);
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
        const int errnum = errno;
        ::close(fd);
        ::unlink(tmpl.constData());
        return failed(u"writing "_s + named(target) + u" through "_s + named(tmpl) + u" failed"_s, errnum);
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

QString AtomicFile::lastFailure() {
    return lastFailureText();
}

bool AtomicFile::hookRefuses(const QString& path) {
    return failureHook() && failureHook()(path);
}

void AtomicFile::setFailureHook(FailureHook hook) {
    failureHook() = std::move(hook);
}

void AtomicFile::setReadOnlyFolderHook(FolderHook hook) {
    readOnlyFolderHook() = std::move(hook);
}

int AtomicFile::removeLeftovers(const QString& path, std::chrono::seconds minAge) {
    return removeLeftovers(path, ".", minAge);
}

int AtomicFile::removeLeftovers(const QString& path, QByteArrayView marker, std::chrono::seconds minAge) {
    const QByteArray target = targetOf(QFile::encodeName(path));
    const qsizetype slash = target.lastIndexOf('/');
    if (target.isEmpty() || slash == target.size() - 1)
        return 0;
    const QByteArray folder = folderOf(target);
    const QByteArray prefix = "." + target.mid(slash + 1) + marker.toByteArray();
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return 0;
    const int dfd = ::dirfd(dir);
    const time_t now = ::time(nullptr);
    int removed = 0;
    while (const struct dirent* e = ::readdir(dir)) {
        if (!isLeftoverName(e->d_name, prefix))
            continue;
        struct stat st;
        if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (now - st.st_mtim.tv_sec <= minAge.count())
            continue;
        if (::unlinkat(dfd, e->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    if (removed > 0)
        qCInfo(lcIni).noquote() << "removed" << removed << "temporary files left beside"
                                << QFile::decodeName(target);
    return removed;
}

} // namespace platform
