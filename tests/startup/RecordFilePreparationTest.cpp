#include "startup/RecordFilePreparation.h"
#include "platform/ini/Codepage.h"
#include "platform/ini/IniDocument.h"
#include "records/CodedError.h"
#include "support/ProgramFolderFixture.h"

#include <QDir>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QByteArray gbk(const QString& text) {
    return platform::encodeGbk(text).value();
}

const QString kBanner =
    u"★警告：请勿擅自修改以下内容，否则后果自负！★\r\n\r\n"_s + u"————————————————————————————\r\n\r\n"_s;

class Preparation : public support::ProgramFolderFixture {
  protected:
    bool endedWithD1(const std::function<void()>& f) {
        const bool ended = support::endsProgram(f);
        return ended && shownTexts() == QStringList{records::codedErrorText(records::ErrorCode::D1)};
    }
};

TEST_F(Preparation, AMissingRecordFileBecomesTheFirstStartFile) {
    startup::RecordFilePreparation::prepare();
    EXPECT_EQ(readFile(recordFile()),
              gbk(kBanner + u"[多人记工]\r\n当前总子菜单项=0\r\n\r\n[数据]\r\n是否替换过源文件=Yes\r\n"_s));
    EXPECT_TRUE(platform::script::shown().isEmpty());
}

TEST_F(Preparation, AnOldFileGainsTheBannerAndOnlyItsHeaderIsRenamed) {
    // The old header, a value and another header holding its text, a line of bytes that are no GBK
    // text, and a last line without its line end.
    const QByteArray old = gbk(u"[数据]\r\n程序载入图片=\r\n[记工]\r\n1月1日情况=全天\r\n备注=[记工]\r\n"_s) +
                           QByteArray("\x81\x20\xff=x\r\n", 7) + gbk(u"[记工]旧\r\n1月2日情况=半天"_s);
    writeFile(recordFile(), old);
    startup::RecordFilePreparation::prepare();
    const QByteArray expected =
        gbk(kBanner +
            u"[数据]\r\n程序载入图片=\r\n[【默认员工】-记工]\r\n1月1日情况=全天\r\n备注=[记工]\r\n"_s) +
        QByteArray("\x81\x20\xff=x\r\n", 7) + gbk(u"[【默认员工】-记工]旧\r\n1月2日情况=半天\r\n\r\n"_s);
    // The mark is added to [数据] after its last key.
    QByteArray marked = expected;
    const QByteArray afterPicture = gbk(u"程序载入图片=\r\n"_s);
    marked.insert(marked.indexOf(afterPicture) + afterPicture.size(), gbk(u"是否替换过源文件=Yes\r\n"_s));
    EXPECT_EQ(readFile(recordFile()), marked);
    EXPECT_EQ(records::GetFromINI(u"【默认员工】-记工"_s, u"1月1日情况"_s), u"全天"_s);
}

// The rename finds the old header by the INI reader's own rule for section lines, so whatever the
// reader takes as section 记工 is renamed, and nothing else.
TEST_F(Preparation, EveryHeaderTheReaderTakesAsTheOldSectionIsRenamed) {
    struct Case {
        QString line;
        QString after; // the same line when it is no header of 记工
    } cases[] = {
        {u"[记工]"_s, u"[【默认员工】-记工]"_s},
        {u"  [记工]"_s, u"  [【默认员工】-记工]"_s},
        {u"\t[ 记工 ]\t"_s, u"\t[【默认员工】-记工]\t"_s},
        {u"[记工] ; 旧版"_s, u"[【默认员工】-记工] ; 旧版"_s},
        {u"[记工"_s, u"[【默认员工】-记工]"_s},
        {u"[\t记工\t"_s, u"[【默认员工】-记工]"_s},
        {u"[记工x]"_s, u"[记工x]"_s},
        {u"[记 工]"_s, u"[记 工]"_s},
        {u"记工"_s, u"记工"_s},
        {u"a=[记工]"_s, u"a=[记工]"_s},
        {u"[多人记工]"_s, u"[多人记工]"_s},
    };
    for (const auto& c : cases) {
        const QByteArray old = gbk(c.line + u"\r\n1月1日情况=全天\r\n"_s);
        EXPECT_EQ(startup::RecordFilePreparation::migrated(old),
                  gbk(kBanner + c.after + u"\r\n1月1日情况=全天\r\n\r\n"_s))
            << c.line.toStdString();
        // What the reader then finds under the default worker is the old section's.
        platform::IniDocument doc(startup::RecordFilePreparation::migrated(old));
        EXPECT_EQ(doc.value(u"【默认员工】-记工"_s, u"1月1日情况"_s).isEmpty(), c.line == c.after)
            << c.line.toStdString();
    }
    // No header of 记工 is renamed while the default worker's section exists, in whatever form.
    const QByteArray both = gbk(u" [ 【默认员工】-记工 ] \r\n1月3日情况=休假\r\n[记工]旧\r\n"_s);
    EXPECT_EQ(startup::RecordFilePreparation::migrated(both), gbk(kBanner) + both + QByteArray("\r\n"));
}

