#include "platform/system/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

using namespace Qt::StringLiterals;
using namespace platform;

namespace {
const QStringList kNames{u"MShuJu.qbm"_s, u"String.qb"_s};

// A file with content and a modification time (seconds since the epoch), mode 0600.
void put(const QString& path, const QByteArray& content, qint64 mtime) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(content), content.size());
    f.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);
    const utimbuf times{time_t(mtime), time_t(mtime)};
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
}
// The file's content, or "-" when there is none.
QByteArray content(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("-");
}
mode_t modeOf(const QString& path) {
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}
} // namespace

// The private files of an earlier version move from its folder to the new one once, and none is lost.
TEST(PrivateFiles, MoveOnceAndNothingIsLost) {
    struct Case {
        const char* what;
        QByteArray oldPassword, oldLogin, newPassword, newLogin; // "" = no file, "dir" = a folder there
        qint64 oldTime, newTime;
        bool useNew;
        QByteArray leftPassword, leftLogin, nowPassword, nowLogin; // old and new folders afterwards
    } cases[] = {
        {"both move", "p1", "l1", "", "", 100, 0, true, "-", "-", "p1", "l1"},
        {"only one there", "", "l1", "", "", 100, 0, true, "-", "-", "-", "l1"},
        {"nothing to move", "", "", "", "", 0, 0, true, "-", "-", "-", "-"},
        {"a newer file in the new place stays", "p1", "l1", "p2", "", 100, 200, true, "p1", "-", "p2", "l1"},
        {"as new stays too", "p1", "", "p2", "", 100, 100, true, "p1", "-", "p2", "-"},
        {"an older one is replaced", "p1", "", "p0", "", 200, 100, true, "-", "-", "p1", "-"},
        {"the password cannot move: the old folder stays in use", "p1", "l1", "dir", "", 100, 0, false, "p1",
         "l1", "-", "-"},
        {"the login cannot move: the password has moved", "p1", "l1", "", "dir", 100, 0, true, "-", "l1",
         "p1", "-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString from = dir.path() + u"/share/jigongbiao"_s;
        const QString to = dir.path() + u"/state/jigongbiao"_s;
        QDir().mkpath(from);
        const QByteArray olds[] = {c.oldPassword, c.oldLogin};
        const QByteArray news[] = {c.newPassword, c.newLogin};
        for (int i = 0; i < 2; ++i) {
            if (!olds[i].isEmpty())
                put(from + u'/' + kNames[i], olds[i], c.oldTime);
            if (news[i] == "dir")
                QDir().mkpath(to + u'/' + kNames[i]);
            else if (!news[i].isEmpty())
                put(to + u'/' + kNames[i], news[i], c.newTime);
        }
        EXPECT_EQ(movePrivateFiles(from, to, kNames), c.useNew);
        EXPECT_EQ(content(from + u"/MShuJu.qbm"_s), c.leftPassword);
        EXPECT_EQ(content(from + u"/String.qb"_s), c.leftLogin);
        EXPECT_EQ(content(to + u"/MShuJu.qbm"_s), c.nowPassword);
        EXPECT_EQ(content(to + u"/String.qb"_s), c.nowLogin);
        for (const QString& name : kNames) {
            if (QFileInfo(to + u'/' + name).isFile()) {
                EXPECT_EQ(modeOf(to + u'/' + name), 0600u) << name.toStdString();
            }
        }
        if (QFileInfo::exists(to)) {
            EXPECT_EQ(modeOf(to), 0700u);
        }
    }
}

TEST(PrivateFiles, TheNewFolderCannotBeMade) {
    QTemporaryDir dir;
    const QString from = dir.path() + u"/share/jigongbiao"_s;
    put(from + u"/MShuJu.qbm"_s, "p1", 100);
    put(dir.path() + u"/state"_s, "a file where the folder would be", 100);
    EXPECT_FALSE(movePrivateFiles(from, dir.path() + u"/state/jigongbiao"_s, kNames));
    EXPECT_EQ(content(from + u"/MShuJu.qbm"_s), "p1");
}

// /dev/shm is another file system here: the file is copied whole, then the original goes.
TEST(PrivateFiles, MoveAcrossFileSystems) {
    QTemporaryDir shm(u"/dev/shm/jgb-paths-XXXXXX"_s);
    QTemporaryDir dir;
    struct stat a, b;
    if (!shm.isValid() || ::stat("/dev/shm", &a) != 0 ||
        ::stat(QFile::encodeName(dir.path()).constData(), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system";
    put(shm.path() + u"/MShuJu.qbm"_s, "p1", 100);
    const QString to = dir.path() + u"/state/jigongbiao"_s;
    EXPECT_TRUE(movePrivateFiles(shm.path(), to, kNames));
    EXPECT_EQ(content(to + u"/MShuJu.qbm"_s), "p1");
    EXPECT_EQ(modeOf(to + u"/MShuJu.qbm"_s), 0600u);
    EXPECT_FALSE(QFileInfo::exists(shm.path() + u"/MShuJu.qbm"_s));
}

// With SystemDrive unset the private folder is the state folder's, not the program folder the install lays
// out in the data folder; what an earlier version left there moves over at the first use, and the data
// folder keeps its mode.
TEST(PrivateFiles, SystemDriveIsAFolderOfItsOwn) {
    QTemporaryDir root;
    qunsetenv("SystemDrive");
    qunsetenv("XDG_DATA_HOME");
    struct Case {
        QString home;
        QByteArray stateHome; // "" = unset
        QString expected;
    } cases[] = {
        {u"/a"_s, "", u"/a/.local/state/jigongbiao"_s},
        {u"/b"_s, "relative/state", u"/b/.local/state/jigongbiao"_s},
        {u"/c"_s, "/xdg-state/", u"/xdg-state/jigongbiao"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        const QString home = root.path() + c.home;
        const QString expected = root.path() + c.expected;
        qputenv("HOME", QFile::encodeName(home));
        if (c.stateHome.startsWith('/'))
            qputenv("XDG_STATE_HOME", QFile::encodeName(root.path()) + c.stateHome);
        else if (!c.stateHome.isEmpty())
            qputenv("XDG_STATE_HOME", c.stateHome);
        else
            qunsetenv("XDG_STATE_HOME");
        const QString program = home + u"/.local/share/jigongbiao"_s;
        EXPECT_EQ(formerPrivateFolder(), program);
        QDir().mkpath(program);
        ASSERT_EQ(::chmod(QFile::encodeName(program).constData(), 0755), 0);
        put(program + u"/MShuJu.qbm"_s, "password", 100);
        put(program + u"/Data.qbx"_s, "records", 100);

        EXPECT_EQ(privateFolder(), expected);
        EXPECT_EQ(systemDrive(), expected);
        EXPECT_EQ(modeOf(expected), 0700u);
        EXPECT_EQ(content(expected + u"/MShuJu.qbm"_s), "password");
        EXPECT_FALSE(QFileInfo::exists(program + u"/MShuJu.qbm"_s));
        EXPECT_EQ(content(program + u"/Data.qbx"_s), "records") << "the record file stays";
        EXPECT_EQ(modeOf(program), 0755u) << "the program folder keeps its mode";

        put(program + u"/String.qb"_s, "login", 100);
        EXPECT_EQ(systemDrive(), expected);
        EXPECT_EQ(content(program + u"/String.qb"_s), "login") << "the files move once in a run";
    }
    qputenv("SystemDrive", QFile::encodeName(root.path() + u"/drive"_s));
    EXPECT_EQ(systemDrive(), root.path() + u"/drive"_s);
    qunsetenv("SystemDrive");
}
