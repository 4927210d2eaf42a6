/*
 * Checks reading and writing of GBK-encoded INI files through IniFile and AtomicFile, on real
 * files in a temporary folder, and compares raw bytes, inode and mode as well as the values read
 * back. The fixture gives each test a path where no file exists yet. IniFile's remembered contents
 * and AtomicFile's hooks are static and outlive a test, so the fixture clears them. An unchanged
 * inode means the file was left alone or rewritten in place; a new one means that another file
 * took its place.
 */
#include "platform/ini/IniFile.h"
#include "platform/ini/AtomicFile.h"
#include "platform/ini/Codepage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace platform;
using WR = IniFile::WriteResult;

namespace {

class IniFileTest : public ::testing::Test {
  protected:
    // A failed ASSERT here keeps the test body from running. Data.qbx is only named, not created,
    // so a test that needs content calls put() first.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(u"Data.qbx"_s);
        IniFile::forgetAll();
    }
    // Runs also after an ASSERT has ended a test early, so a hook that is still set cannot make
    // the next test's writes fail.
    void TearDown() override {
        AtomicFile::setFailureHook({});
        AtomicFile::setReadOnlyFolderHook({});
        IniFile::forgetAll();
    }
    // A file that is missing or cannot be opened gives the same empty array as an empty file.
    QByteArray bytes() const {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Truncates and writes in place, so a file already there keeps its inode and mode. A failed
    // ASSERT leaves only this helper, not the calling test.
    void put(const QByteArray& b) const {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(b);
    }
    // The struct starts zeroed, so the result is 0 when there is no file.
    ino_t inode() const {
        struct stat st {};
        ::stat(QFile::encodeName(path).constData(), &st);
        return st.st_ino;
    }
    // The mask drops the file type bits and keeps the permission, setuid, setgid and sticky bits.
    mode_t mode() const {
        struct stat st {};
        ::stat(QFile::encodeName(path).constData(), &st);
        return st.st_mode & 07777;
    }
    // The hook answers true for every path, so each later write fails until an empty hook is set.
    void failWrites() {
        AtomicFile::setFailureHook([](const QString&) { return true; });
    }

    QTemporaryDir dir;
    QString path;
};

} // namespace

TEST_F(IniFileTest, MissingFileReadsEmptyAndTheFirstWriteCreatesIt) {
    EXPECT_EQ(IniFile::read(path, u"数据"_s, u"当前员工"_s), QString());
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(IniFile::write(path, u"多人记工"_s, u"当前总子菜单项"_s, u"0"_s), WR::Ok);
    EXPECT_EQ(bytes(), encodeGbk(u"[多人记工]\r\n当前总子菜单项=0\r\n"_s).value());
    // A new file gets 0666 less the umask, for example 0644 with a umask of 022. The umask can
    // only be read by setting it, so the lambda sets 0 and puts the old value back at once.
    EXPECT_EQ(
        mode(), 0666 & ~[] {
            const mode_t m = ::umask(0);
            ::umask(m);
            return m;
        }());
}

TEST_F(IniFileTest, ValuesComeBackExactly) {
    // Covers an empty value, a space inside a value, full-width brackets, and the colon and
    // slashes of a path. Each value overwrites the one before it under the same key.
    const QString cases[] = {u"全天"_s, u"【默认员工】"_s, QString(), u"C:/图片/背景 1.jpg"_s, u"100.5"_s};
    for (const QString& v : cases) {
        ASSERT_EQ(IniFile::write(path, u"数据"_s, u"k"_s, v), WR::Ok);
        EXPECT_EQ(IniFile::read(path, u"数据"_s, u"k"_s), v);
        IniFile::forgetAll(); // and from the disk
        EXPECT_EQ(IniFile::read(path, u"数据"_s, u"k"_s), v);
    }
}

