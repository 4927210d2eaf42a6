#include "platform/system/Paths.h"
#include "support/ScopedEnvironment.h"
#include "support/Watchdog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>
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
// A file system that takes a change of mode without keeping it (as vfat mounted "quiet" does): chmod of
// the path named here answers success and changes nothing. Every other chmod of the process is the real
// one.
QByteArray& modeKeptAt() {
    static QByteArray path;
    return path;
}
} // namespace

extern "C" int chmod(const char* path, mode_t mode) noexcept {
    if (!modeKeptAt().isEmpty() && modeKeptAt() == path)
        return 0;
    return static_cast<int>(::syscall(SYS_fchmodat, AT_FDCWD, path, mode));
}

// Each test sets HOME and the XDG folders of its own; they are put back afterwards, and the next test
// decides afresh where the private files are.
class PrivateFiles : public ::testing::Test {
  protected:
    void TearDown() override { forgetSystemDrives(); }

  private:
    support::ScopedEnvironment env_{"HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "SystemDrive"};
};

// The private files of an earlier version move from its folder to the new one once, and none is lost.
TEST_F(PrivateFiles, MoveOnceAndNothingIsLost) {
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
        {"a newer file in the new place stays, the older one goes", "p1", "l1", "p2", "", 100, 200, true, "-",
         "-", "p2", "l1"},
        {"as new stays too", "p1", "", "p2", "", 100, 100, true, "-", "-", "p2", "-"},
        {"a newer login in the new place stays, the older one goes", "", "l1", "", "l2", 100, 200, true, "-",
         "-", "-", "l2"},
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

TEST_F(PrivateFiles, TheNewFolderCannotBeMade) {
    QTemporaryDir dir;
    const QString from = dir.path() + u"/share/jigongbiao"_s;
    put(from + u"/MShuJu.qbm"_s, "p1", 100);
    put(dir.path() + u"/state"_s, "a file where the folder would be", 100);
    EXPECT_FALSE(movePrivateFiles(from, dir.path() + u"/state/jigongbiao"_s, kNames));
    EXPECT_EQ(content(from + u"/MShuJu.qbm"_s), "p1");
}

// /dev/shm is another file system here: the file is copied whole, then the original goes.
TEST_F(PrivateFiles, MoveAcrossFileSystems) {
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
TEST_F(PrivateFiles, SystemDriveIsAFolderOfItsOwn) {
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
}

namespace {
// While it lives, a second start moves each file it is asked to between the first start's look at the
// file and its move.
struct SecondStart {
    explicit SecondStart(QStringList moves) {
        setMoveHook([moves](const QString& from, const QString& to, const QString& name) {
            if (moves.contains(name)) {
                ASSERT_TRUE(QDir().rename(from + u'/' + name, to + u'/' + name)) << name.toStdString();
            }
        });
    }
    ~SecondStart() { setMoveHook({}); }
};
} // namespace

// A file that another start moved while this one was about to has moved: the new folder is used.
TEST_F(PrivateFiles, AFileAnotherStartMovedMeanwhileHasMoved) {
    const QStringList moves[] = {{kNames[0]}, {kNames[1]}, kNames};
    for (const QStringList& moved : moves) {
        SCOPED_TRACE(moved.join(u' ').toStdString());
        QTemporaryDir dir;
        const QString from = dir.path() + u"/share/jigongbiao"_s;
        const QString to = dir.path() + u"/state/jigongbiao"_s;
        put(from + u"/MShuJu.qbm"_s, "p1", 100);
        put(from + u"/String.qb"_s, "l1", 100);
        SecondStart second(moved);
        EXPECT_TRUE(movePrivateFiles(from, to, kNames));
        EXPECT_EQ(content(to + u"/MShuJu.qbm"_s), "p1");
        EXPECT_EQ(content(to + u"/String.qb"_s), "l1");
        EXPECT_EQ(content(from + u"/MShuJu.qbm"_s), "-");
        EXPECT_EQ(content(from + u"/String.qb"_s), "-");
    }
}

// With SystemDrive unset a start finds the start-up password and the remembered login wherever an
// earlier version left them: in the user's data folder, or in the default private folder when
// $XDG_STATE_HOME names another one now; also when another start moves them at the same moment, and
// when the new folder cannot be made.
TEST_F(PrivateFiles, TheStartUpPasswordIsNeverLeftBehind) {
    QTemporaryDir root;
    qunsetenv("SystemDrive");
    qunsetenv("XDG_DATA_HOME");
    const QString state = u"/.local/state/jigongbiao"_s, data = u"/.local/share/jigongbiao"_s;
    enum class Place { State, Data, Xdg }; // the default private folder, the data folder, $XDG_STATE_HOME's
    struct Case {
        const char* what;
        bool xdgStateHome;
        QByteArray inState, inData; // the password in the default private folder, in the data folder
        qint64 stateTime, dataTime;
        bool race;    // another start moves the password between this start's look at it and its move
        bool blocked; // a file stands where $XDG_STATE_HOME's folder would be made
        Place used;
        QByteArray expected;
    } cases[] = {
        {"the private folder given later by XDG_STATE_HOME", true, "p-state", "", 100, 0, false, false,
         Place::Xdg, "p-state"},
        {"the same, moved meanwhile by another start", true, "p-state", "", 100, 0, true, false, Place::Xdg,
         "p-state"},
        {"from the data folder, moved meanwhile by another start", false, "", "p-data", 0, 100, true, false,
         Place::State, "p-data"},
        {"from the data folder to the folder given by XDG_STATE_HOME", true, "", "p-data", 0, 100, false,
         false, Place::Xdg, "p-data"},
        {"in both older places: the newer one", true, "p-state", "p-data", 100, 200, false, false, Place::Xdg,
         "p-data"},
        {"in both older places: the newer one, moved meanwhile", true, "p-state", "p-data", 200, 100, true,
         false, Place::Xdg, "p-state"},
        {"the new folder cannot be made: the login's place has no password, the data folder has", true, "",
         "p-data", 100, 100, false, true, Place::Data, "p-data"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString home = root.path() + u"/home"_s + QString::number(++n);
        const QString xdg = root.path() + u"/xdg"_s + QString::number(n);
        qputenv("HOME", QFile::encodeName(home));
        if (c.xdgStateHome)
            qputenv("XDG_STATE_HOME", QFile::encodeName(xdg));
        else
            qunsetenv("XDG_STATE_HOME");
        if (c.blocked)
            put(xdg, "a file where the folder would be", 100);
        if (!c.inState.isEmpty())
            put(home + state + u"/MShuJu.qbm"_s, c.inState, c.stateTime);
        if (c.xdgStateHome)
            put(home + state + u"/String.qb"_s, "login", c.stateTime);
        if (!c.inData.isEmpty())
            put(home + data + u"/MShuJu.qbm"_s, c.inData, c.dataTime);
        SecondStart second(c.race ? QStringList{kNames[0]} : QStringList{});

        const QString expected = c.used == Place::Xdg    ? xdg + u"/jigongbiao"_s
                                 : c.used == Place::Data ? home + data
                                                         : home + state;
        EXPECT_EQ(systemDrive(), expected);
        EXPECT_EQ(content(systemDrive() + u"/MShuJu.qbm"_s), c.expected);
        if (c.used == Place::Xdg) {
            EXPECT_EQ(content(expected + u"/String.qb"_s), "login");
            EXPECT_FALSE(QFileInfo::exists(home + state + u"/String.qb"_s));
        }
        if (c.used != Place::Data) {
            EXPECT_EQ(modeOf(expected), 0700u);
        }
    }
}

namespace {
constexpr uid_t kOtherUser = 4242;
constexpr gid_t kSameGroup = gid_t(-1); // chown keeps the group
// The path after links.
QString resolved(const QString& path) {
    return QFileInfo(path).canonicalFilePath();
}
void own(const QString& path, uid_t owner) {
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), owner, kSameGroup), 0);
}
// A folder for the private folder of a start: its owner, its mode, reached directly or through a link
// (the user's, or one another user made).
struct Folder {
    uid_t owner;
    mode_t mode;
    bool throughLink = false;
    bool keepsNoMode = false; // on a file system that keeps no mode
    bool othersLink = false;
    bool othersFile = false; // the password in it is another user's
};
enum class Expect {
    Used,
    NotUsed,
    FilesMove, // not used, but the user's own: its files move to the data folder
};
// A start with this home and $XDG_STATE_HOME, SystemDrive and $XDG_DATA_HOME unset; a shared state
// folder is open to all, as /tmp is (mode 1777).
void startIn(const QString& home, const QString& stateHome, bool shared) {
    qunsetenv("SystemDrive");
    qunsetenv("XDG_DATA_HOME");
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_STATE_HOME", QFile::encodeName(stateHome));
    ASSERT_TRUE(QDir().mkpath(stateHome));
    if (shared) {
        ASSERT_EQ(::chmod(QFile::encodeName(stateHome).constData(), 01777), 0);
    }
}
// A start with $XDG_STATE_HOME in a shared folder (mode 1777) where jigongbiao is the given folder,
// with the data folder of earlier versions holding a password or nothing: the private folder is used
// only when it can be the user's alone; otherwise nothing is written to it, and only the user's own
// has its files read, when they are the user's too.
void startWith(const QString& root, const Folder& f, Expect expect) {
    const QString home = root + u"/home"_s, shared = root + u"/shared"_s,
                  data = home + u"/.local/share/jigongbiao"_s;
    const QString named = shared + u"/jigongbiao"_s;
    const QString real = f.throughLink ? root + u"/elsewhere"_s : named;
    startIn(home, shared, true);
    ASSERT_TRUE(QDir().mkpath(real));
    if (f.throughLink) {
        ASSERT_TRUE(QFile::link(real, named));
        if (f.othersLink) {
            ASSERT_EQ(::lchown(QFile::encodeName(named).constData(), kOtherUser, kSameGroup), 0);
        }
    }
    own(real, f.owner);
    ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), f.mode), 0);
    if (f.keepsNoMode)
        modeKeptAt() = QFile::encodeName(resolved(real));

    for (const QByteArray& earlier : {QByteArray(), QByteArray("p-data")}) {
        SCOPED_TRACE(earlier.isEmpty() ? "nothing in the data folder" : "a password in the data folder");
        forgetSystemDrives();
        // A newer password its owner put there.
        const QString planted = real + u"/MShuJu.qbm"_s;
        put(planted, "planted", 300);
        own(planted, f.othersFile ? kOtherUser : f.owner);
        if (f.keepsNoMode) {
            ASSERT_EQ(::chmod(QFile::encodeName(planted).constData(), 0644), 0); // as it shows there
        }
        QFile::remove(data + u"/MShuJu.qbm"_s);
        if (!earlier.isEmpty())
            put(data + u"/MShuJu.qbm"_s, earlier, 100);
        const QString drive = systemDrive();
        switch (expect) {
        case Expect::Used:
            EXPECT_EQ(drive.toStdString(), resolved(real).toStdString());
            EXPECT_EQ(modeOf(real), 0700u);
            // The newer password stays, the older goes.
            EXPECT_EQ(content(drive + u"/MShuJu.qbm"_s), "planted");
            EXPECT_EQ(content(data + u"/MShuJu.qbm"_s), "-");
            break;
        case Expect::NotUsed:
            EXPECT_EQ(drive.toStdString(), data.toStdString())
                << "the data folder of earlier versions stays in use";
            EXPECT_EQ(content(data + u"/MShuJu.qbm"_s), earlier.isEmpty() ? QByteArray("-") : earlier);
            EXPECT_EQ(content(planted), "planted");
            EXPECT_FALSE(QFileInfo::exists(real + u"/String.qb"_s));
            EXPECT_EQ(modeOf(real), f.mode) << "another's folder keeps its mode";
            break;
        case Expect::FilesMove:
            EXPECT_EQ(drive.toStdString(), data.toStdString());
            EXPECT_EQ(content(data + u"/MShuJu.qbm"_s), "planted") << "its password is asked for";
            EXPECT_EQ(modeOf(data + u"/MShuJu.qbm"_s), 0600u);
            EXPECT_FALSE(QFileInfo::exists(planted));
            EXPECT_EQ(modeOf(real), f.mode);
            break;
        }
    }
    modeKeptAt().clear();
}
} // namespace

