#include "platform/ini/IniFile.h"
#include "platform/ini/AtomicFile.h"
#include "platform/ini/Codepage.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace platform;
using WR = IniFile::WriteResult;

namespace {

class IniFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(u"Data.qbx"_s);
        IniFile::forgetAll();
    }
    void TearDown() override {
        AtomicFile::setFailureHook({});
        IniFile::forgetAll();
    }
    QByteArray bytes() const {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void put(const QByteArray& b) const {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(b);
    }
    ino_t inode() const {
        struct stat st {};
        ::stat(QFile::encodeName(path).constData(), &st);
        return st.st_ino;
    }
    mode_t mode() const {
        struct stat st {};
        ::stat(QFile::encodeName(path).constData(), &st);
        return st.st_mode & 07777;
    }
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
    EXPECT_EQ(
        mode(), 0666 & ~[] {
            const mode_t m = ::umask(0);
            ::umask(m);
            return m;
        }());
}

TEST_F(IniFileTest, ValuesComeBackExactly) {
    const QString cases[] = {u"全天"_s, u"【默认员工】"_s, QString(), u"C:/图片/背景 1.jpg"_s, u"100.5"_s};
    for (const QString& v : cases) {
        ASSERT_EQ(IniFile::write(path, u"数据"_s, u"k"_s, v), WR::Ok);
        EXPECT_EQ(IniFile::read(path, u"数据"_s, u"k"_s), v);
        IniFile::forgetAll(); // and from the disk
        EXPECT_EQ(IniFile::read(path, u"数据"_s, u"k"_s), v);
    }
}

TEST_F(IniFileTest, BannerStaysByteForByteThroughWrites) {
    const QByteArray banner = encodeGbk(u"*******************************"
                                        u"\r\n警告：本文件为记工表数据文件\r\n请勿手动修改=否则数据丢失\r\n"
                                        u"*******************************\r\n"_s)
                                  .value();
    put(banner + encodeGbk(u"[数据]\r\n是否替换过源文件=Yes\r\n"_s).value());
    ASSERT_EQ(IniFile::write(path, u"数据"_s, u"当前员工"_s, u"张三"_s), WR::Ok);
    ASSERT_EQ(IniFile::write(path, u"张三-记工"_s, u"3月7日情况"_s, u"全天"_s), WR::Ok);
    ASSERT_EQ(IniFile::write(path, u"数据"_s, u"是否替换过源文件"_s, u"Yes"_s), WR::Ok);
    EXPECT_TRUE(bytes().startsWith(banner));
    EXPECT_EQ(IniFile::read(path, u"数据"_s, u"请勿手动修改"_s), QString());
}

TEST_F(IniFileTest, RefusedWriteLeavesTheFileUntouched) {
    put(encodeGbk(u"[数据]\r\n当前员工=张三\r\n"_s).value());
    const QByteArray before = bytes();
    const ino_t ino = inode();
    const QString values[] = {u"김"_s, u"😀"_s, u"a\r\nb=c"_s};
    for (const QString& v : values) {
        EXPECT_EQ(IniFile::write(path, u"数据"_s, u"当前员工"_s, v), WR::Refused);
        EXPECT_EQ(bytes(), before);
        EXPECT_EQ(inode(), ino);
        EXPECT_EQ(IniFile::read(path, u"数据"_s, u"当前员工"_s), u"张三"_s);
    }
}

TEST_F(IniFileTest, FailingWriteLeavesTheOldFileAndItsValue) {
    put("[s]\r\nk=old\r\n");
    EXPECT_EQ(IniFile::read(path, u"s"_s, u"k"_s), u"old"_s);
    failWrites();
    EXPECT_EQ(IniFile::write(path, u"s"_s, u"k"_s, u"new"_s), WR::Failed);
    // The writability check comes before the comparison with the stored value.
    EXPECT_EQ(IniFile::write(path, u"s"_s, u"k"_s, u"old"_s), WR::Failed);
    EXPECT_EQ(bytes(), QByteArray("[s]\r\nk=old\r\n"));
    EXPECT_EQ(IniFile::read(path, u"s"_s, u"k"_s), u"old"_s);
}

TEST_F(IniFileTest, ReadOnlyFileOrFolderFails) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write read-only files; the failure hook covers this";
    put("[s]\r\nk=old\r\n");
    ::chmod(QFile::encodeName(path).constData(), 0444);
    EXPECT_EQ(IniFile::write(path, u"s"_s, u"k"_s, u"new"_s), WR::Failed);
    ::chmod(QFile::encodeName(path).constData(), 0644);
    ::chmod(QFile::encodeName(dir.path()).constData(), 0555);
    EXPECT_EQ(IniFile::write(path, u"s"_s, u"k"_s, u"new"_s), WR::Failed);
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    EXPECT_EQ(bytes(), QByteArray("[s]\r\nk=old\r\n"));
}

TEST_F(IniFileTest, ReplaceKeepsTheModeAndSkipsAValueAlreadyStored) {
    put("[s]\r\nk=old\r\n");
    ::chmod(QFile::encodeName(path).constData(), 0640);
    ASSERT_EQ(IniFile::write(path, u"s"_s, u"k"_s, u"new"_s), WR::Ok);
    EXPECT_EQ(mode(), 0640u);
    const ino_t ino = inode();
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
        f.seek(7);
        f.write("bbb");
    }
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
    ASSERT_EQ(IniFile::write(path, u"s"_s, u"k"_s, u"new"_s), WR::Ok);
    ASSERT_EQ(IniFile::write(path, u"t"_s, u"k2"_s, u"2"_s), WR::Ok);
    EXPECT_EQ(IniFile::read(path, u"s"_s, u"k"_s), u"new"_s); // reads see the batch
    EXPECT_TRUE(IniFile::endBatch());
    EXPECT_EQ(inode(), ino); // the inner end writes nothing
    EXPECT_EQ(bytes(), QByteArray("[s]\r\nk=old\r\n"));
    EXPECT_TRUE(IniFile::endBatch());
    EXPECT_EQ(bytes(), QByteArray("[s]\r\nk=new\r\n[t]\r\nk2=2\r\n"));
    EXPECT_FALSE(IniFile::inBatch());
}

TEST_F(IniFileTest, BatchChecksEachWriteAndReportsAFailedFinalWrite) {
    put("[s]\r\nk=old\r\n");
    IniFile::beginBatch();
    EXPECT_EQ(IniFile::write(path, u"s"_s, u"k"_s, u"한"_s), WR::Refused);
    ASSERT_EQ(IniFile::write(path, u"s"_s, u"k"_s, u"new"_s), WR::Ok);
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
    ASSERT_EQ(IniFile::write(path, u"s"_s, u"k"_s, u"2"_s), WR::Ok);
    EXPECT_TRUE(QFileInfo(path).isSymLink());
    EXPECT_EQ(IniFile::read(target, u"s"_s, u"k"_s), u"2"_s);
}
