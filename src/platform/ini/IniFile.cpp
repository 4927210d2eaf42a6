#include "platform/ini/IniFile.h"

#include "files/RegularFile.h"
#include "platform/ini/AtomicFile.h"

#include <QFile>
#include <QHash>

using namespace Qt::StringLiterals;

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace platform {
namespace {

struct Cached {
    FileStamp stamp; // size -1: the file did not exist or could not be read
    IniDocument doc;
    // The file is there but was not read whole (too large, no read access, a read error): it reads
    // as empty and refuses writes, which would otherwise replace it by the written key alone.
    bool unreadable = false;
    bool pending = false; // changed in memory by a batch, not yet on disk
    // Found writable and read fresh by a write of the open batch. Within the one handler that
    // holds the batch it is taken as it was; the final replace checks it again.
    bool checked = false;
    mode_t newFileMode = 0666;
};

struct State {
    QHash<QString, Cached> files;
    int batchDepth = 0;
};

State& state() {
    static State s;
    return s;
}

// Why the last write that failed did.
QString& lastFailure() {
    static QString text;
    return text;
}
bool failed(const QString& why) {
    lastFailure() = why;
    return false;
}

// The parsed file, read again when its stamp on disk has changed.
Cached& load(const QString& path) {
    Cached& c = state().files[path];
    if (c.pending || c.checked)
        return c; // a batch's view is the newest version
    const FileStamp now = AtomicFile::stamp(path);
    if (now == c.stamp && now.size >= 0)
        return c;
    c.doc = IniDocument();
    c.stamp = FileStamp{};
    c.unreadable = false;
    if (now.size < 0)
        return c;
    errno = 0;
    const int fd = files::openForReading(QFile::encodeName(path).constData());
    if (fd < 0) {
        c.unreadable = errno != ENOENT; // gone since the stamp: absent; no regular file: unreadable
        return c;
    }
    c.unreadable = true;
    const std::int64_t size = files::regularFileSize(fd);
    // Stamp what was read; a file that changes while it is read is read again next time.
    if (const auto bytes = files::readAll<QByteArray>(fd, IniFile::kMaxFileBytes);
        bytes && bytes->size() == size) {
        c.doc = IniDocument(*bytes);
        c.unreadable = false;
        const FileStamp after = AtomicFile::stamp(path);
        if (after == now && after.size == bytes->size())
            c.stamp = after;
    }
    files::closeFile(fd);
    return c;
}

bool store(const QString& path, Cached& c) {
    FileStamp written;
    if (!AtomicFile::replace(path, c.doc.toBytes(), c.newFileMode, &written)) {
        state().files.remove(path);
        return failed(AtomicFile::lastFailure());
    }
    c.stamp = written;
    c.pending = false;
    return true;
}

} // namespace

QString IniFile::read(const QString& path, QStringView section, QStringView key, qsizetype maxBytes) {
    if (path.isEmpty())
        return QString();
    const Cached& c = load(path);
    return c.doc.value(section, key, maxBytes);
}

IniFile::WriteResult IniFile::write(const QString& path, QStringView section, QStringView key,
                                    QStringView value, mode_t newFileMode) {
    const auto entry = IniDocument::makeEntry(section, key, value);
    if (!entry) {
        failed(u"the section, key or value cannot be written as it reads back (a line break, NUL, "
               "or text GBK cannot hold)"_s);
        return WriteResult::Refused;
    }
    if (path.isEmpty()) {
        failed(u"no file named"_s);
        return WriteResult::Failed;
    }
    State& s = state();
    const auto known = s.files.find(path);
    const bool checked = known != s.files.end() && known->checked;
    if (checked ? AtomicFile::hookRefuses(path) : !AtomicFile::canReplace(path)) {
        // Checked by this batch already: only the hook, which stands for a missing write access.
        failed(checked
                   ? u"no write access to "_s + path + u": "_s + QString::fromLocal8Bit(std::strerror(EACCES))
                   : AtomicFile::lastFailure());
        return WriteResult::Failed;
    }
    Cached& c = checked ? *known : load(path);
    if (c.unreadable) {
        failed(u"the file is there but cannot be read whole, so it is not replaced"_s);
        return WriteResult::Failed;
    }
    c.checked = s.batchDepth > 0;
    if (c.doc.holds(*entry))
        return WriteResult::Ok;
    c.doc.set(*entry);
    c.newFileMode = newFileMode;
    if (s.batchDepth > 0) {
        c.pending = true;
        return WriteResult::Ok;
    }
    return store(path, c) ? WriteResult::Ok : WriteResult::Failed;
}

bool IniFile::replaceWhole(const QString& path, QByteArrayView bytes, mode_t newFileMode) {
    State& s = state();
    // Other files are read from disk again too (a write made in place within one clock tick can
    // leave a stamp unchanged); their unwritten batch changes stay.
    s.files.removeIf(
        [&](const QHash<QString, Cached>::iterator it) { return !it->pending || it.key() == path; });
    if (path.isEmpty())
        return false;
    FileStamp written;
    if (!AtomicFile::replace(path, bytes, newFileMode, &written))
        return failed(AtomicFile::lastFailure());
    Cached& c = s.files[path];
    c.stamp = written;
    c.newFileMode = newFileMode;
    if (bytes.size() > kMaxFileBytes)
        c.unreadable = true;
    else
        c.doc = IniDocument(bytes);
    return true;
}

void IniFile::beginBatch() {
    ++state().batchDepth;
}

bool IniFile::endBatch() {
    State& s = state();
    if (s.batchDepth > 0 && --s.batchDepth > 0)
        return true;
    const bool ok = flushBatch();
    for (Cached& c : s.files)
        c.checked = false;
    return ok;
}

bool IniFile::flushBatch() {
    bool ok = true;
    const QStringList paths = state().files.keys();
    for (const QString& path : paths) {
        auto it = state().files.find(path);
        if (it != state().files.end() && it->pending)
            ok = store(path, *it) && ok;
    }
    return ok;
}

QString IniFile::lastWriteFailure() {
    return lastFailure();
}

bool IniFile::inBatch() {
    return state().batchDepth > 0;
}

void IniFile::forgetAll() {
    state().files.clear();
}

} // namespace platform
