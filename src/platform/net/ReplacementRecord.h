#pragma once
// Where a replacing upload stands, kept in a small local file while the old remote file is out of
// its name, so that a replacement cut off there (the program killed, the server gone) is found and
// put right by the next replacement or download of that name (see Transfer::PutDataReplacing).
//
// One line per remote file: its key (server, user and path, hex), the stage, the name the old file
// was renamed to (hex), the new file's size, whether the server showed its temporary name holding
// it whole, and what this computer left under the name. A line is written before each step that
// takes the old file off its name or changes what the name holds, and removed once the name holds a
// whole file again or the server shows that another computer's backup took it. The file is
// replaced atomically; one that cannot be read or written is logged and the transfer goes on
// without it.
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
    // NameUntrusted: what this computer left under the name, besides a size (0 when it emptied it).
    static constexpr qint64 kNameBeingWritten = -1; // a store onto it under way: a prefix of the new file
    static constexpr qint64 kNameRemoved = -2;      // it deleted what it had written there

    Stage stage = Stage::OldAside;
    QByteArray aside;                    // OldAside: the old file's other name, from the login folder
    qint64 size = -1;                    // the new file's size
    bool partWhole = false;              // the server showed the temporary name holding the new file whole
    qint64 nameLeft = kNameBeingWritten; // NameUntrusted, see above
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
