#include "platform/ini/IniDocument.h"

#include "platform/ini/Codepage.h"

#include <cstring>

namespace platform {
namespace {

constexpr char kCrLf[] = "\r\n";

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

QStringView trimmed(QStringView s) {
    qsizetype b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.sliced(b, e - b);
}

QString folded(QStringView name) {
    return IniDocument::foldName(name);
}

bool hasControl(QStringView s) {
    for (QChar c : s)
        if (c == u'\r' || c == u'\n' || c == QChar(0))
            return true;
    return false;
}

bool blankAtEnds(QStringView s) {
    return isBlank(s.front()) || isBlank(s.back());
}

bool isBlankLine(QByteArrayView raw) {
    for (char c : raw)
        if (c != ' ' && c != '\t')
            return false;
    return true;
}

} // namespace

QString IniDocument::foldName(QStringView name) {
    QString out = name.toString();
    for (QChar& c : out)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    return out;
}

bool IniDocument::readsAsIniFile(QByteArrayView bytes) {
    if (bytes.isEmpty() || bytes.contains('\0') || !isGbk(bytes))
        return false;
    for (qsizetype start = 0; start < bytes.size();) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        qsizetype first = start;
        while (first < end && (bytes[first] == ' ' || bytes[first] == '\t'))
            ++first;
        if (first < end && bytes[first] == '[' && bytes.sliced(first, end - first).contains(']'))
            return true;
        start = end + 1;
    }
    return false;
}

std::optional<QStringView> IniDocument::headerName(QStringView lineText) {
    const QStringView t = trimmed(lineText);
    if (!t.startsWith(u'['))
        return std::nullopt;
    const QStringView rest = t.sliced(1);
    const qsizetype close = rest.indexOf(u']');
    return trimmed(close < 0 ? rest : rest.first(close));
}

size_t IniDocument::NameHash::operator()(const QString& s) const noexcept {
    size_t h = size_t(1469598103934665603ULL);
    for (QChar c : s) {
        h ^= c.unicode();
        h *= size_t(1099511628211ULL);
    }
    return h;
}

IniDocument::IniDocument(QByteArrayView bytes) {
    parse(bytes);
}

namespace {

// One line of a file: its bytes without the line end, the line end, and where the next line starts.
struct RawLine {
    QByteArrayView raw;
    qsizetype endSize = 0; // 2 for CR LF, 1 for LF, 0 for a last line without one
    qsizetype next = 0;
};

RawLine lineAt(QByteArrayView bytes, qsizetype start) {
    const qsizetype total = bytes.size();
    const void* found = std::memchr(bytes.data() + start, '\n', size_t(total - start));
    if (!found)
        return {bytes.sliced(start), 0, total};
    const qsizetype nl = static_cast<const char*>(found) - bytes.data();
    const bool crlf = nl > start && bytes[nl - 1] == '\r';
    const qsizetype stop = crlf ? nl - 1 : nl;
    return {bytes.sliced(start, stop - start), crlf ? 2 : 1, nl + 1};
}

// A '[' can only be a whole character at the start of a line (CP936 lead bytes are >= 0x81), so a
// line that opens with it is a section header, even when it does not decode.
bool opensWithBracket(QByteArrayView raw) {
    qsizetype first = 0;
    while (first < raw.size() && (raw[first] == ' ' || raw[first] == '\t'))
        ++first;
    return first < raw.size() && raw[first] == '[';
}

// The line's text, or nothing when it does not decode or holds a NUL: such a line is kept but never
// read.
std::optional<QString> readable(QByteArrayView raw) {
    auto text = decodeGbk(raw);
    if (text && text->contains(QChar(0)))
        return std::nullopt;
    return text;
}

} // namespace

void IniDocument::parse(QByteArrayView bytes) {
    // Only the header lines are looked at here; each section keeps its bytes and is split into
    // lines when it is first read or written (see lines()).
    const qsizetype total = bytes.size();
    qsizetype sectionStart = 0;
    auto closeSection = [&](qsizetype end) {
        Section& s = sections_.back();
        s.bytes = bytes.sliced(sectionStart, end - sectionStart).toByteArray();
        s.bytesValid = true;
        s.split = s.bytes.isEmpty();
        sectionStart = end;
    };
    for (qsizetype start = 0; start < total;) {
        const RawLine line = lineAt(bytes, start);
        if (opensWithBracket(line.raw)) {
            closeSection(start);
            sections_.emplace_back();
            if (const auto text = readable(line.raw)) {
                const QString name = folded(headerName(*text).value_or(QStringView()));
                index_.emplace(name, qsizetype(sections_.size() - 1)); // the first one counts
            }
        }
        start = line.next;
    }
    closeSection(total);
}