// Another user's folder, where $XDG_STATE_HOME is a shared folder or through a link, is never used; nor
// is a link another user made, wherever it leads: only the user's own files in the user's folder it leads
// to are read, and move to the data folder.
TEST_F(PrivateFiles, AnotherUsersFolderIsNeverUsed) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a folder of another user needs root";
    const uid_t me = ::geteuid();
    const struct {
        const char* what;
        Folder folder;
        Expect expect;
    } cases[] = {
        {"made first by another user in the shared folder",
         {.owner = kOtherUser, .mode = 0777},
         Expect::NotUsed},
        {"made first by another user, closed to others",
         {.owner = kOtherUser, .mode = 0700},
         Expect::NotUsed},
        {"a link to another user's folder",
         {.owner = kOtherUser, .mode = 0777, .throughLink = true},
         Expect::NotUsed},
        {"another user's link to a folder of the user's",
         {.owner = me, .mode = 0755, .throughLink = true, .othersLink = true},
         Expect::FilesMove},
        {"the same, holding another user's password",
         {.owner = me, .mode = 0777, .throughLink = true, .othersLink = true, .othersFile = true},
         Expect::NotUsed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir root;
        startWith(root.path(), c.folder, c.expect);
    }
}

// The user's own folder is used once it is 0700; one whose mode cannot be narrowed is not, but its files
// move to the data folder.
TEST_F(PrivateFiles, AFolderThatStaysOpenToOthersIsNotUsed) {
    const uid_t me = ::geteuid();
    const struct {
        const char* what;
        Folder folder;
        Expect expect;
    } cases[] = {
        {"the user's own, open to all", {.owner = me, .mode = 0777}, Expect::Used},
        {"a link to the user's own", {.owner = me, .mode = 0755, .throughLink = true}, Expect::Used},
        {"on a file system that keeps no mode",
         {.owner = me, .mode = 0777, .keepsNoMode = true},
         Expect::FilesMove},
        {"the same through a link",
         {.owner = me, .mode = 0777, .throughLink = true, .keepsNoMode = true},
         Expect::FilesMove},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir root;
        startWith(root.path(), c.folder, c.expect);
    }
}

