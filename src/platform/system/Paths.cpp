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
// Whether each of the named files that folder holds is a regular file of the user's (a link is none).
bool onlyOwnFiles(const QString& folder, const QStringList& names) {
    for (const QString& name : names) {
        struct stat st;
        if (::lstat(QFile::encodeName(folder + u'/' + name).constData(), &st) != 0) {
            if (errno == ENOENT)
                continue;
            return false;
        }
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            return false;
    }
    return true;
}
// These files are a few lines of profile text.
constexpr qsizetype kMaxPrivateFileBytes = 1024 * 1024;

// What a folder named as the private folder turned out to be.
struct FolderCheck {
    QString resolved;    // its path after links
    bool own = false;    // the folder it resolves to is the user's own
    bool usable = false; // and so is the link that leads there, and narrowed to mode 0700 it is open to
                         // nobody else
};
bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Makes dir when missing and narrows it to mode 0700. A link at dir counts only when it is the user's
// own (looked at without following it); the folder it resolves to must be the user's own and, after
// that, open to nobody else. A folder reached through another user's link, or of another user, keeps
// its mode. The reason it cannot serve is logged.
FolderCheck checkPrivateFolder(const QString& dir) {
    FolderCheck check;
    const QByteArray name = QFile::encodeName(dir);
    const uid_t me = ::geteuid();
    struct stat link, through, before, after;
    if (::lstat(name.constData(), &link) != 0 &&
        (errno != ENOENT || !QDir().mkpath(dir) || ::lstat(name.constData(), &link) != 0)) {
        qCWarning(lcPaths) << "the private folder" << dir << "cannot be made";
        return check;
    }
    const bool othersLink = S_ISLNK(link.st_mode) && link.st_uid != me;
    if (othersLink)
        qCWarning(lcPaths) << "the private folder" << dir << "is a link of user" << link.st_uid
                           << "and is not used";
    const QString resolved = QFileInfo(dir).canonicalFilePath();
    const QByteArray real = QFile::encodeName(resolved);
    // The folder dir leads to, looked at where it is.
    if (resolved.isEmpty() || ::stat(name.constData(), &through) != 0 ||
        ::lstat(real.constData(), &before) != 0 || !S_ISDIR(before.st_mode) || !sameFile(through, before)) {
        if (!othersLink)
            qCWarning(lcPaths) << "the private folder" << dir << "is no folder";
        return check;
    }
    check.resolved = resolved;
    if (before.st_uid != me) {
        if (!othersLink)
            qCWarning(lcPaths) << "the private folder" << resolved << "belongs to user" << before.st_uid
                               << "and is not used";
        return check;
    }
    check.own = true;
    if (othersLink)
        return check;
    if (::chmod(real.constData(), 0700) != 0) {
        qCWarning(lcPaths) << "the private folder" << resolved
                           << "cannot be made with mode 0700 and is not used:" << std::strerror(errno);
        return check;
    }
    // The same folder, still the user's, and its mode took.
    if (::lstat(real.constData(), &after) != 0 || !sameFile(after, before) || after.st_uid != me) {
        qCWarning(lcPaths) << "the private folder" << resolved << "changed meanwhile and is not used";
        check.own = false;
        return check;
    }
    if ((after.st_mode & 077) != 0) {
        qCWarning(lcPaths) << "the private folder" << resolved << "stays open to other users and is not used";
        return check;
    }
    check.usable = true;
    return check;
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
        // It keeps the mode it had there: open to all where that file system keeps none.
        if (::chmod(targetName.constData(), 0600) != 0)
            qCWarning(lcPaths) << target << "cannot be made with mode 0600:" << std::strerror(errno);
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

// Moves the named files in order; false when the first cannot move.
bool moveFiles(const QString& from, const QString& to, const QStringList& names) {
    if (QDir(from).canonicalPath() == QDir(to).canonicalPath() && QDir(from).exists())
        return true;
    for (qsizetype i = 0; i < names.size(); ++i)
        if (!moveOne(from, to, names[i]))
            return i > 0; // the files before it are in to
    return true;
}

// The place systemDrive() uses, and whether it is the private folder checked, looked at again at each use.
struct Decision {
    QString use;
    bool isPrivate = false;
};
// The folder systemDrive() decided on, per private folder: the files move at most once in a process.
QHash<QString, Decision>& systemDrives() {
    static QHash<QString, Decision> decided;
    return decided;
}
// The private folder of an earlier start whose $XDG_STATE_HOME was unset, then the data folder of earlier
// versions.
QStringList formerPlaces(const QString& dir) {
    QStringList formers{formerPrivateFolder()};
    if (QDir::cleanPath(defaultPrivateFolder()) != QDir::cleanPath(dir))
        formers.prepend(defaultPrivateFolder());
    return formers;
}
// Whatever could not move, a start-up password that exists is never left behind.
QString withPassword(const QString& use, const QStringList& places) {
    const QString password = u'/' + formerPrivateFiles().first();
    if (!QFileInfo::exists(use + password)) {
        for (const QString& place : places)
            if (QFileInfo::exists(place + password))
                return place;
    }
    return use;
}
// The private folder cannot serve: nothing is written to it, and the files stay where they are, in the
// first place that holds one, else in the data folder. Those of a folder that is the user's own (its
// mode will not take, or another user's link leads there) move there when they are the user's own too,
// so that the start-up password the user's start put there is still asked for.
Decision fallBack(const QString& dir, const FolderCheck& check) {
    const QStringList formers = formerPlaces(dir);
    QString use = formers.last();
    for (const QString& former : formers) {
        if (holdsAny(former, formerPrivateFiles())) {
            use = former;
            break;
        }
    }
    QStringList places = formers;
    if (check.own && holdsAny(check.resolved, formerPrivateFiles())) {
        if (!onlyOwnFiles(check.resolved, formerPrivateFiles())) {
            qCWarning(lcPaths) << check.resolved << "holds files that are not the user's: none is read";
        } else {
            places.prepend(check.resolved);
            if (!QDir().mkpath(use) || !moveFiles(check.resolved, use, formerPrivateFiles()))
                use = check.resolved;
        }
    }
    use = withPassword(use, places);
    qCWarning(lcPaths) << "the private files are kept in" << use;
    return {use, false};
}
// The first use in a process: the private folder, when it can serve, with what earlier starts left
// elsewhere moved in; the newer of two files moves, and a place whose password cannot move stays in use.
Decision decide(const QString& dir) {
    const FolderCheck check = checkPrivateFolder(dir);
    if (!check.usable)
        return fallBack(dir, check);
    const QStringList formers = formerPlaces(dir);
    QString use = check.resolved;
    for (const QString& former : formers) {
        if (!movePrivateFiles(former, check.resolved, formerPrivateFiles())) {
            use = former;
            break;
        }
    }
    use = withPassword(use, QStringList{check.resolved} + formers);
    return {use, use == check.resolved};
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
    const FolderCheck check = checkPrivateFolder(to);
    if (!check.usable) {
        qCWarning(lcPaths) << "the private files stay in" << from;
        return false;
    }
    return moveFiles(from, check.resolved, names);
}

QString systemDrive() {
    const QString env = qEnvironmentVariable("SystemDrive");
    if (!env.isEmpty() && env != u"/"_s)
        return stripSeparator(env);
    const QString dir = privateFolder();
    auto known = systemDrives().find(dir);
    if (known == systemDrives().end()) {
        known = systemDrives().insert(dir, decide(dir));
    } else if (known->isPrivate) {
        // Made again should it have gone meanwhile; left should it no longer be the user's alone.
        FolderCheck check = checkPrivateFolder(known->use);
        if (!check.usable || check.resolved != known->use) {
            check.own = check.own && check.resolved == known->use;
            *known = fallBack(dir, check);
        }
    }
    return known->use;
}

void forgetSystemDrives() {
    systemDrives().clear();
}

} // namespace platform
