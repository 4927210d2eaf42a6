/*
 * Keeps a small text file of replacement states, one line per key. Nothing is cached between
 * calls: each lookup reads and parses the file anew, and each change reads the lines, edits the
 * list and writes it back as a whole. One mutex, shared by all records in the process, covers each
 * such sequence.
 */
#include "platform/net/ReplacementRecord.h"

#include "platform/ini/AtomicFile.h"
#include "platform/net/CurlInit.h"
#include "platform/system/BoundedFile.h"

#include <QFile>
#include <QList>

#include <mutex>

namespace platform {
namespace {

// A handful of lines; anything larger is no record of ours.
constexpr qsizetype kMaxRecordBytes = 64 * 1024;

// The transfers of several windows may write it at once.
std::mutex& recordMutex() {
    static std::mutex m;
    return m;
}

// These words must match the ones parse() accepts; a further stage would be written as "untrusted"
// until both are extended.
const char* stageName(ReplacementState::Stage stage) {
    return stage == ReplacementState::Stage::OldAside ? "aside" : "untrusted";
}

struct Line {
    QByteArray key;
    ReplacementState state;
};

std::optional<Line> parse(const QByteArray& text) {
    // An earlier version wrote five fields: what it left under the name is unknown.
    const QList<QByteArray> fields = text.trimmed().split(' ');
    if (fields.size() != 5 && fields.size() != 6)
        return std::nullopt;
    Line line;
    // fromHex skips characters that are not hex digits, so a garbled key can come out empty; the
    // check below then refuses the line.
    line.key = QByteArray::fromHex(fields[0]);
    if (fields[1] == "aside")
        line.state.stage = ReplacementState::Stage::OldAside;
    else if (fields[1] == "untrusted")
        line.state.stage = ReplacementState::Stage::NameUntrusted;
    else
        return std::nullopt;
    line.state.aside = fields[2] == "-" ? QByteArray() : QByteArray::fromHex(fields[2]);
    bool ok = false;
    line.state.size = fields[3].toLongLong(&ok);
    if (!ok || line.key.isEmpty() || (fields[4] != "0" && fields[4] != "1"))
        return std::nullopt;
    line.state.partWhole = fields[4] == "1";
    // With five fields nameLeft keeps its default, kNameBeingWritten. With six, -2, -1, 0 and
    // sizes pass, while -3 drops the line.
    if (fields.size() == 6) {
        line.state.nameLeft = fields[5].toLongLong(&ok);
        if (!ok || line.state.nameLeft < ReplacementState::kNameRemoved)
            return std::nullopt;
    }
    return line;
}

QList<Line> readLines(const QString& path) {
    QList<Line> lines;
    if (!QFile::exists(path))
        return lines;
    const auto bytes = BoundedFile::read(path, kMaxRecordBytes);
    if (!bytes) {
        qCWarning(lcTransfer).noquote() << "the replacement record cannot be read:" << path;
        return lines;
    }
    // The piece after the last line end is empty and fails to parse. A refused line is skipped, so
    // the next rewrite leaves it out.
    for (const QByteArray& text : bytes->split('\n'))
        if (const auto line = parse(text))
            lines.append(*line);
    return lines;
}

void writeLines(const QString& path, const QList<Line>& lines) {
    if (lines.isEmpty()) {
        if (QFile::exists(path) && !QFile::remove(path))
            qCWarning(lcTransfer).noquote() << "the replacement record cannot be removed:" << path;
        return;
    }
    QByteArray out;
    for (const Line& l : lines) {
        // Hex keeps spaces and line ends out of the fields. Key "ab", untrusted, no aside, size
        // 120, partWhole true and nameLeft -1 give "6162 untrusted - 120 1 -1".
        out += l.key.toHex() + ' ' + stageName(l.state.stage) + ' ' +
               (l.state.aside.isEmpty() ? QByteArray("-") : l.state.aside.toHex()) + ' ' +
               QByteArray::number(l.state.size) + ' ' + (l.state.partWhole ? '1' : '0') + ' ' +
               QByteArray::number(l.state.nameLeft) + '\n';
    }
    if (!AtomicFile::replace(path, out))
        qCWarning(lcTransfer).noquote() << "the replacement record cannot be written:" << path;
}

} // namespace

std::optional<ReplacementState> ReplacementRecord::find(const QByteArray& key) const {
    if (path_.isEmpty())
        return std::nullopt;
    const std::lock_guard lock(recordMutex());
    for (const Line& l : readLines(path_))
        if (l.key == key)
            return l.state;
    return std::nullopt;
}

void ReplacementRecord::put(const QByteArray& key, const ReplacementState& state) const {
    if (path_.isEmpty())
        return;
    // Held from the read to the write, or a line put by another thread in between would be lost.
    const std::lock_guard lock(recordMutex());
    QList<Line> lines = readLines(path_);
    // Dropping the old line first keeps one per key; find() returns the first match, which would
    // otherwise be the outdated state.
    lines.removeIf([&key](const Line& l) { return l.key == key; });
    lines.append({key, state});
    writeLines(path_, lines);
}

void ReplacementRecord::remove(const QByteArray& key) const {
    if (path_.isEmpty())
        return;
    const std::lock_guard lock(recordMutex());
    QList<Line> lines = readLines(path_);
    // An unknown key costs no write, but a file that yielded no lines is deleted even so.
    if (lines.removeIf([&key](const Line& l) { return l.key == key; }) > 0 || lines.isEmpty())
        writeLines(path_, lines);
}

} // namespace platform
