/*
 * Runs the INI record functions against real files in temporary folders and checks what reaches
 * the disk, what a later read returns and what the user is shown. The fixture points the program
 * folder and SystemDrive at fresh folders and turns the end of the program into an exception, so a
 * fatal write can be caught and its effects inspected. Hooks in AtomicFile make writes fail on
 * demand, while the scripted dialogs record boxes instead of waiting for a user. IniFilePath,
 * IniWriteResult and IniWriteValue are globals shared by the calls, so checks on them refer to the
 * latest write.
 */
#include "records/RecordFile.h"
#include "records/CodedError.h"
#include "records/Globals.h"
#include "records/WriteBatch.h"

#include "platform/forms/Dialogs.h"
#include "platform/ini/AtomicFile.h"
#include "platform/ini/Codepage.h"
#include "platform/ini/IniFile.h"
#include "platform/system/InstallSettings.h"
#include "platform/system/Paths.h"
#include "platform/system/ProgramEnd.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace records;

namespace {

// Thrown by the end hook in place of leaving the process. The stack unwinds as it does for any
// exception, so a WriteBatch still in scope is destroyed on the way out.
struct ProgramEnded {};

class RecordFileTest : public ::testing::Test {
  protected:
    // The program folder is set before IniFilePath is filled, because recordFilePath() is built
    // from it. The reverse order would leave the global pointing into a folder of an earlier test.
    void SetUp() override {
        ASSERT_TRUE(program.isValid());
        ASSERT_TRUE(drive.isValid());
        platform::setProgramFolder(program.path());
        qputenv("SystemDrive", QFile::encodeName(drive.path()));
        platform::setEndHook([] { throw ProgramEnded{}; });
        platform::script::begin();
        platform::IniFile::forgetAll();
        IniFilePath = recordFilePath();
        IniWriteResult = 0;
    }
    // The hooks and the environment variable belong to the process, not to the fixture, so they
    // would leak into the next test if they stayed set.
    void TearDown() override {
        platform::AtomicFile::setFailureHook({});
        platform::setEndHook({});
        platform::IniFile::forgetAll();
        qunsetenv("SystemDrive");
    }
    // A file that cannot be opened gives an empty array, the same as an empty file.
    static QByteArray contents(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Leaves an empty file at the path. A failed assertion returns from this helper only, not from
    // the test that called it.
    static void writeAt(const QString& path) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The hook answers true for any path, so it stays in force for the password file too until it
    // is replaced by an empty one.
    static void failWrites() {
        platform::AtomicFile::setFailureHook([](const QString&) { return true; });
    }

    QTemporaryDir program;
    QTemporaryDir drive;
};

} // namespace

// The record file follows the program folder, while the password and login files follow
// SystemDrive. Two separate temporary folders make a mix-up of the roots visible.
TEST_F(RecordFileTest, EachFileHasItsOwnFixedPath) {
    EXPECT_EQ(recordFilePath(), program.path() + u"/Data.qbx"_s);
    EXPECT_EQ(passwordFilePath(), drive.path() + u"/MShuJu.qbm"_s);
    EXPECT_EQ(rememberedLoginFilePath(), drive.path() + u"/String.qb"_s);
    EXPECT_EQ(IniFilePath, recordFilePath());
}

TEST_F(RecordFileTest, RecordWritesReachTheRecordFileBesidePasswordWrites) {
    // Written under MShuju but read back under MShuJu: section names have to match without regard
    // to case.
    WriteToINI(u"MShuju"_s, u"WShuJu"_s, u"hash"_s, passwordFilePath());
    WriteToINI(u"数据"_s, u"当前员工"_s, u"张三"_s);
    EXPECT_EQ(GetFromINI(u"MShuJu"_s, u"WShuJu"_s, passwordFilePath()), u"hash"_s);
    EXPECT_EQ(GetFromINI(u"数据"_s, u"当前员工"_s, IniFilePath), u"张三"_s);
    EXPECT_EQ(GetFromINI(u"数据"_s, u"当前员工"_s, passwordFilePath()), QString());
    EXPECT_EQ(GetFromINI(u"MShuJu"_s, u"WShuJu"_s), QString());
    // The password and remembered-login files hold secrets: nobody else may read them, also when
    // an older copy was readable.
    ASSERT_TRUE(platform::AtomicFile::replace(rememberedLoginFilePath(), "[Data]\r\n1=old\r\n"));
    ::chmod(QFile::encodeName(rememberedLoginFilePath()).constData(), 0644);
    // The file was made 0644 first, so this write has to tighten an existing file and not just
    // create a new one with narrow rights.
    WriteToINI(u"Data"_s, u"1"_s, u"abc"_s, rememberedLoginFilePath());
    for (const QString& p : {passwordFilePath(), rememberedLoginFilePath()}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(p).constData(), &st), 0);
        // The mask 077 keeps the group and other bits: 0644 would leave 044 and fail, 0600 leaves
        // 0.
        EXPECT_EQ(st.st_mode & 077, 0u) << p.toStdString();
    }
    EXPECT_TRUE(platform::script::shown().isEmpty());
}