TEST_F(IniFileTest, BannerStaysByteForByteThroughWrites) {
    // The third line has an equals sign and looks like a key, but it stands before the first
    // section header. It must neither be rewritten nor be found as a key of the section that
    // follows.
    const QByteArray banner = encodeGbk(u"*******************************"
                                        u"\r\n警告：本文件为记工表数据文件\r\n请勿手动修改=否则数据丢失\r\n"
                                        u"*******************************\r\n"_s)
                                  .value();
    put(banner + encodeGbk(u"[数据]\r\n是否替换过源文件=Yes\r\n"_s).value());
    ASSERT_EQ(IniFile::write(path, u"数据"_s, u"当前员工"_s, u"张三"_s), WR::Ok);
    ASSERT_EQ(IniFile::write(path, u"张三-记工"_s, u"3月7日情况"_s, u"全天"_s), WR::Ok);
    // Stores the value that is already there, so the three writes cover a new key, a new section
    // and an unchanged value.
    ASSERT_EQ(IniFile::write(path, u"数据"_s, u"是否替换过源文件"_s, u"Yes"_s), WR::Ok);
    EXPECT_TRUE(bytes().startsWith(banner));
    EXPECT_EQ(IniFile::read(path, u"数据"_s, u"请勿手动修改"_s), QString());
}

TEST_F(IniFileTest, RefusedWriteLeavesTheFileUntouched) {
    put(encodeGbk(u"[数据]\r\n当前员工=张三\r\n"_s).value());
    const QByteArray before = bytes();
    const ino_t ino = inode();
    // The Korean syllable and the emoji have no GBK code. The last value holds a line break, which
    // would put b=c into the file as a key of its own.
    const QString values[] = {u"김"_s, u"😀"_s, u"a\r\nb=c"_s};
    for (const QString& v : values) {
        EXPECT_EQ(IniFile::write(path, u"数据"_s, u"当前员工"_s, v), WR::Refused);
        EXPECT_EQ(bytes(), before);
        // Equal bytes alone would also fit a file replaced by an identical copy; the inode rules
        // that out.
        EXPECT_EQ(inode(), ino);
        EXPECT_EQ(IniFile::read(path, u"数据"_s, u"当前员工"_s), u"张三"_s);
    }
}

TEST_F(IniFileTest, FailingWriteLeavesTheOldFileAndItsValue) {
    put("[s]\r\nk=old\r\n");
    // Reading first brings the old value into memory, so the last read would show it if the failed
    // write had left the new value there.
    EXPECT_EQ(IniFile::read(path, u"s"_s, u"k"_s), u"old"_s);
    failWrites();
    EXPECT_EQ(IniFile::write(path, u"s"_s, u"k"_s, u"new"_s), WR::Failed);
    // The writability check comes before the comparison with the stored value.
    EXPECT_EQ(IniFile::write(path, u"s"_s, u"k"_s, u"old"_s), WR::Failed);
    EXPECT_EQ(bytes(), QByteArray("[s]\r\nk=old\r\n"));
    EXPECT_EQ(IniFile::read(path, u"s"_s, u"k"_s), u"old"_s);
}

TEST_F(IniFileTest, ReadOnlyFileOrANewFileInAReadOnlyFolderFails) {
    // Root passes the permission checks, so neither mode set below would stop a write.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write read-only files; the failure hook covers this";
    put("[s]\r\nk=old\r\n");
    ::chmod(QFile::encodeName(path).constData(), 0444);
    // The folder is still writable here, so renaming a new file over this one would succeed. The
    // failure shows that the file's own mode counts.
    EXPECT_EQ(IniFile::write(path, u"s"_s, u"k"_s, u"new"_s), WR::Failed);
    ::chmod(QFile::encodeName(path).constData(), 0644);
    ::chmod(QFile::encodeName(dir.path()).constData(), 0555);
    // Creating a file needs write permission on the folder, which 0555 takes away. The mode is put
    // back afterwards so that the temporary folder can be removed.
    EXPECT_EQ(IniFile::write(dir.filePath(u"new.qbx"_s), u"s"_s, u"k"_s, u"new"_s), WR::Failed);
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    EXPECT_EQ(bytes(), QByteArray("[s]\r\nk=old\r\n"));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(u"new.qbx"_s)));
}