namespace {
// The kind of what stands at path, not following a link, and where a link leads; "-" for nothing.
std::string kindOf(const QString& path) {
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return "-";
    switch (st.st_mode & S_IFMT) {
    case S_IFREG:
        return "file";
    case S_IFDIR:
        return "folder";
    case S_IFIFO:
        return "FIFO";
    case S_IFCHR:
        return "device";
    case S_IFLNK:
        return "link to " + QFileInfo(path).symLinkTarget().toStdString();
    default:
        return "other";
    }
}
} // namespace

// In a folder of the user's that cannot serve, what is no regular file is never read: a FIFO (an open
// would wait for ever), a folder, a device, or a link (it could lead to any file, another user's too)
// stays where it is, unread and unmoved, and the folder is not used.
TEST_F(PrivateFiles, NoOtherKindOfFileInARefusedFolderIsRead) {
    enum class Refused { KeepsNoMode, OthersLink };
    enum class Kind { Fifo, Folder, Device, LinkToFifo, LinkToDevice, LinkToOwnFile, LinkToOthersFile };
    const struct {
        const char* what;
        Kind kind;
        QString name;
        bool needsRoot = false; // to make a device, or a file of another user
    } cases[] = {
        {"a FIFO no one writes to", Kind::Fifo, kNames[0]},
        {"a folder", Kind::Folder, kNames[0]},
        {"a device that never ends", Kind::Device, kNames[0], true},
        {"a link to a FIFO", Kind::LinkToFifo, kNames[0]},
        {"a link to a device that never ends", Kind::LinkToDevice, kNames[0]},
        {"a link to another file of the user's", Kind::LinkToOwnFile, kNames[0]},
        {"a link to another user's file", Kind::LinkToOthersFile, kNames[0], true},
        {"the login a FIFO beside the password", Kind::Fifo, kNames[1]},
    };
    for (const Refused refused : {Refused::KeepsNoMode, Refused::OthersLink}) {
        SCOPED_TRACE(refused == Refused::KeepsNoMode ? "a folder that keeps no mode"
                                                     : "another user's link to a folder of the user's");
        if (refused == Refused::OthersLink && ::geteuid() != 0)
            continue; // making a link of another user needs root
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            if (c.needsRoot && ::geteuid() != 0)
                continue; // the other rows show the same route
            QTemporaryDir root;
            const QString home = root.path() + u"/home"_s, state = root.path() + u"/state"_s;
            const QString data = home + u"/.local/share/jigongbiao"_s,
                          elsewhere = root.path() + u"/elsewhere"_s;
            const QString named = state + u"/jigongbiao"_s;
            const QString real = refused == Refused::OthersLink ? root.path() + u"/mine"_s : named;
            startIn(home, state, false);
            ASSERT_TRUE(QDir().mkpath(real));
            ASSERT_TRUE(QDir().mkpath(elsewhere));
            ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0755), 0);
            if (refused == Refused::OthersLink) {
                ASSERT_TRUE(QFile::link(real, named));
                ASSERT_EQ(::lchown(QFile::encodeName(named).constData(), kOtherUser, kSameGroup), 0);
            } else {
                modeKeptAt() = QFile::encodeName(resolved(real));
            }

            const QString planted = real + u'/' + c.name;
            const QByteArray plantedName = QFile::encodeName(planted);
            const QString target = elsewhere + u"/file"_s;
            switch (c.kind) {
            case Kind::Fifo:
                ASSERT_EQ(::mkfifo(plantedName.constData(), 0600), 0);
                break;
            case Kind::Folder:
                ASSERT_TRUE(QDir().mkdir(planted));
                break;
            case Kind::Device:
                ASSERT_EQ(::mknod(plantedName.constData(), S_IFCHR | 0600, makedev(1, 5)), 0); // as /dev/zero
                break;
            case Kind::LinkToFifo:
                ASSERT_EQ(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
                ASSERT_TRUE(QFile::link(target, planted));
                break;
            case Kind::LinkToDevice:
                ASSERT_TRUE(QFile::link(u"/dev/zero"_s, planted));
                break;
            case Kind::LinkToOwnFile:
            case Kind::LinkToOthersFile:
                put(target, "elsewhere", 100);
                ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0644), 0);
                if (c.kind == Kind::LinkToOthersFile)
                    own(target, kOtherUser);
                ASSERT_TRUE(QFile::link(target, planted));
                break;
            }
            if (c.name != kNames[0])
                put(real + u'/' + kNames[0], "password", 100);
            const std::string kind = kindOf(planted);

            forgetSystemDrives();
            QString drive;
            {
                const support::Watchdog watchdog(std::string("systemDrive() with ") + c.what,
                                                 std::chrono::seconds(10));
                drive = systemDrive();
            }
            modeKeptAt().clear();
            EXPECT_EQ(drive.toStdString(), data.toStdString()) << "the refused folder is not used";
            EXPECT_EQ(kindOf(planted), kind) << "it stays where it is";
            EXPECT_EQ(kindOf(data + u'/' + c.name), "-") << "nothing moves in its place";
            if (QFileInfo(target).isFile()) {
                EXPECT_EQ(content(target), "elsewhere");
                EXPECT_EQ(modeOf(target), 0644u) << "the file a link leads to keeps its mode";
            }
        }
    }
}