// The cap counts GBK bytes, not characters, and cuts only what a read returns. A missing file, a
// missing key or an empty path gives an empty string.
TEST_F(RecordFileTest, ReadsAreCappedAt254BytesAndNeverFail) {
    EXPECT_EQ(GetFromINI(u"数据"_s, u"当前员工"_s), QString()); // no file yet
    EXPECT_EQ(GetFromINI(u"数据"_s, u"当前员工"_s, QString()), QString());
    WriteToINI(u"s"_s, u"long"_s, QString(300, u'a'));
    WriteToINI(u"s"_s, u"wide"_s, u"a"_s + QString(200, u'天'));
    EXPECT_EQ(GetFromINI(u"s"_s, u"long"_s), QString(254, u'a'));
    // One byte for the a and two for each 天: 1 + 126 × 2 = 253 bytes. A 127th would need 255, so
    // it is dropped whole instead of being split at byte 254.
    EXPECT_EQ(GetFromINI(u"s"_s, u"wide"_s), u"a"_s + QString(126, u'天'));
    EXPECT_EQ(IniWriteResult, 1);
    // The global keeps the full value handed to the last write, untouched by the cap and by the
    // reads in between.
    EXPECT_EQ(IniWriteValue, u"a"_s + QString(200, u'天'));
    EXPECT_TRUE(platform::script::shown().isEmpty());
}