// The record file made writable in a program folder that is not: no temporary file can be made
// beside it, so each write rewrites it in place.
TEST_F(IniFileTest, AWritableFileInAFolderWithoutRoomForATemporaryFileIsWrittenInPlace) {
    QTemporaryDir elsewhere;
    // The second name lies in another folder so that the listing of dir further down holds
    // Data.qbx alone.
    const QString link = elsewhere.filePath(u"copy.qbx"_s);
    put("[s]\r\nk=old\r\n");
    ::chmod(QFile::encodeName(path).constData(), 0640);
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()), 0);
    const ino_t ino = inode();
    // The hook stands in for missing folder permission, so the test works for root too. It answers
    // true for this one folder only.
    AtomicFile::setReadOnlyFolderHook([this](const QString& folder) { return folder == dir.path(); });

    // Static because the message handler must be a plain function pointer: its lambda cannot
    // capture a local list but can use a static one. It is cleared in case the test runs more than
    // once in a process.
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext& c, const QString& m) {
            if (QByteArrayView(c.category) == "jgb.platform.ini")
                logged.append(m);
        });
    // The first result is 23 bytes long: 7 up to the equals sign, 14 of value and 2 of line end.
    // The second is 7 + 2 + 2 = 11, so without truncation 12 old bytes would stay behind it.
    struct Case {
        QString value;
        QByteArray file;
    } cases[] = {
        {u"a longer value"_s, "[s]\r\nk=a longer value\r\n"},
        {u"短"_s, "[s]\r\nk=\xb6\xcc\r\n"}, // shorter: the old tail is cut off
        {u"same size"_s, "[s]\r\nk=same size\r\n"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(IniFile::write(path, u"s"_s, u"k"_s, c.value), WR::Ok) << qPrintable(c.value);
        EXPECT_EQ(bytes(), c.file);
        EXPECT_EQ(IniFile::read(path, u"s"_s, u"k"_s), c.value);
    }
    qInstallMessageHandler(previous);
    EXPECT_EQ(logged.size(), 1) << "said once that the writes there are not atomic";

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_ino, ino) << "the same file, so its owner and group stay";
    // A replacement by rename would leave the old file to the other name, and this one would have
    // a link count of 1.
    EXPECT_EQ(st.st_nlink, 2u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    QFile other(link);
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    EXPECT_EQ(other.readAll(), cases[2].file) << "the hard link sees the new content";
    // Hidden files are listed too, because the names of temporary files begin with a dot.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"Data.qbx"_s});

    // A private file stays private; a file that is not there yet cannot be made.
    ASSERT_EQ(IniFile::write(path, u"s"_s, u"k"_s, u"secret"_s, 0600), WR::Ok);
    // The mode passed to write() also applies in place: it narrows the existing 0640 to 0600.
    EXPECT_EQ(mode(), 0600u);
    EXPECT_EQ(IniFile::write(dir.filePath(u"new.qbx"_s), u"s"_s, u"k"_s, u"v"_s), WR::Failed);
    AtomicFile::setReadOnlyFolderHook({});
}

// As a user without write access to the folder, for real (root runs it in a child as nobody).
TEST_F(IniFileTest, AFolderThisUserCannotWriteStillTakesWritesToItsWritableFile) {
    put("[s]\r\nk=old\r\n");
    const QByteArray file = QFile::encodeName(path);
    const QByteArray folder = QFile::encodeName(dir.path());
    const bool root = ::geteuid() == 0;
    const uid_t nobody = 65534;
    if (root) {
        // Makes nobody the owner, so that the file's owner bits let the child write it.
        ASSERT_EQ(::chown(file.constData(), nobody, nobody), 0);
        ASSERT_EQ(::chmod(folder.constData(), 0755), 0); // root's: nobody may enter, not write
    } else {
        ASSERT_EQ(::chmod(folder.constData(), 0555), 0);
    }
    const auto write = [this] { return IniFile::write(path, u"s"_s, u"k"_s, u"新的"_s) == WR::Ok; };
    bool written = false;
    if (root) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The group goes first: once the user is no longer root, the process may not change
            // its group.
            const bool dropped = ::setgid(nobody) == 0 && ::setuid(nobody) == 0;
            // Leaves without running destructors or exit handlers, so the child does not remove
            // the temporary folder the parent still uses. The exit status carries the result: 0
            // for a successful write.
            std::_Exit(dropped && write() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        written = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    } else {
        written = write();
        ::chmod(folder.constData(), 0755);
    }
    EXPECT_TRUE(written);
    EXPECT_EQ(bytes(), QByteArray("[s]\r\nk=\xd0\xc2\xb5\xc4\r\n"));
    struct stat st {};
    ASSERT_EQ(::stat(file.constData(), &st), 0);
    EXPECT_EQ(st.st_uid, root ? nobody : ::geteuid());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"Data.qbx"_s});
}