const IniDocument::Section& IniDocument::lines(size_t index) const {
    const Section& s = sections_[index];
    if (s.split)
        return s;
    s.split = true;
    const QByteArrayView bytes(s.bytes);
    // Decoding the section at once is much quicker than line by line; LF and CR are never part of
    // a double-byte character, so its lines are the lines of the text. A section with an
    // undecodable line is decoded line by line instead.
    const std::optional<QString> whole = decodeGbk(bytes);
    qsizetype textStart = 0;
    for (qsizetype start = 0; start < bytes.size();) {
        const RawLine raw = lineAt(bytes, start);
        Line line;
        line.raw = raw.raw.toByteArray();
        line.end = QByteArray::fromRawData(kCrLf + 2 - raw.endSize, raw.endSize);
        start = raw.next;

        std::optional<QString> own;
        QStringView text;
        bool ok = true;
        if (whole) {
            qsizetype textEnd = whole->indexOf(u'\n', textStart);
            const qsizetype next = textEnd < 0 ? whole->size() : textEnd + 1;
            if (textEnd < 0)
                textEnd = whole->size();
            if (raw.endSize == 2)
                --textEnd; // the CR of CR LF
            text = QStringView(*whole).sliced(textStart, textEnd - textStart);
            textStart = next;
            ok = !text.contains(QChar(0));
        } else if ((own = readable(raw.raw))) {
            text = *own;
        } else {
            ok = false;
        }
        // A key line: not the header, in a section (not the lines before the first one), readable,
        // not a comment, with a name before its first "=".
        if (ok && index > 0 && !s.lines.empty()) {
            const QStringView t = trimmed(text);
            const qsizetype eq = t.indexOf(u'=');
            if (!t.startsWith(u';') && eq > 0) {
                const QStringView name = trimmed(t.first(eq));
                if (!name.isEmpty()) {
                    // '=' is never a CP936 trail byte, so the first '=' byte is the first '='.
                    line.value = line.raw.indexOf('=') + 1;
                    s.keys.emplace(folded(name), qsizetype(s.lines.size()));
                }
            }
        }
        s.lines.push_back(std::move(line));
    }
    return s;
}

IniDocument::Section& IniDocument::lines(size_t index) {
    return const_cast<Section&>(std::as_const(*this).lines(index));
}

std::optional<QByteArrayView> IniDocument::rawValue(QStringView section, QStringView key) const {
    const auto si = index_.find(folded(section));
    if (si == index_.end())
        return std::nullopt;
    const Section& s = lines(size_t(si->second));
    const auto ki = s.keys.find(folded(key));
    if (ki == s.keys.end())
        return std::nullopt;
    const Line& l = s.lines[size_t(ki->second)];
    return QByteArrayView(l.raw).sliced(l.value);
}

QString IniDocument::value(QStringView section, QStringView key, qsizetype maxBytes) const {
    const auto raw = rawValue(section, key);
    if (!raw)
        return QString();
    const QByteArrayView bytes = maxBytes >= 0 ? cutGbk(*raw, maxBytes) : *raw;
    return decodeGbk(bytes).value_or(QString());
}

