#include "platform/system/Paths.h"

#include "platform/ini/AtomicFile.h"
#include "platform/system/BoundedFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcPaths, "jgb.platform.paths")

namespace platform {
namespace {
QString& folderOverride() {
    static QString folder;
    return folder;
}
MoveHook& moveHook() {
    static MoveHook hook;
    return hook;
}
// The folder systemDrive() decided on, per private folder: the files move at most once in a process.
QHash<QString, QString>& systemDrives() {
    static QHash<QString, QString> decided;
    return decided;
}
QString stripSeparator(QString p) {
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    return p;
}
// The private folder while $XDG_STATE_HOME is unset.
QString defaultPrivateFolder() {
    return QDir::homePath() + u"/.local/state/jigongbiao"_s;
}
// What earlier versions kept in their private folder: the start-up password and the remembered login.
const QStringList& formerPrivateFiles() {
    static const QStringList names{u"MShuJu.qbm"_s, u"String.qb"_s};
    return names;
}
bool holdsAny(const QString& folder, const QStringList& names) {
    for (const QString& name : names)
        if (QFileInfo::exists(folder + u'/' + name))
            return true;
    return false;
}
// These files are a few lines of profile text.
constexpr qsizetype kMaxPrivateFileBytes = 1024 * 1024;

// Makes dir when missing and narrows it to mode 0700. It serves as the private folder only when the folder
// it resolves to is the user's own and, after that, open to nobody else; a folder of another user keeps
// its mode. False, with the reason logged, when it cannot serve.
bool makePrivateFolder(const QString& dir) {
    if (!QDir().mkpath(dir)) {
        qCWarning(lcPaths) << "the private folder" << dir << "cannot be made";
        return false;
    }
    const QByteArray name = QFile::encodeName(dir);
    struct stat before, after;
    if (::stat(name.constData(), &before) != 0 || !S_ISDIR(before.st_mode)) {
        qCWarning(lcPaths) << "the private folder" << dir << "is no folder";
        return false;
    }
    if (before.st_uid != ::geteuid()) {
        qCWarning(lcPaths) << "the private folder" << dir << "belongs to user" << before.st_uid
                           << "and is not used";
        return false;
    }
    if (::chmod(name.constData(), 0700) != 0) {
        qCWarning(lcPaths) << "the private folder" << dir
                           << "cannot be made with mode 0700 and is not used:" << std::strerror(errno);
        return false;
    }
    // The same folder, still the user's, and its mode took.
    if (::stat(name.constData(), &after) != 0 || after.st_dev != before.st_dev ||
        after.st_ino != before.st_ino || after.st_uid != ::geteuid() || (after.st_mode & 077) != 0) {
        qCWarning(lcPaths) << "the private folder" << dir << "stays open to other users and is not used";
        return false;
    }
    return true;
}

// Another start moves the same files at the same time: a file that has gone from the old place since it
// was looked at and is in the new one has moved.
bool movedMeanwhile(const QByteArray& source, const QByteArray& target) {
    struct stat st;
    if (::lstat(source.constData(), &st) == 0 || errno != ENOENT)
        return false;
    if (::stat(target.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    qCInfo(lcPaths) << QFile::decodeName(source) << "was moved to" << QFile::decodeName(target)
                    << "by another start";
    return true;
}

// Moves from/name to to/name, unless to holds a regular file at least as new. False when it fails.
bool moveOne(const QString& from, const QString& to, const QString& name) {
    const QString source = from + u'/' + name;
    const QString target = to + u'/' + name;
    const QByteArray sourceName = QFile::encodeName(source);
    const QByteArray targetName = QFile::encodeName(target);
    struct stat old, now;
    if (::stat(sourceName.constData(), &old) != 0)
        return true; // nothing to move
    if (!S_ISREG(old.st_mode)) {
        qCWarning(lcPaths) << source << "is no regular file and stays where it is";
        return false;
    }
    if (::stat(targetName.constData(), &now) == 0) {
        if (!S_ISREG(now.st_mode)) {
            qCWarning(lcPaths) << target << "is no regular file;" << source << "stays where it is";
            return false;
        }
        const auto ns = [](const timespec& t) { return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
        if (ns(now.st_mtim) >= ns(old.st_mtim)) {
            // The copy in to wins. The older one goes: left behind, it would move in once this one is
            // removed (a start-up password cleared would come back).
            if (::unlink(sourceName.constData()) == 0 || errno == ENOENT)
                qCInfo(lcPaths) << target << "is as new as" << source
                                << "or newer: the older copy is removed";
            else
                qCWarning(lcPaths) << target << "is as new as" << source
                                   << "or newer, but the older copy cannot be removed:"
                                   << std::strerror(errno);
            return true;
        }
    }
    if (moveHook())
        moveHook()(from, to, name);
    if (::rename(sourceName.constData(), targetName.constData()) == 0) {
        qCInfo(lcPaths) << "moved" << source << "to" << target;
        return true;
    }
    if (errno != EXDEV) {
        const int cause = errno;
        if (movedMeanwhile(sourceName, targetName))
            return true;
        qCWarning(lcPaths) << source << "cannot be moved to" << target
                           << "and stays:" << std::strerror(cause);
        return false;
    }
    // Another file system: a whole copy first, then the original goes.
    const auto bytes = BoundedFile::read(source, kMaxPrivateFileBytes);
    if (!bytes || !AtomicFile::replace(target, *bytes, 0600)) {
        if (movedMeanwhile(sourceName, targetName))
            return true;
        qCWarning(lcPaths) << source << "cannot be copied to" << target << "and stays";
        return false;
    }
    if (::unlink(sourceName.constData()) != 0)
        qCWarning(lcPaths) << "copied" << source << "to" << target
                           << "but the old copy cannot be removed:" << std::strerror(errno);
    else
        qCInfo(lcPaths) << "moved" << source << "to" << target;
    return true;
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

QString privateFolder() {
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (!QDir::isAbsolutePath(base))
        return defaultPrivateFolder();
    return stripSeparator(base) + u"/jigongbiao"_s;
}

QString formerPrivateFolder() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + u"/.local/share"_s;
    return stripSeparator(base) + u"/jigongbiao"_s;
}

void setMoveHook(MoveHook hook) {
    moveHook() = std::move(hook);
}

bool movePrivateFiles(const QString& from, const QString& to, const QStringList& names) {
    if (QDir(from).canonicalPath() == QDir(to).canonicalPath() && QDir(from).exists())
        return true;
    if (!holdsAny(from, names))
        return true;
    if (!makePrivateFolder(to)) {
        qCWarning(lcPaths) << "the private files stay in" << from;
        return false;
    }
    for (qsizetype i = 0; i < names.size(); ++i)
        if (!moveOne(from, to, names[i]))
            return i > 0; // the files before it are in to
    return true;
}

QString systemDrive() {
    const QString env = qEnvironmentVariable("SystemDrive");
    if (!env.isEmpty() && env != u"/"_s)
        return stripSeparator(env);
    const QString dir = privateFolder();
    auto known = systemDrives().constFind(dir);
    if (known == systemDrives().constEnd()) {
        // The private folder of an earlier start whose $XDG_STATE_HOME was unset, then the data folder
        // of earlier versions: the newer of two files moves, and a place whose password cannot move
        // stays in use.
        QStringList formers{formerPrivateFolder()};
        if (QDir::cleanPath(defaultPrivateFolder()) != QDir::cleanPath(dir))
            formers.prepend(defaultPrivateFolder());
        QString use = dir;
        QStringList places = formers;
        if (makePrivateFolder(dir)) {
            places.prepend(dir);
            for (const QString& former : std::as_const(formers)) {
                if (!movePrivateFiles(former, dir, formerPrivateFiles())) {
                    use = former;
                    break;
                }
            }
        } else {
            // Nothing is read from or written to it: the files stay where they are, in the first place
            // that holds one, else in the data folder of earlier versions.
            use = formers.last();
            for (const QString& former : std::as_const(formers)) {
                if (holdsAny(former, formerPrivateFiles())) {
                    use = former;
                    break;
                }
            }
            qCWarning(lcPaths) << "the private files are kept in" << use;
        }
        // Whatever could not move, a start-up password that exists is never left behind.
        const QString password = u'/' + formerPrivateFiles().first();
        if (!QFileInfo::exists(use + password)) {
            for (const QString& place : std::as_const(places)) {
                if (QFileInfo::exists(place + password)) {
                    use = place;
                    break;
                }
            }
        }
        known = systemDrives().insert(dir, use);
    }
    // Made again should it have gone meanwhile.
    if (*known == dir)
        makePrivateFolder(dir);
    return *known;
}

void forgetSystemDrives() {
    systemDrives().clear();
}

} // namespace platform