// A file that may be written but not read must not be replaced by the one written key.
TEST_F(IniFileTest, AFileThatCannotBeReadRefusesWritesAndStaysWhole) {
    // The second section makes a loss visible: a writer that took the unreadable file for an empty
    // one would leave only the key it wrote.
    const QByteArray old("[s]\r\nk=old\r\n[t]\r\nother=kept\r\n");
    put(old);
    const QByteArray file = QFile::encodeName(path);
    const QByteArray folder = QFile::encodeName(dir.path());
    const bool root = ::geteuid() == 0;
    const uid_t nobody = 65534;
    // Write permission for the owner and no read permission for anyone.
    ASSERT_EQ(::chmod(file.constData(), 0200), 0);
    if (root) {
        ASSERT_EQ(::chown(file.constData(), nobody, nobody), 0);
        // With the folder open to all, the child could put a new file in place, so the refusal
        // must come from the unreadable file and not from the folder.
        ASSERT_EQ(::chmod(folder.constData(), 0777), 0);
    }
    const auto attempt = [this] {
        return IniFile::read(path, u"t"_s, u"other"_s).isEmpty() &&
               IniFile::write(path, u"s"_s, u"k"_s, u"new"_s) == WR::Failed;
    };
    bool refused = false;
    if (root) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const bool dropped = ::setgid(nobody) == 0 && ::setuid(nobody) == 0;
            std::_Exit(dropped && attempt() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        refused = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    } else {
        refused = attempt();
    }
    ::chmod(folder.constData(), 0700);
    ::chmod(file.constData(), 0644);
    EXPECT_TRUE(refused);
    // Works only after the mode is back at 0644; before that, bytes() would return an empty array
    // for an ordinary user.
    EXPECT_EQ(bytes(), old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"Data.qbx"_s});
}

TEST_F(IniFileTest, LeftoverTemporaryFilesOlderThanAMinuteAreRemoved) {
    put("[s]\r\nk=1\r\n");
    enum Kind { File, Folder, Link };
    // A leftover is named with a dot, the file's name, another dot and six letters or digits. The
    // kept cases each break one condition: age, three or seven characters, a character such as an
    // exclamation mark, no leading dot, another file's name, a folder or a link.
    struct Case {
        const char* name;
        Kind kind;
        int ageSeconds;
        bool removed;
    } cases[] = {
        {".Data.qbx.AbC123", File, 120, true},   {".Data.qbx.zz9Z0a", File, 3600 * 24, true},
        {".Data.qbx.XyZ789", File, 10, false}, // another instance's write in progress
        {".Data.qbx.abc", File, 120, false},     {".Data.qbx.AbC12!", File, 120, false},
        {".Data.qbx.AbC1234", File, 120, false}, {"Data.qbx.AbC123", File, 120, false},
        {".Other.qbx.AbC123", File, 120, false}, {".Data.qbx.Dir123", Folder, 120, false},
        {".Data.qbx.Lnk123", Link, 120, false},
    };
    for (const auto& c : cases) {
        const QByteArray p = QFile::encodeName(dir.filePath(QString::fromLatin1(c.name)));
        if (c.kind == File) {
            QFile f(QFile::decodeName(p));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        } else if (c.kind == Folder) {
            ASSERT_EQ(::mkdir(p.constData(), 0755), 0);
        } else {
            ASSERT_EQ(::symlink(QFile::encodeName(path).constData(), p.constData()), 0);
        }
        const struct timespec old = {::time(nullptr) - c.ageSeconds, 0};
        const struct timespec times[2] = {old, old};
        // Without AT_SYMLINK_NOFOLLOW the time of Data.qbx would change instead, and the link
        // would be kept for being new rather than for being a link.
        ASSERT_EQ(::utimensat(AT_FDCWD, p.constData(), times, AT_SYMLINK_NOFOLLOW), 0);
    }
    // Only the first two cases, aged 120 seconds and one day, count as removed.
    EXPECT_EQ(AtomicFile::removeLeftovers(path), 2);
    for (const auto& c : cases)
        EXPECT_EQ(QFileInfo::exists(dir.filePath(QString::fromLatin1(c.name))) ||
                      QFileInfo(dir.filePath(QString::fromLatin1(c.name))).isSymLink(),
                  !c.removed)
            << c.name;
    EXPECT_EQ(bytes(), QByteArray("[s]\r\nk=1\r\n"));
}

