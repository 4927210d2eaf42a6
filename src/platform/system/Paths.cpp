#include "platform/system/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace platform {
namespace {
QString& folderOverride() {
    static QString folder;
    return folder;
}
QString stripSeparator(QString p) {
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    return p;
}
} // namespace

QString programFolder() {
    if (!folderOverride().isEmpty())
        return folderOverride();
    if (QCoreApplication::instance())
        return stripSeparator(QCoreApplication::applicationDirPath());
    return stripSeparator(QDir::currentPath());
}

void setProgramFolder(const QString& folder) {
    folderOverride() = stripSeparator(folder);
}

QString systemDrive() {
    const QString env = qEnvironmentVariable("SystemDrive");
    if (!env.isEmpty() && env != u"/"_s)
        return stripSeparator(env);
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + u"/.local/share"_s;
    const QString dir = base + u"/jigongbiao"_s;
    QDir().mkpath(dir);
    ::chmod(QFile::encodeName(dir).constData(), 0700);
    return dir;
}

} // namespace platform
