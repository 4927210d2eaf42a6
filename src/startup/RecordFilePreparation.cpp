#include "RecordFilePreparation.h"

#include "platform/ini/AtomicFile.h"
#include "platform/ini/Codepage.h"
#include "platform/ini/IniDocument.h"
#include "platform/ini/IniFile.h"
#include "platform/system/BoundedFile.h"
#include "records/CodedError.h"
#include "records/RecordFile.h"

#include <QFileInfo>
#include <QLoggingCategory>

using namespace Qt::StringLiterals;

namespace startup {
namespace {
Q_LOGGING_CATEGORY(lcPreparation, "jgb.startup.preparation")

QByteArray gbk(const QString& text) {
    return platform::encodeGbk(text).value_or(QByteArray());
}

// True when the INI reader takes the line as the header of the section name. The line is decoded
// first: "]" can be the trail byte of a CP936 character.
bool namesSection(QByteArrayView line, const QString& name) {
    qsizetype first = 0;
    while (first < line.size() && (line[first] == ' ' || line[first] == '\t'))
        ++first;
    if (first == line.size() || line[first] != '[')
        return false;
    const std::optional<QString> text = platform::decodeGbk(line);
    if (!text || text->contains(QChar(0)))
        return false;
    const auto header = platform::IniDocument::headerName(*text);
    return header && platform::IniDocument::foldName(*header) == platform::IniDocument::foldName(name);
}

// The header line with its bracketed name replaced: the blanks before the "[" and whatever follows
// the "]" stay as they are.
QByteArray renamedHeader(QByteArrayView line, QByteArrayView newHeader) {
    qsizetype open = 0;
    while (line[open] == ' ' || line[open] == '\t')
        ++open;
    // The first "]" that is a character of its own: a CP936 lead byte takes the next byte with it.
    qsizetype close = open + 1;
    while (close < line.size() && line[close] != ']')
        close += static_cast<unsigned char>(line[close]) >= 0x81 ? 2 : 1;
    QByteArray out = line.first(open).toByteArray();
    out += newHeader;
    if (close < line.size())
        out += line.sliced(close + 1);
    return out;
}
} // namespace

QByteArray RecordFilePreparation::banner() {
    return gbk(u"★警告：请勿擅自修改以下内容，否则后果自负！★\r\n\r\n"_s + QString(28, QChar(0x2014)) +
               u"\r\n\r\n"_s);
}

QByteArray RecordFilePreparation::migrated(QByteArrayView old) {
    const QByteArray newHeader = gbk(u"[【默认员工】-记工]"_s);

    // Lines without their ends; a last line without an end counts, an end at the very end adds none.
    std::vector<QByteArrayView> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < old.size(); ++i) {
        if (old[i] != '\r' && old[i] != '\n')
            continue;
        lines.push_back(old.sliced(start, i - start));
        if (old[i] == '\r' && i + 1 < old.size() && old[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < old.size())
        lines.push_back(old.sliced(start));

    bool hasNewSection = false;
    for (QByteArrayView l : lines)
        hasNewSection = hasNewSection || namesSection(l, u"【默认员工】-记工"_s);

    QByteArray out = banner();
    out.reserve(out.size() + old.size() + qsizetype(lines.size()) + 2);
    for (QByteArrayView l : lines) {
        if (!hasNewSection && namesSection(l, u"记工"_s))
            out += renamedHeader(l, newHeader);
        else
            out += l;
        out += "\r\n";
    }
    out += "\r\n";
    return out;
}

bool RecordFilePreparation::MigrateRecordFile(const QString& path) {
    const std::optional<QByteArray> old = platform::BoundedFile::read(path, platform::IniFile::kMaxFileBytes);
    if (!old) {
        qCWarning(lcPreparation).noquote()
            << "the record file" << path << "cannot be read whole; left as it is";
        return false;
    }
    const QByteArray text = migrated(*old);
    if (text.size() > platform::IniFile::kMaxFileBytes) {
        qCWarning(lcPreparation).noquote()
            << "the record file" << path << "would be too large once prepared; left as it is";
        return false;
    }
    if (!platform::AtomicFile::replace(path, text)) {
        qCWarning(lcPreparation).noquote()
            << "the record file cannot be replaced; left as it is:" << platform::AtomicFile::lastFailure();
        return false;
    }
    platform::IniFile::forgetAll();
    return true;
}

void RecordFilePreparation::prepare() {
    const QString path = records::recordFilePath();
    const bool exists = QFileInfo::exists(path);
    if (!exists)
        records::WriteToINI(u"多人记工"_s, u"当前总子菜单项"_s, u"0"_s, path);
    if (exists && !records::GetFromINI(u"数据"_s, u"是否替换过源文件"_s, path).isEmpty())
        return;
    if (!MigrateRecordFile(path))
        records::showCodedError(records::ErrorCode::D1);
    records::WriteToINI(u"数据"_s, u"是否替换过源文件"_s, u"Yes"_s, path);
}

} // namespace startup
