#pragma once
// Durable whole-file replacement: a crash, a power cut or a full disk leaves either the old content
// or the new one at the path, never a mix and never a truncated file.
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <sys/types.h>

namespace platform {

// What identifies one version of a file on disk: a change by anyone changes one of these.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    long long mtimeNs = 0;
    long long ctimeNs = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

class AtomicFile {
  public:
    // The file's stamp, or nothing (size -1) when it does not exist or is no regular file.
    static FileStamp stamp(const QString& path);

    // True when a replace of path may succeed: the file (when it exists) and its folder are writable
    // for this process, and no failure hook refuses it. Root passes permission checks, so tests use
    // the hook to make a write fail.
    static bool canReplace(const QString& path);

    // Writes bytes to a temporary file in the same folder, flushes it to disk, gives it the old
    // file's mode and owner (a new file gets newFileMode less the umask; with a private newFileMode
    // such as 0600 an old file loses its group and other bits too) and renames it over path,
    // then flushes the folder. The path itself is replaced; a symbolic link is followed to its
    // target. False, with the old file untouched, when any step fails or canReplace says no.
    // On success *written (when given) receives the new file's stamp.
    static bool replace(const QString& path, QByteArrayView bytes, mode_t newFileMode = 0666,
                        FileStamp* written = nullptr);

    // True when the failure hook (if any) refuses path; canReplace asks it too.
    static bool hookRefuses(const QString& path);

    // Test hook: while set, canReplace (and so every replace) fails for each path it returns true for.
    using FailureHook = std::function<bool(const QString& path)>;
    static void setFailureHook(FailureHook hook);
};

} // namespace platform