// In a shared $XDG_STATE_HOME another user makes jigongbiao first, as a link to a folder of the user's, and
// later puts a folder of their own in its place: the start-up password, in the data folder or moved
// through the link by an earlier start, stays where the user's starts find it, and each start asks for it.
TEST_F(PrivateFiles, AnotherUsersLinkCannotSwitchThePasswordOff) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a link of another user needs root";
    for (const bool movedIn : {false, true}) {
        SCOPED_TRACE(movedIn ? "moved in through the link" : "in the data folder");
        QTemporaryDir root;
        const QString home = root.path() + u"/home"_s, shared = root.path() + u"/shared"_s;
        const QString data = home + u"/.local/share/jigongbiao"_s, mine = home + u"/documents"_s;
        const QString named = shared + u"/jigongbiao"_s;
        startIn(home, shared, true);
        ASSERT_TRUE(QDir().mkpath(data));
        ASSERT_TRUE(QDir().mkpath(mine));
        ASSERT_EQ(::chmod(QFile::encodeName(mine).constData(), 0755), 0);
        put((movedIn ? mine : data) + u"/MShuJu.qbm"_s, "password", 100);
        ASSERT_TRUE(QFile::link(mine, named));
        ASSERT_EQ(::lchown(QFile::encodeName(named).constData(), kOtherUser, kSameGroup), 0);

        forgetSystemDrives();
        EXPECT_EQ(systemDrive().toStdString(), data.toStdString());
        EXPECT_EQ(content(systemDrive() + u"/MShuJu.qbm"_s), "password");
        EXPECT_EQ(content(mine + u"/MShuJu.qbm"_s), "-") << "the password stays behind the link";
        EXPECT_EQ(modeOf(mine), 0755u);

        ASSERT_TRUE(QFile::remove(named));
        ASSERT_TRUE(QDir().mkdir(named));
        own(named, kOtherUser);
        forgetSystemDrives();
        EXPECT_EQ(systemDrive().toStdString(), data.toStdString());
        EXPECT_EQ(content(systemDrive() + u"/MShuJu.qbm"_s), "password") << "the next start asks for it";
    }
}