TEST_F(Preparation, TheOldHeaderStaysWhenTheDefaultWorkersSectionExists) {
    const QByteArray old = gbk(u"[【默认员工】-记工]\r\n1月3日情况=休假\r\n[记工]\r\n1月1日情况=全天\r\n"_s);
    EXPECT_EQ(startup::RecordFilePreparation::migrated(old), gbk(kBanner) + old + QByteArray("\r\n"));
}

TEST_F(Preparation, LineEndsBecomeCrLfAndAnEmptyFileGetsTheBannerAlone) {
    EXPECT_EQ(startup::RecordFilePreparation::migrated(""), gbk(kBanner + u"\r\n"_s));
    EXPECT_EQ(startup::RecordFilePreparation::migrated(gbk(u"[记工]\na=1\rb=2\r\n\r\n"_s)),
              gbk(kBanner + u"[【默认员工】-记工]\r\na=1\r\nb=2\r\n\r\n\r\n"_s));
}

TEST_F(Preparation, APreparedFileStaysByteIdentical) {
    for (const QString& mark : {u"Yes"_s, u"No"_s, u"1"_s}) {
        const QByteArray old =
            gbk(u"[记工]\r\n1月1日情况=全天\r\n[数据]\r\n是否替换过源文件="_s + mark + u"\r\n"_s);
        writeFile(recordFile(), old);
        const platform::FileStamp before = platform::AtomicFile::stamp(recordFile());
        startup::RecordFilePreparation::prepare();
        EXPECT_EQ(readFile(recordFile()), old) << mark.toStdString();
        EXPECT_EQ(platform::AtomicFile::stamp(recordFile()), before) << "not even rewritten";
    }
}

TEST_F(Preparation, ARecordFileThatCannotBeReadStaysAsItIsAndEndsWithD1) {
    // A folder in its place.
    ASSERT_TRUE(QDir().mkpath(recordFile()));
    EXPECT_TRUE(endedWithD1([] { startup::RecordFilePreparation::prepare(); }));
    EXPECT_TRUE(QFileInfo(recordFile()).isDir());
    ASSERT_TRUE(QDir().rmdir(recordFile()));

    // A file over the size limit (sparse, so the test stays small).
    platform::script::clearShown();
    support::resetEnd();
    writeFile(recordFile(), gbk(u"[记工]\r\n1月1日情况=全天\r\n"_s));
    ASSERT_EQ(::truncate(QFile::encodeName(recordFile()).constData(), platform::IniFile::kMaxFileBytes + 1),
              0);
    const platform::FileStamp before = platform::AtomicFile::stamp(recordFile());
    EXPECT_TRUE(endedWithD1([] { startup::RecordFilePreparation::prepare(); }));
    EXPECT_EQ(platform::AtomicFile::stamp(recordFile()), before);
}

TEST_F(Preparation, AFailedReplaceKeepsTheOldFileAndEndsWithD1) {
    const QByteArray old = gbk(u"[记工]\r\n1月1日情况=全天\r\n"_s);
    writeFile(recordFile(), old);
    platform::AtomicFile::setFailureHook([](const QString&) { return true; });
    EXPECT_TRUE(endedWithD1([] { startup::RecordFilePreparation::prepare(); }));
    platform::AtomicFile::setFailureHook({});
    EXPECT_EQ(readFile(recordFile()), old);
}

} // namespace
