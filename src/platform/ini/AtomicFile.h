#pragma once
// Durable whole-file replacement: a crash, a power cut or a full disk leaves either the old content
// or the new one at the path, never a mix and never a truncated file.
//
// One exception: a file that can be written in a folder that cannot (an installation where only the
// record file was made writable) has no room for a temporary file beside it. Its new content is
// then written in place and flushed to disk, as the Windows profile functions did; owner, group,
// mode and hard links stay as they are. The space is reserved first, so a full disk still leaves
// the old file; only a crash during the write itself can leave a mix there. That is logged once
// per file.
#include <QByteArrayView>
#include <QString>

#include <chrono>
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

    // True when a replace of path may succeed: no failure hook refuses it, and the file exists and
    // is writable for this process, or it does not exist and its folder is. Root passes permission
    // checks, so tests use the hooks to make a write fail or the folder unusable.
    static bool canReplace(const QString& path);

    // Writes bytes to a temporary file in the same folder, flushes it to disk, gives it the old
    // file's mode and owner (a new file gets newFileMode less the umask; with a private newFileMode
    // such as 0600 an old file loses its group and other bits too) and renames it over path,
    // then flushes the folder. The path itself is replaced; a symbolic link is followed to its
    // target. False, with the old file untouched, when any step fails or canReplace says no.
    // Where no temporary file may be made in the folder (no write access there) the existing file
    // is written in place instead (see the top). On success *written (when given) receives the new
    // file's stamp.
    static bool replace(const QString& path, QByteArrayView bytes, mode_t newFileMode = 0666,
                        FileStamp* written = nullptr);

    // Why the last canReplace or replace on this thread that failed did: what failed, with the
    // file or folder and the system's reason ("no write access to /p/Data.qbx: Permission denied").
    static QString lastFailure();

    // True when the failure hook (if any) refuses path; canReplace asks it too.
    static bool hookRefuses(const QString& path);

    // Test hook: while set, canReplace (and so every replace) fails for each path it returns true for,
    // as for a file this process may not write (EACCES).
    using FailureHook = std::function<bool(const QString& path)>;
    static void setFailureHook(FailureHook hook);

    // Test hook: while set, a folder it returns true for is taken as one this process may not
    // create files in, as for a user without write access to it.
    using FolderHook = std::function<bool(const QString& folder)>;
    static void setReadOnlyFolderHook(FolderHook hook);

    // Removes what replaces of path left behind when the program was killed between making the
    // temporary file and the rename: regular files beside path's target named "." + its name + "."
    // + six letters or digits, last changed more than minAge ago (a younger one may be another
    // running instance's write in progress). Returns how many were removed.
    static int removeLeftovers(const QString& path, std::chrono::seconds minAge = std::chrono::minutes(1));
    // The same for another writer's temporary files beside path: "." + its name + marker + six
    // letters or digits (the transfer layer's partial downloads).
    static int removeLeftovers(const QString& path, QByteArrayView marker, std::chrono::seconds minAge);
};

} // namespace platform