// During a run every read and write goes to the folder checked at the start, by its resolved path: a link
// pointed elsewhere meanwhile leads nothing there, a folder that has gone is made again, and one that can
// no longer be the user's alone is left for the data folder (the user's own with its files).
TEST_F(PrivateFiles, TheFolderCheckedIsTheOneUsedAllRun) {
    enum class Change { Repointed, Gone, AnotherUsersNow, KeepsNoModeNow };
    const struct {
        const char* what;
        Change change;
        bool usedStill;
    } cases[] = {
        {"the link is pointed at another folder", Change::Repointed, true},
        {"the folder has gone", Change::Gone, true},
        {"another user's folder stands in its place", Change::AnotherUsersNow, false},
        {"its mode no longer takes", Change::KeepsNoModeNow, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.change == Change::AnotherUsersNow && ::geteuid() != 0)
            continue; // making a folder of another user needs root
        QTemporaryDir root;
        const QString home = root.path() + u"/home"_s, state = root.path() + u"/state"_s;
        const QString data = home + u"/.local/share/jigongbiao"_s, mine = root.path() + u"/mine"_s,
                      other = root.path() + u"/other"_s;
        startIn(home, state, false);
        ASSERT_TRUE(QDir().mkpath(mine));
        ASSERT_TRUE(QDir().mkpath(other));
        ASSERT_TRUE(QFile::link(mine, state + u"/jigongbiao"_s));
        forgetSystemDrives();
        const QString drive = systemDrive();
        EXPECT_EQ(drive.toStdString(), resolved(mine).toStdString());
        put(drive + u"/MShuJu.qbm"_s, "password", 100);

        switch (c.change) {
        case Change::Repointed:
            ASSERT_TRUE(QFile::remove(state + u"/jigongbiao"_s));
            ASSERT_TRUE(QFile::link(other, state + u"/jigongbiao"_s));
            break;
        case Change::Gone:
            ASSERT_TRUE(QDir(mine).removeRecursively());
            break;
        case Change::AnotherUsersNow:
            ASSERT_TRUE(QDir(mine).removeRecursively());
            ASSERT_TRUE(QDir().mkdir(mine));
            own(mine, kOtherUser);
            ASSERT_EQ(::chmod(QFile::encodeName(mine).constData(), 0777), 0);
            break;
        case Change::KeepsNoModeNow:
            ASSERT_EQ(::chmod(QFile::encodeName(mine).constData(), 0755), 0);
            modeKeptAt() = QFile::encodeName(resolved(mine));
            break;
        }
        // A login remembered now.
        put(systemDrive() + u"/String.qb"_s, "login", 200);
        modeKeptAt().clear();
        EXPECT_EQ(content(other + u"/String.qb"_s), "-");
        if (c.usedStill) {
            EXPECT_EQ(systemDrive().toStdString(), resolved(mine).toStdString());
            EXPECT_EQ(content(mine + u"/String.qb"_s), "login");
            EXPECT_EQ(modeOf(mine), 0700u);
        } else {
            EXPECT_EQ(systemDrive().toStdString(), data.toStdString());
            EXPECT_EQ(content(data + u"/String.qb"_s), "login");
            EXPECT_EQ(content(mine + u"/String.qb"_s), "-");
        }
        if (c.change == Change::KeepsNoModeNow) {
            EXPECT_EQ(content(data + u"/MShuJu.qbm"_s), "password") << "its password is asked for";
            EXPECT_EQ(content(mine + u"/MShuJu.qbm"_s), "-");
        }
    }
}

