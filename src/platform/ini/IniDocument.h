#pragma once
// One INI file held in memory: section headers in square brackets, "key=value" lines, CR LF.
//
// The bytes are CP936 and each line is decoded before it is looked at (CP936 trail bytes include
// ']' and ASCII letters). Section and key names match without regard to the case of the Latin
// letters A-Z only; blanks around names are ignored, values are taken exactly as stored. Lines
// before the first section, comments (";"), lines without "=" and lines that do not decode are
// kept byte for byte and never read as keys. A writer replaces a value where it stands, adds a new
// key after its section's last line and a new section at the end of the file; every other byte
// stays as it was.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>
#include <unordered_map>
#include <vector>

namespace platform {

class IniDocument {
  public:
    // How section and key names match: only A-Z fold to a-z, so CJK names compare exactly.
    // Callers that must refuse a name the file would take for another (workers) use the same rule.
    static QString foldName(QStringView name);

    // The section a header line's text names, as this reader takes it (before folding): what follows
    // the "[" that opens the line after blanks, up to the first "]" or the line's end, blanks around
    // it dropped; text after the "]" is ignored. Nothing when the line does not open with "[".
    static std::optional<QStringView> headerName(QStringView lineText);

    // Whether bytes read as an INI file at all: CP936 throughout, no NUL, and a section header
    // somewhere ("[" first on a line after blanks, a "]" after it on that line; '[' is never part
    // of a double-byte character).
    static bool readsAsIniFile(QByteArrayView bytes);

    // A key write with its names and value checked and in CP936.
    struct Entry {
        QString section; // folded names, for the look-up
        QString key;
        QByteArray sectionBytes; // CP936, as they go into the file
        QByteArray keyBytes;
        QByteArray value;
    };

    // Why a write is refused before anything is touched.
    enum class Refusal {
        None,
        BadName, // empty, blank at either end, or holding "]" (section) or "=" (key) or a leading "[" or ";"
        ControlChar, // CR, LF or NUL in a name or the value
        NotGbk,      // a character CP936 cannot hold
    };

    IniDocument() = default;
    explicit IniDocument(QByteArrayView bytes);

    // The stored value's CP936 bytes, or nothing when the section or key is absent.
    std::optional<QByteArrayView> rawValue(QStringView section, QStringView key) const;

    // The stored value as text, "" when absent; with maxBytes >= 0 at most that many bytes of its
    // CP936 form, cut at a whole character.
    QString value(QStringView section, QStringView key, qsizetype maxBytes = -1) const;

    // Checks and encodes a write; refusal (when given) tells why it was refused.
    static std::optional<Entry> makeEntry(QStringView section, QStringView key, QStringView value,
                                          Refusal* refusal = nullptr);

    // True when the entry's key already holds exactly its value.
    bool holds(const Entry& e) const;

    // Stores the entry's value (see the class comment for where).
    void set(const Entry& e);

    // The whole file as bytes (kept per section, so only changed sections are put together again).
    QByteArray toBytes();

  private:
    // FNV-1a over the UTF-16 units: names are short, and the file is the user's own.
    struct NameHash {
        size_t operator()(const QString& s) const noexcept;
    };
    using NameIndex = std::unordered_map<QString, qsizetype, NameHash>;

    struct Line {
        QByteArray raw;       // without the line end
        QByteArray end;       // "\r\n", "\n", or "" for a last line without one
        qsizetype value = -1; // offset of the value in raw for a key line, else -1
    };
    // A section read from a file is split into lines and its keys indexed only when it is first
    // looked at: most reads of a record file touch a few of its sections.
    struct Section {
        mutable std::vector<Line> lines; // a section's header first; the lines before any section have none
        mutable NameIndex keys;          // folded key name -> its first line
        mutable bool split = true;       // lines and keys are built (else they come from bytes)
        QByteArray bytes;                // the section's lines as they go into the file, when valid
        bool bytesValid = false;
    };

    void parse(QByteArrayView bytes);
    // The section with its lines and keys built.
    const Section& lines(size_t index) const;
    Section& lines(size_t index);
    void addKey(Section& s, const Entry& e);

    std::vector<Section> sections_ = std::vector<Section>(1); // [0]: lines before the first section
    NameIndex index_;                                         // folded section name -> its first section
};

} // namespace platform
