#include "RecordFilePreparation.h"

#include "BoundedFile.h"
#include "platform/ini/AtomicFile.h"
#include "platform/ini/Codepage.h"
#include "platform/ini/IniFile.h"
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

// A header line naming the section, as the INI reader sees it: a line that opens with "[" after
// blanks names what stands up to the first "]" (or the line's end), blanks around it dropped. The
// line is decoded first: "]" can be the trail byte of a CP936 character.
bool namesSection(QByteArrayView line, const QString& name) {
    const std::optional<QString> text = platform::decodeGbk(line);
    if (!text)
        return false;
    const QString t = text->trimmed();
    if (!t.startsWith(u'['))
        return false;
    const qsizetype close = t.indexOf(u']');
    return t.mid(1, close < 0 ? -1 : close - 1).trimmed() == name;
}
} // namespace

QByteArray RecordFilePreparation::banner() {
    return gbk(u"★警告：请勿擅自修改以下内容，否则后果自负！★\r\n\r\n"_s + QString(28, QChar(0x2014)) +
               u"\r\n\r\n"_s);
}

QByteArray RecordFilePreparation::migrated(QByteArrayView old) {
    const QByteArray oldHeader = gbk(u"[记工]"_s);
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
        out += !hasNewSection && l == oldHeader ? QByteArrayView(newHeader) : l;
        out += "\r\n";
    }
    out += "\r\n";
    return out;
}

bool RecordFilePreparation::MigrateRecordFile(const QString& path) {
    const std::optional<QByteArray> old = BoundedFile::read(path, platform::IniFile::kMaxFileBytes);
    if (!old) {
        qCWarning(lcPreparation) << "the record file cannot be read whole; left as it is";
        return false;
    }
    const QByteArray text = migrated(*old);
    if (text.size() > platform::IniFile::kMaxFileBytes || !platform::AtomicFile::replace(path, text)) {
        qCWarning(lcPreparation) << "the record file cannot be replaced; left as it is";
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
