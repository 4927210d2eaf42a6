#pragma once
// INI files on disk, read and written key by key (the stand-in for the Windows profile functions).
//
// Reads never fail: an absent or unreadable file, section or key reads as "". Every write replaces
// the whole file atomically (AtomicFile), so a crash or a full disk never leaves a half-written
// file; it fails where the file cannot be written or is there but cannot be read whole, and refuses names and
// values that would not read back as written (see IniDocument::makeEntry). A write of the value already
// stored skips the rewrite after the writability check. A file stays parsed in memory only while its stamp on
// disk (device, inode, size, times) is unchanged, so a change by another program is seen at the next read.
//
// All calls come from the window thread.
#include "platform/ini/IniDocument.h"

#include <QString>
#include <QStringView>

#include <sys/types.h>

namespace platform {

class IniFile {
  public:
    // Files larger than this read as empty and refuse writes; record files are a few hundred KB.
    static constexpr qsizetype kMaxFileBytes = 64 * 1024 * 1024;

    // The value of section/key in the file at path, "" when absent. With maxBytes >= 0 at most that
    // many bytes of its CP936 form come back, cut at a whole character.
    static QString read(const QString& path, QStringView section, QStringView key, qsizetype maxBytes = -1);

    enum class WriteResult {
        Ok,
        Refused, // bad name, CR/LF/NUL, or text CP936 cannot hold: the file is not touched
        Failed,  // the file or its folder cannot be written, or the replace failed: the old file stays
    };

    // Stores value under section/key; the file's mode follows newFileMode as AtomicFile::replace
    // tells. Inside a batch the change is made in memory after the writability check and
    // reaches the disk when the outermost batch ends.
    static WriteResult write(const QString& path, QStringView section, QStringView key, QStringView value,
                             mode_t newFileMode = 0666);

    // Replaces the whole file by bytes (AtomicFile::replace, with newFileMode as it tells) and keeps
    // them as the file's parsed version, so the next read neither reads nor parses it again. Changes
    // of an open batch to this file are dropped: the new content wins. False when the replace
    // failed; the old file stays and is read from disk again.
    static bool replaceWhole(const QString& path, QByteArrayView bytes, mode_t newFileMode = 0666);

    // Batches: between beginBatch and the matching endBatch, writes are checked and kept in memory
    // and reads see them; the outermost endBatch writes each changed file once. endBatch and
    // flushBatch return false when a file could not be written (its changes are dropped and it is
    // read from disk again).
    static void beginBatch();
    static bool endBatch();
    static bool flushBatch(); // writes the pending changes now; the batch stays open
    static bool inBatch();

    // Why the last write, whole replace or batch flush that failed did, with the system's own reason
    // where it gave one ("no new file can be made in the folder /p: Permission denied"; a replace
    // names its file). For the log, before error D1.
    static QString lastWriteFailure();

    // Forgets every parsed file (pending batch changes included). For tests and whole-file replaces
    // made from this process within the same clock tick.
    static void forgetAll();
};

} // namespace platform