TEST_F(IniFileTest, ReplaceKeepsTheModeAndSkipsAValueAlreadyStored) {
    put("[s]\r\nk=old\r\n");
    ::chmod(QFile::encodeName(path).constData(), 0640);
    ASSERT_EQ(IniFile::write(path, u"s"_s, u"k"_s, u"new"_s), WR::Ok);
    EXPECT_EQ(mode(), 0640u);
    const ino_t ino = inode();
    // The key differs only in case and still finds k, whose value is already new, so there is
    // nothing to write.
    ASSERT_EQ(IniFile::write(path, u"s"_s, u"K"_s, u"new"_s), WR::Ok);
    EXPECT_EQ(inode(), ino); // not rewritten
    ASSERT_EQ(IniFile::write(path, u"s"_s, u"k"_s, u"newer"_s), WR::Ok);
    EXPECT_NE(inode(), ino); // replaced by a new file
    EXPECT_EQ(bytes(), QByteArray("[s]\r\nk=newer\r\n"));
}

TEST_F(IniFileTest, NewPrivateFileGetsMode0600) {
    ASSERT_EQ(IniFile::write(path, u"Data"_s, u"1"_s, u"x"_s, 0600), WR::Ok);
    EXPECT_EQ(mode(), 0600u);
}

TEST_F(IniFileTest, SeesChangesMadeByAnotherProgram) {
    ASSERT_EQ(IniFile::write(path, u"s"_s, u"k"_s, u"aaa"_s), WR::Ok);
    EXPECT_EQ(IniFile::read(path, u"s"_s, u"k"_s), u"aaa"_s);
    // Same size, written in place: only the modification time tells.
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // The value starts at byte 7: five bytes for the section line with its line end and two
        // for the key and equals sign.
        f.seek(7);
        f.write("bbb");
    }
    // Leaves the access time alone and sets a modification time far in the past, so the change
    // shows even when both writes fall within one clock tick.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1234567890, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    EXPECT_EQ(IniFile::read(path, u"s"_s, u"k"_s), u"bbb"_s);
    // Replaced whole (a restore), and removed.
    ASSERT_TRUE(AtomicFile::replace(path, "[s]\r\nk=ccc\r\n"));
    EXPECT_EQ(IniFile::read(path, u"s"_s, u"k"_s), u"ccc"_s);
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(IniFile::read(path, u"s"_s, u"k"_s), QString());
}

TEST_F(IniFileTest, BatchWritesOnceWhenTheOutermostEnds) {
    put("[s]\r\nk=old\r\n");
    const ino_t ino = inode();
    IniFile::beginBatch();
    IniFile::beginBatch();
    // Inside a batch, Ok means the change was accepted; the file on disk still holds the old
    // value.
    ASSERT_EQ(IniFile::write(path, u"s"_s, u"k"_s, u"new"_s), WR::Ok);
    ASSERT_EQ(IniFile::write(path, u"t"_s, u"k2"_s, u"2"_s), WR::Ok);
    EXPECT_EQ(IniFile::read(path, u"s"_s, u"k"_s), u"new"_s); // reads see the batch
    EXPECT_TRUE(IniFile::endBatch());
    EXPECT_EQ(inode(), ino); // the inner end writes nothing
    EXPECT_EQ(bytes(), QByteArray("[s]\r\nk=old\r\n"));
    EXPECT_TRUE(IniFile::endBatch());
    // Both changes arrive in one write, and the new section goes after the existing one.
    EXPECT_EQ(bytes(), QByteArray("[s]\r\nk=new\r\n[t]\r\nk2=2\r\n"));
    EXPECT_FALSE(IniFile::inBatch());
}