// Both failures must leave the earlier value in place, in the file as well as for later reads. The
// first row fails at the file, the second because the Korean syllable has no GBK code.
TEST_F(RecordFileTest, FailedWriteShowsD1AndEndsTheProgram) {
    WriteToINI(u"【默认员工】-记工"_s, u"3月7日情况"_s, u"半天"_s);
    const QByteArray before = contents(recordFilePath());
    struct Case {
        const char* what;
        std::function<void()> arrange;
        QString value;
    };
    const Case cases[] = {
        {"file not writable", [] { failWrites(); }, u"全天"_s},
        {"value GBK cannot hold", [] {}, u"한"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::script::clearShown();
        c.arrange();
        EXPECT_THROW(WriteToINI(u"【默认员工】-记工"_s, u"3月7日情况"_s, c.value), ProgramEnded);
        // Cleared before the checks below; the hook would otherwise carry over into the second
        // row, whose failure must come from the value alone.
        platform::AtomicFile::setFailureHook({});
        // The value global is set even when the write fails; only the result, 0 here and 1 after a
        // success, tells the two apart.
        EXPECT_EQ(IniWriteValue, c.value);
        EXPECT_EQ(IniWriteResult, 0);
        ASSERT_EQ(platform::script::shown().size(), 1);
        const auto& box = platform::script::shown().front();
        EXPECT_EQ(box.text, u"程序发生错误！错误代码D1！\r\n【该错误为致命错误，程序将自动关闭】"_s);
        EXPECT_EQ(box.title, u"提示"_s);
        EXPECT_EQ(box.icon, platform::MsgIcon::None);
        EXPECT_EQ(box.buttons, platform::MsgButtons::Ok);
        EXPECT_EQ(contents(recordFilePath()), before);
        // Reading through the API as well as comparing bytes shows that the rejected value is not
        // left behind in memory.
        EXPECT_EQ(GetFromINI(u"【默认员工】-记工"_s, u"3月7日情况"_s), u"半天"_s);
    }
}

// Before the D1 box the log says which file could not be written and the system's reason. CI runs
// as root, which may write anything: the hooks stand for the missing write access there (as EACCES),
// and the other rows are failures root meets too.
TEST_F(RecordFileTest, D1LogsTheFileAndTheReasonBeforeItsBox) {
    // boxesBefore is the number of boxes already shown when the message arrived, so 0 proves that
    // the log line came before the D1 box.
    struct Logged {
        QString text;
        qsizetype boxesBefore;
    };
    // Static because a Qt message handler is a plain function pointer: the lambda may not capture,
    // yet it can still reach a static local.
    static QList<Logged> logged;
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext& c, const QString& m) {
            // Other categories are dropped, so unrelated Qt messages cannot upset the count of one
            // log line per row.
            if (QByteArrayView(c.category) == "jgb.records.error")
                logged.append({m, platform::script::shown().size()});
        });
    // Builds the expected reason from the error number at run time, so the check does not depend
    // on the wording of one C library or locale.
    const auto systemSays = [](int errnum) { return QString::fromLocal8Bit(std::strerror(errnum)); };
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    struct Case {
        const char* what;
        std::function<QString()> arrange; // the file that fails; the program folder may move
        bool batch;
        QStringList said; // what the log line holds besides the file
    };
    const Case cases[] = {
        {"a program folder the user may not write",
         [&] {
             // The path is copied into the hook when it is installed, and only that folder is
             // reported as read-only.
             platform::AtomicFile::setReadOnlyFolderHook(
                 [folder = program.path()](const QString& f) { return f == folder; });
             return recordFilePath();
         },
         false,
         {program.path(), systemSays(EACCES)}},
        {"a record file the user may not write",
         [&] {
             // An existing file makes this a failed replacement, not a failed creation.
             WriteToINI(u"s"_s, u"k"_s, u"old"_s);
             failWrites();
             return recordFilePath();
         },
         false,
         {systemSays(EACCES)}},
        {"a program folder below a file",
         [&] {
             // A regular file stands where the path needs a folder, so the system itself answers
             // ENOTDIR and no hook is needed.
             writeAt(other.path() + u"/file"_s);
             platform::setProgramFolder(other.path() + u"/file/folder"_s);
             return recordFilePath();
         },
         false,
         {systemSays(ENOTDIR)}},
        {"a record file that is a folder",
         [&] {
             // A folder takes the name of the record file. No system error number applies, so the
             // row expects a fixed text instead.
             QDir(program.path()).mkdir(u"Data.qbx"_s);
             return recordFilePath();
         },
         false,
         {u"no regular file"_s}},
        {"the final write of a batch",
         [&] {
             WriteToINI(u"s"_s, u"k"_s, u"old"_s);
             return recordFilePath();
         },
         true,
         {systemSays(EACCES)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(recordFilePath());
        // A row may leave either a file or a folder under this name. remove() handles the first
        // and rmdir() the second, and whichever does not apply simply returns false.
        QDir(program.path()).rmdir(u"Data.qbx"_s);
        platform::setProgramFolder(program.path());
        platform::IniFile::forgetAll();
        platform::script::clearShown();
        logged.clear();
        // Runs after the reset above because a row may move the program folder; the returned path
        // is the one the log must name.
        const QString file = c.arrange();
        const auto write = [&c] {
            if (!c.batch) {
                WriteToINI(u"s"_s, u"k"_s, u"value-7"_s);
                return;
            }
            // The write succeeds while the batch is open and the hook is set only afterwards, so
            // the failure comes when the batch is destroyed at the end of the lambda.
            WriteBatch batch;
            WriteToINI(u"s"_s, u"k"_s, u"value-7"_s);
            failWrites();
        };
        EXPECT_THROW(write(), ProgramEnded);
        platform::AtomicFile::setFailureHook({});
        // TearDown does not reset this hook, so it is cleared here, ahead of assertions that could
        // leave the test early.
        platform::AtomicFile::setReadOnlyFolderHook({});
        ASSERT_EQ(platform::script::shown().size(), 1);
        EXPECT_EQ(platform::script::shown()[0].text, codedErrorText(ErrorCode::D1));
        ASSERT_EQ(logged.size(), 1);
        EXPECT_EQ(logged[0].boxesBefore, 0) << "logged after the box";
        EXPECT_TRUE(logged[0].text.contains(file)) << logged[0].text.toStdString();
        for (const QString& part : c.said)
            EXPECT_TRUE(logged[0].text.contains(part)) << logged[0].text.toStdString();
        EXPECT_FALSE(logged[0].text.contains(u"value-7"_s)) << "values stay out of the log";
    }
    // The handler is process-wide and writes to this test's list, so the previous one goes back
    // before other tests log anything.
    qInstallMessageHandler(previous);
    platform::setProgramFolder(program.path());
}

// Returns 0 to the caller instead of ending the program. If it did end, the uncaught ProgramEnded
// would fail the test.
TEST_F(RecordFileTest, UncheckedWriteReportsWithoutABox) {
    failWrites();
    EXPECT_EQ(WriteToINIUnchecked(u"MShuju"_s, u"WShuJu"_s, u"x"_s, passwordFilePath()), 0);
    EXPECT_EQ(IniWriteResult, 0);
    EXPECT_TRUE(platform::script::shown().isEmpty());
}

// D1 and G1 end the program after their box, whereas T1 and T2 return to the caller. G1 alone has
// the program's name as title and a critical icon.
TEST_F(RecordFileTest, CodedErrorBoxes) {
    struct Case {
        ErrorCode code;
        QString text, title;
        platform::MsgIcon icon;
        bool ends;
    };
    const Case cases[] = {
        {ErrorCode::D1, u"程序发生错误！错误代码D1！\r\n【该错误为致命错误，程序将自动关闭】"_s, u"提示"_s,
         platform::MsgIcon::None, true},
        {ErrorCode::G1, u"程序发生错误！错误代码G1！\r\n【该错误为致命错误，程序将自动关闭】"_s,
         u"岚舟记工表"_s, platform::MsgIcon::Critical, true},
        {ErrorCode::T1, u"程序发生错误！错误代码T1！\r\n【该错误为非致命错误，程序将自动处理】"_s, u"提示"_s,
         platform::MsgIcon::None, false},
        {ErrorCode::T2, u"程序发生错误！错误代码T2！\r\n【该错误为非致命错误，程序将自动处理】"_s, u"提示"_s,
         platform::MsgIcon::None, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        platform::script::clearShown();
        bool ended = false;
        try {
            showCodedError(c.code);
        } catch (const ProgramEnded&) {
            ended = true;
        }
        EXPECT_EQ(ended, c.ends);
        ASSERT_EQ(platform::script::shown().size(), 1);
        EXPECT_EQ(platform::script::shown()[0].text, c.text);
        EXPECT_EQ(platform::script::shown()[0].title, c.title);
        EXPECT_EQ(platform::script::shown()[0].icon, c.icon);
    }
}

// While a batch is open, reads see the new values but the file keeps the old ones; the end of the
// scope brings the two together.
TEST_F(RecordFileTest, BatchHoldsEveryChangeWhenItEnds) {
    WriteToINI(u"张三-记工"_s, u"1月1日情况"_s, u"全天"_s);
    {
        WriteBatch batch;
        // 12 × 31 = 372 keys, including days that no calendar has, such as 31 February.
        for (int m = 1; m <= 12; ++m)
            for (int d = 1; d <= 31; ++d)
                WriteToINI(u"张三-记工"_s, QString::number(m) + u"月"_s + QString::number(d) + u"日情况"_s,
                           QString());
        EXPECT_EQ(GetFromINI(u"张三-记工"_s, u"1月1日情况"_s), QString());
        // Parsing the raw bytes goes around whatever the record functions hold in memory, so this
        // shows the true state of the file.
        EXPECT_EQ(platform::IniDocument(contents(recordFilePath())).value(u"张三-记工"_s, u"1月1日情况"_s),
                  u"全天"_s);
    }
    const platform::IniDocument onDisk(contents(recordFilePath()));
    EXPECT_EQ(onDisk.value(u"张三-记工"_s, u"1月1日情况"_s), QString());
    // value() gives an empty string for an absent key too. rawValue() tells them apart and proves
    // that the empty key was really written.
    EXPECT_TRUE(onDisk.rawValue(u"张三-记工"_s, u"12月31日情况"_s).has_value());
    EXPECT_TRUE(platform::script::shown().isEmpty());
}

// The exception has to leave the batch at the end of its scope, after the handler's last
// statement. The pending value is then gone and reads return the old one.
TEST_F(RecordFileTest, BatchWhoseFinalWriteFailsShowsD1AndEnds) {
    WriteToINI(u"s"_s, u"k"_s, u"old"_s);
    auto handler = [] {
        WriteBatch batch;
        WriteToINI(u"s"_s, u"k"_s, u"new"_s);
        failWrites(); // the disk goes away before the handler ends
    };
    EXPECT_THROW(handler(), ProgramEnded);
    ASSERT_EQ(platform::script::shown().size(), 1);
    EXPECT_EQ(platform::script::shown()[0].text, codedErrorText(ErrorCode::D1));
    platform::AtomicFile::setFailureHook({});
    EXPECT_EQ(GetFromINI(u"s"_s, u"k"_s), u"old"_s);
}

TEST_F(RecordFileTest, D1InsideABatchKeepsTheChangesBeforeIt) {
    auto handler = [] {
        WriteBatch batch;
        WriteToINI(u"s"_s, u"a"_s, u"1"_s);
        // The emoji has no GBK code. The exception unwinds through the batch, which still stores
        // a=1, and the write of c is not reached.
        WriteToINI(u"s"_s, u"b"_s, u"😀"_s); // D1: the program ends here
        WriteToINI(u"s"_s, u"c"_s, u"never"_s);
    };
    EXPECT_THROW(handler(), ProgramEnded);
    EXPECT_EQ(platform::script::shown().size(), 1);
    // Drops what is held in memory, so the reads below have to come from the file.
    platform::IniFile::forgetAll();
    EXPECT_EQ(GetFromINI(u"s"_s, u"a"_s), u"1"_s);
    EXPECT_EQ(GetFromINI(u"s"_s, u"c"_s), QString());
}

// Without a file a setting reads as empty. A key that is present but has no value, such as
// FeedbackServerUser, counts as not set.
TEST_F(RecordFileTest, InstallSettingsComeFromTheProgramFolderOnly) {
    EXPECT_EQ(platform::InstallSettings::value(platform::setting::AccountServerAddress), QString());
    EXPECT_FALSE(platform::InstallSettings::isSet(platform::setting::UpdateServerAddress));
    {
        QFile f(platform::InstallSettings::filePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(platform::encodeGbk(u"; 安装设置\r\n[Settings]\r\nAccountServerAddress=127.0.0.1\r\n"
                                    u"FeedbackServerUser=\r\nDiscussionGroupNumber=12345\r\n"_s)
                    .value());
        // The file starts as 0604, readable by others. Reading the settings has to narrow it to
        // the 0600 checked at the end.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    }
    EXPECT_EQ(platform::InstallSettings::value(platform::setting::AccountServerAddress), u"127.0.0.1"_s);
    EXPECT_EQ(platform::InstallSettings::value(platform::setting::DiscussionGroupNumber), u"12345"_s);
    EXPECT_FALSE(platform::InstallSettings::isSet(platform::setting::FeedbackServerUser));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(platform::InstallSettings::filePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}
