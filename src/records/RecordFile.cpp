#include "RecordFile.h"

#include "CodedError.h"
#include "Globals.h"
#include "platform/ini/AtomicFile.h"
#include "platform/ini/IniFile.h"
#include "platform/system/Paths.h"

using namespace Qt::StringLiterals;

namespace records {
namespace {
// The Windows profile functions return at most 254 bytes of a value.
constexpr qsizetype kReadCap = 254;
} // namespace

QString recordFilePath() {
    // Asked for at every read and write: put together again only when the program folder changes.
    static QString folder;
    static QString path;
    const QString now = platform::programFolder();
    if (path.isEmpty() || now != folder) {
        folder = now;
        path = now + u"/Data.qbx"_s;
    }
    return path;
}
QString passwordFilePath() {
    return platform::systemDrive() + u"/MShuJu.qbm"_s;
}
QString rememberedLoginFilePath() {
    return platform::systemDrive() + u"/String.qb"_s;
}

void removeLeftoverTemporaryFiles() {
    for (const QString& path : {recordFilePath(), passwordFilePath(), rememberedLoginFilePath()})
        platform::AtomicFile::removeLeftovers(path);
}

QString GetFromINI(const QString& AppName, const QString& KeyName, const QString& FileName) {
    return platform::IniFile::read(FileName, AppName, KeyName, kReadCap);
}

QString GetFromINI(const QString& AppName, const QString& KeyName) {
    return GetFromINI(AppName, KeyName, recordFilePath());
}

qint32 WriteToINIUnchecked(const QString& section, const QString& key, const QString& value,
                           const QString& fileName) {
    IniWriteValue = value;
    const mode_t mode = fileName == recordFilePath() ? 0666 : 0600;
    const auto r = platform::IniFile::write(fileName, section, key, IniWriteValue, mode);
    IniWriteResult = r == platform::IniFile::WriteResult::Ok ? 1 : 0;
    return IniWriteResult;
}

void WriteToINI(const QString& section, const QString& key, const QString& value, const QString& fileName) {
    if (WriteToINIUnchecked(section, key, value, fileName) == 1)
        return;
    // The program ends after the box: what a batch holds so far goes to disk first, if it can.
    const QString reason = platform::IniFile::lastWriteFailure();
    if (platform::IniFile::inBatch())
        platform::IniFile::flushBatch();
    showWriteError(fileName, reason);
}

void WriteToINI(const QString& section, const QString& key, const QString& value) {
    WriteToINI(section, key, value, recordFilePath());
}

} // namespace records
