/*
 * Looks settings up by key in one file beside the program, checking the file's permissions before
 * each read; isSet goes through value, so it narrows the mode too.
 */
#include "platform/system/InstallSettings.h"

#include "platform/ini/IniFile.h"
#include "platform/system/Paths.h"

#include <QFile>
#include <QLoggingCategory>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcSettings, "jgb.platform.settings")

namespace platform {

QString InstallSettings::filePath() {
    return programFolder() + u"/Settings.ini"_s;
}

QString InstallSettings::value(QStringView key) {
    const QString path = filePath();
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    // Any group or other bit triggers the change, and the mask keeps the owner's bits: 0644
    // becomes 0600. A missing file skips this, and a failed chmod is only logged: the value is
    // still read.
    if (::stat(name.constData(), &st) == 0 && (st.st_mode & 077) != 0 &&
        ::chmod(name.constData(), st.st_mode & 0700) != 0)
        qCWarning(lcSettings).noquote()
            << "the settings file" << path << "is open to others and cannot be narrowed to mode 0600:"
            << QString::fromLocal8Bit(std::strerror(errno));
    return IniFile::read(path, u"Settings", key);
}

bool InstallSettings::isSet(QStringView key) {
    return !value(key).isEmpty();
}

} // namespace platform