// A folder whose mode no one may change (a process's folder in /proc) is not used either, whether or not
// an earlier version left files.
TEST_F(PrivateFiles, AFolderWhoseModeCannotChangeIsNotUsed) {
    for (const QByteArray& login : {QByteArray(), QByteArray("login")}) {
        SCOPED_TRACE(login.isEmpty() ? "nothing left" : "a login left");
        QTemporaryDir root;
        const QString home = root.path() + u"/home"_s, state = root.path() + u"/state"_s;
        const QString data = home + u"/.local/share/jigongbiao"_s;
        qunsetenv("SystemDrive");
        qunsetenv("XDG_DATA_HOME");
        qputenv("HOME", QFile::encodeName(home));
        qputenv("XDG_STATE_HOME", QFile::encodeName(state));
        ASSERT_TRUE(QDir().mkpath(state));
        ASSERT_TRUE(QFile::link(u"/proc/self"_s, state + u"/jigongbiao"_s));
        if (!login.isEmpty())
            put(data + u"/String.qb"_s, login, 100);
        forgetSystemDrives();
        EXPECT_EQ(systemDrive().toStdString(), data.toStdString());
        EXPECT_EQ(content(data + u"/String.qb"_s), login.isEmpty() ? QByteArray("-") : login);
    }
}