std::optional<IniDocument::Entry> IniDocument::makeEntry(QStringView section, QStringView key,
                                                         QStringView value, Refusal* refusal) {
    auto refuse = [&](Refusal r) {
        if (refusal)
            *refusal = r;
        return std::nullopt;
    };
    if (hasControl(section) || hasControl(key) || hasControl(value))
        return refuse(Refusal::ControlChar);
    if (section.isEmpty() || key.isEmpty() || blankAtEnds(section) || blankAtEnds(key) ||
        section.contains(u']') || key.contains(u'=') || key.startsWith(u'[') || key.startsWith(u';'))
        return refuse(Refusal::BadName);
    // Writers run through many keys of one section: its encoded and folded forms are kept.
    struct LastSection {
        QString name;
        std::optional<QByteArray> bytes;
        QString folded;
    };
    thread_local LastSection last;
    if (last.name.isNull() || last.name != section) {
        last.name = section.toString();
        last.bytes = encodeGbk(section);
        last.folded = folded(section);
    }
    auto kb = encodeGbk(key);
    auto vb = encodeGbk(value);
    if (!last.bytes || !kb || !vb)
        return refuse(Refusal::NotGbk);
    Entry e;
    e.section = last.folded;
    e.key = folded(key);
    e.sectionBytes = *last.bytes;
    e.keyBytes = std::move(*kb);
    e.value = std::move(*vb);
    if (refusal)
        *refusal = Refusal::None;
    return e;
}

bool IniDocument::holds(const Entry& e) const {
    const auto si = index_.find(e.section);
    if (si == index_.end())
        return false;
    const Section& s = lines(size_t(si->second));
    const auto ki = s.keys.find(e.key);
    if (ki == s.keys.end())
        return false;
    const Line& l = s.lines[size_t(ki->second)];
    return QByteArrayView(l.raw).sliced(l.value) == QByteArrayView(e.value);
}

void IniDocument::set(const Entry& e) {
    const auto si = index_.find(e.section);
    if (si == index_.end()) {
        // A new section at the end of the file; the last line gets its line end first.
        Section* last = &sections_.back();
        for (size_t i = sections_.size(); i-- > 0;)
            if (!lines(i).lines.empty()) {
                last = &sections_[i];
                break;
            }
        if (!last->lines.empty() && last->lines.back().end.isEmpty()) {
            last->lines.back().end = QByteArray::fromRawData(kCrLf, 2);
            last->bytesValid = false;
        }
        Section s;
        s.lines.push_back(Line{'[' + e.sectionBytes + ']', QByteArray::fromRawData(kCrLf, 2), -1});
        index_.emplace(e.section, qsizetype(sections_.size()));
        sections_.push_back(std::move(s));
        addKey(sections_.back(), e);
        return;
    }
    Section& s = lines(size_t(si->second));
    const auto ki = s.keys.find(e.key);
    if (ki == s.keys.end()) {
        addKey(s, e);
        return;
    }
    Line& l = s.lines[size_t(ki->second)];
    l.raw.truncate(l.value);
    l.raw += e.value;
    s.bytesValid = false;
}

void IniDocument::addKey(Section& s, const Entry& e) {
    // After the section's last non-blank line, so blank lines before the next section stay there.
    qsizetype at = qsizetype(s.lines.size());
    while (at > 1 && isBlankLine(s.lines[size_t(at - 1)].raw))
        --at;
    Line& before = s.lines[size_t(at - 1)];
    if (before.end.isEmpty())
        before.end = QByteArray::fromRawData(kCrLf, 2);
    s.bytesValid = false;
    Line line{e.keyBytes + '=' + e.value, QByteArray::fromRawData(kCrLf, 2), e.keyBytes.size() + 1};
    s.lines.insert(s.lines.begin() + at, std::move(line));
    for (auto& [name, line] : s.keys)
        if (line >= at)
            ++line;
    s.keys.emplace(e.key, at);
}

QByteArray IniDocument::toBytes() {
    qsizetype size = 0;
    for (Section& s : sections_) {
        if (!s.bytesValid) {
            qsizetype n = 0;
            for (const Line& l : s.lines)
                n += l.raw.size() + l.end.size();
            s.bytes = QByteArray(n, Qt::Uninitialized);
            char* at = s.bytes.data();
            for (const Line& l : s.lines) {
                std::memcpy(at, l.raw.constData(), size_t(l.raw.size()));
                at += l.raw.size();
                std::memcpy(at, l.end.constData(), size_t(l.end.size()));
                at += l.end.size();
            }
            s.bytesValid = true;
        }
        size += s.bytes.size();
    }
    QByteArray out(size, Qt::Uninitialized);
    char* at = out.data();
    for (const Section& s : sections_) {
        std::memcpy(at, s.bytes.constData(), size_t(s.bytes.size()));
        at += s.bytes.size();
    }
    return out;
}

} // namespace platform
