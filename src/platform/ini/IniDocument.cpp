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

void IniDocument::parse(QByteArrayView bytes) {
    const qsizetype total = bytes.size();
    qsizetype start = 0;
    qsizetype sectionStart = 0;
    // Decoding the whole file at once is much quicker than line by line; LF and CR are never part
    // of a double-byte character, so its lines are the lines of the text. A file with an
    // undecodable line is decoded line by line instead.
    const std::optional<QString> whole = decodeGbk(bytes);
    qsizetype textStart = 0;
    QString lineText;
    // A section's lines stand together in the file: keep their bytes for writing them out.
    auto closeSection = [&](qsizetype end) {
        sections_.back().bytes = bytes.sliced(sectionStart, end - sectionStart).toByteArray();
        sections_.back().bytesValid = true;
        sectionStart = end;
    };
    while (start < total) {
        const qsizetype lineStart = start;
        const void* found = std::memchr(bytes.data() + start, '\n', size_t(total - start));
        const qsizetype nl = found ? static_cast<const char*>(found) - bytes.data() : -1;
        Line line;
        if (nl < 0) {
            line.raw = bytes.sliced(start).toByteArray();
            start = total;
        } else {
            qsizetype stop = nl;
            if (stop > start && bytes[stop - 1] == '\r') {
                --stop;
                line.end = QByteArray::fromRawData(kCrLf, 2);
            } else {
                line.end = QByteArray::fromRawData(kCrLf + 1, 1);
            }
            line.raw = bytes.sliced(start, stop - start).toByteArray();
            start = nl + 1;
        }

        // A '[' can only be a whole character at the start of a line (CP936 lead bytes are >= 0x81),
        // so a line that opens with it ends the section before it, even when it does not decode.
        qsizetype first = 0;
        while (first < line.raw.size() && (line.raw[first] == ' ' || line.raw[first] == '\t'))
            ++first;
        const bool header = first < line.raw.size() && line.raw[first] == '[';
        QStringView text;
        bool readable = true;
        if (whole) {
            qsizetype textEnd = whole->indexOf(u'\n', textStart);
            const qsizetype next = textEnd < 0 ? whole->size() : textEnd + 1;
            if (textEnd < 0)
                textEnd = whole->size();
            if (line.end.size() == 2)
                --textEnd; // the CR of CR LF
            text = QStringView(*whole).sliced(textStart, textEnd - textStart);
            textStart = next;
        } else if (auto decoded = decodeGbk(line.raw)) {
            lineText = std::move(*decoded);
            text = lineText;
        } else {
            readable = false;
        }
        readable = readable && !text.contains(QChar(0));

        if (header) {
            closeSection(lineStart);
            sections_.emplace_back();
            if (readable) {
                const QString name = folded(headerName(text).value_or(QStringView()));
                index_.emplace(name, qsizetype(sections_.size() - 1)); // the first one counts
            }
            sections_.back().lines.push_back(std::move(line));
            continue;
        }
        Section& s = sections_.back();
        if (readable && sections_.size() > 1) {
            const QStringView t = trimmed(text);
            const qsizetype eq = t.indexOf(u'=');
            if (!t.startsWith(u';') && eq > 0) {
                const QStringView name = trimmed(t.first(eq));
                if (!name.isEmpty()) {
                    // '=' is never a CP936 trail byte, so the first '=' byte is the first '='.
                    line.value = line.raw.indexOf('=') + 1;
                    const QString key = folded(name);
                    s.keys.emplace(key, qsizetype(s.lines.size()));
                }
            }
        }
        s.lines.push_back(std::move(line));
    }
    closeSection(total);
}

std::optional<QByteArrayView> IniDocument::rawValue(QStringView section, QStringView key) const {
    const auto si = index_.find(folded(section));
    if (si == index_.end())
        return std::nullopt;
    const Section& s = sections_[size_t(si->second)];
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
    const Section& s = sections_[size_t(si->second)];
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
        for (auto it = sections_.rbegin(); it != sections_.rend(); ++it)
            if (!it->lines.empty()) {
                last = &*it;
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
    Section& s = sections_[size_t(si->second)];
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