TEST_F(IniFileTest, BatchChecksEachWriteAndReportsAFailedFinalWrite) {
    put("[s]\r\nk=old\r\n");
    IniFile::beginBatch();
    // A value that GBK cannot hold is refused at once, not at the end of the batch, and does not
    // spoil the batch for later writes.
    EXPECT_EQ(IniFile::write(path, u"s"_s, u"k"_s, u"한"_s), WR::Refused);
    ASSERT_EQ(IniFile::write(path, u"s"_s, u"k"_s, u"new"_s), WR::Ok);
    // Set after one write was accepted, so that the batch has a change to save when its end fails.
    failWrites();
    EXPECT_EQ(IniFile::write(path, u"s"_s, u"x"_s, u"1"_s), WR::Failed);
    EXPECT_FALSE(IniFile::endBatch());
    AtomicFile::setFailureHook({});
    EXPECT_EQ(bytes(), QByteArray("[s]\r\nk=old\r\n"));
    EXPECT_EQ(IniFile::read(path, u"s"_s, u"k"_s), u"old"_s); // the dropped change is gone from memory too
}

TEST_F(IniFileTest, FollowsASymbolicLinkToItsTarget) {
    const QString target = dir.filePath(u"real.qbx"_s);
    ASSERT_TRUE(AtomicFile::replace(target, "[s]\r\nk=1\r\n"));
    ASSERT_TRUE(QFile::link(target, path));
    // The new content must go to the target: a rename over the link itself would turn path into a
    // regular file and leave real.qbx at 1.
    ASSERT_EQ(IniFile::write(path, u"s"_s, u"k"_s, u"2"_s), WR::Ok);
    EXPECT_TRUE(QFileInfo(path).isSymLink());
    EXPECT_EQ(IniFile::read(target, u"s"_s, u"k"_s), u"2"_s);
}

TEST_F(IniFileTest, AWholeReplaceIsWhatTheNextReadsAndWritesSee) {
    const QString other = dir.filePath(u"Other.ini"_s);
    put("[s]\r\nk=old\r\n");
    IniFile::beginBatch();
    ASSERT_EQ(IniFile::write(path, u"s"_s, u"k"_s, u"batch"_s), WR::Ok);
    ASSERT_EQ(IniFile::write(other, u"o"_s, u"k"_s, u"kept"_s), WR::Ok);
    ASSERT_TRUE(IniFile::replaceWhole(path, "[s]\r\nk=restored\r\nbanner\r\n"));
    EXPECT_EQ(IniFile::read(path, u"s"_s, u"k"_s), u"restored"_s); // the batch's change is dropped
    // Still in the same batch, this write builds on the replaced content, so the end of the batch
    // saves the restored value and the new key together.
    ASSERT_EQ(IniFile::write(path, u"s"_s, u"n"_s, u"1"_s), WR::Ok);
    EXPECT_TRUE(IniFile::endBatch());
    EXPECT_EQ(bytes(), QByteArray("[s]\r\nk=restored\r\nbanner\r\nn=1\r\n"));
    EXPECT_EQ(IniFile::read(other, u"o"_s, u"k"_s), u"kept"_s); // another file's change is written

    // A change by another program after the replace is seen.
    put("[s]\r\nk=changed\r\n");
    EXPECT_EQ(IniFile::read(path, u"s"_s, u"k"_s), u"changed"_s);

    failWrites();
    // A failed replacement must leave both the disk and the remembered value as they were.
    EXPECT_FALSE(IniFile::replaceWhole(path, "[s]\r\nk=lost\r\n"));
    AtomicFile::setFailureHook({});
    EXPECT_EQ(bytes(), QByteArray("[s]\r\nk=changed\r\n"));
    EXPECT_EQ(IniFile::read(path, u"s"_s, u"k"_s), u"changed"_s);
}
