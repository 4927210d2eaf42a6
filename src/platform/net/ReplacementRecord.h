#pragma once
// Where a replacing upload stands, kept in a small local file while the old remote file is out of
// its name, so that a replacement cut off there (the program killed, the server gone) is found and
// put right by the next replacement or download of that name (see Transfer::PutDataReplacing).
//
// One line per remote file: its key (server, user and path, hex), the stage, the name the old file
// was renamed to (hex), the new file's size and whether its temporary name was seen to hold it
// whole. A line is written before each step that takes the old file off its name and removed once
// the name holds a whole file again. The file is replaced atomically; one that cannot be read or
// written is logged and the transfer goes on without it.
#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>

namespace platform {

struct ReplacementState {
    enum class Stage {
        OldAside,      // the old file was (or is about to be) renamed to `aside`
        NameUntrusted, // the name was (or is about to be) overwritten: what it holds counts only at `size`
    };
    Stage stage = Stage::OldAside;
    QByteArray aside;       // OldAside: the old file's other name, from the login folder
    qint64 size = -1;       // the new file's size
    bool partWhole = false; // the temporary name held the new file whole (the server told its size)
};

class ReplacementRecord {
  public:
    // A record kept in the file at path; with an empty path, nothing is kept.
    explicit ReplacementRecord(QString path) : path_(std::move(path)) {}

    std::optional<ReplacementState> find(const QByteArray& key) const;
    void put(const QByteArray& key, const ReplacementState& state) const;
    void remove(const QByteArray& key) const;

  private:
    QString path_;
};

} // namespace platform
