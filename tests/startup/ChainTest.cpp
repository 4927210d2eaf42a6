// The start-up chain under the offscreen platform: Main, the password prompt, the splash with the
// preparation, the main window and its first activation.
#include "grid/DayGrid.h"
#include "platform/forms/CommandButton.h"
#include "platform/forms/Label.h"
#include "platform/forms/TextBox.h"
#include "platform/ini/Codepage.h"
#include "records/CodedError.h"
#include "records/Globals.h"
#include "startup/Form3.h"
#include "startup/Form4.h"
#include "startup/Module1.h"
#include "startup/SplashPicture.h"
#include "startup/StartupPassword.h"
#include "startup/SubMain.h"
#include "support/NoRegularFiles.h"
#include "support/ProgramFolderFixture.h"

#include <QTest>

#include <ctime>
#include <fcntl.h>

using namespace Qt::StringLiterals;

namespace {

// The result is unwrapped unconditionally, so only text that GBK can represent may be passed in.
// The tests seed the INI files with these bytes.
QByteArray gbk(const QString& text) {
    return platform::encodeGbk(text).value();
}

// Starts each test in a program folder of its own from the base fixture and adds the two helpers
// that drive the prompt and wait for the end of the chain. The tests run the event loop
// themselves, because Main returns before the main window is up.
class Chain : public support::ProgramFolderFixture {
  protected:
    void TearDown() override {
        // These hooks are static and would carry over into the next test, where a write or the
        // splash would then behave differently. They are emptied before the base fixture tears
        // down.
        platform::AtomicFile::setReadOnlyFolderHook({});
        startup::SplashPicture::setStartHook({});
        startup::SplashPicture::setPaintHook({});
        support::ProgramFolderFixture::TearDown();
    }

    // Runs until the main window is shown and has unloaded the splash.
    static bool reachesMainWindow() {
        // All four conditions must hold in the same pass: the form is loaded and visible, SubMain
        // is no longer loaded, and the main window is the active form. Loaded alone is too early,
        // since the splash still exists at that point.
        return support::runUntil([] {
            auto* main = platform::loadedForm<sheet::Form1>();
            return main && main->isVisible() && !platform::loadedForm<startup::SubMain>() &&
                   platform::forms::active() == main;
        });
    }

    static void enter(const QString& text) {
        auto* prompt = platform::loadedForm<startup::Form4>();
        // A fatal assertion returns only from this helper, not from the calling test, which goes
        // on with its next statement.
        ASSERT_NE(prompt, nullptr);
        prompt->Text1->setText(text);
        support::click(prompt->Command1);
    }
};

TEST_F(Chain, WithoutAPasswordFileTheProgramGoesStraightToTheMainWindow) {
    startup::Main();
    ASSERT_TRUE(reachesMainWindow());
    // The wait above has just found this form loaded, so the pointer is used without another null
    // check.
    auto* main = platform::loadedForm<sheet::Form1>();
    EXPECT_EQ(main->Label57->caption(), u"当前员工：【默认员工】"_s);
    EXPECT_EQ(records::CurrentWorker, u"【默认员工】"_s);
    EXPECT_EQ(platform::loadedForm<startup::Form4>(), nullptr);
    EXPECT_TRUE(platform::script::shown().isEmpty()) << shownTexts().join(u'|').toStdString();
    // The folder began without a record file, so these three entries come from the start itself.
    // The month is stored in a section named after the worker, here 【默认员工】 followed by -记工.
    EXPECT_EQ(records::GetFromINI(u"数据"_s, u"是否替换过源文件"_s), u"Yes"_s);
    EXPECT_EQ(records::GetFromINI(u"数据"_s, u"当前员工数组编号"_s), u"1"_s);
    EXPECT_EQ(records::GetFromINI(u"【默认员工】-记工"_s, u"当前月份"_s), u"1"_s);
    EXPECT_FALSE(support::programEnded());
}

TEST_F(Chain, WithAPasswordAWrongEntryIsRefusedAndTheRightOneLeadsOn) {
    ASSERT_EQ(startup::StartupPassword::set(u"秘密abc12"_s), startup::StartupPassword::SetResult::Ok);
    startup::Main();
    // The prompt needs a turn of the event loop after Main, so it is looked up only afterwards.
    support::processEvents();
    auto* prompt = platform::loadedForm<startup::Form4>();
    ASSERT_NE(prompt, nullptr);
    EXPECT_TRUE(prompt->isVisible());
    EXPECT_EQ(platform::loadedForm<startup::SubMain>(), nullptr) << "the prompt waits";

    // Differs from the stored password only in the case of its letters, so the refusal shows that
    // the comparison is case-sensitive.
    enter(u"秘密ABC12"_s);
    EXPECT_EQ(shownTexts(), QStringList{u"密码错误！请重新输入！"_s});
    EXPECT_EQ(platform::script::shown().first().title, u"提示"_s);
    // A refused entry is emptied, and the same prompt stays open for the next try.
    EXPECT_TRUE(prompt->Text1->text().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(recordFile())) << "nothing of the sheet yet";

    enter(u"秘密abc12"_s);
    ASSERT_TRUE(reachesMainWindow());
    // Still the one box from the refused entry: the accepted one adds none.
    EXPECT_EQ(shownTexts().size(), 1);
}

TEST_F(Chain, CancelAtThePromptEndsTheProgramWithTheRecordFileUntouched) {
    ASSERT_EQ(startup::StartupPassword::set(u"123456"_s), startup::StartupPassword::SetResult::Ok);
    startup::Main();
    support::processEvents();
    auto* prompt = platform::loadedForm<startup::Form4>();
    ASSERT_NE(prompt, nullptr);
    // Outside change mode this button ends the program. In change mode the same handler only
    // closes the prompt, which the password tests check.
    EXPECT_TRUE(support::endsProgram([&] { prompt->Command2_Click(); }));
    // Setting the password wrote only the password file. The record file would first be created by
    // the steps after the prompt, which are not reached.
    EXPECT_FALSE(QFileInfo::exists(recordFile()));
    EXPECT_EQ(platform::loadedForm<sheet::Form1>(), nullptr);
}

TEST_F(Chain, ClosingThePromptFromTheWindowManagerCountsAsCancel) {
    ASSERT_EQ(startup::StartupPassword::set(u"123456"_s), startup::StartupPassword::SetResult::Ok);
    // The content lacks the 是否替换过源文件 entry that a full start leaves in the record file, so a start
    // that ran on past the prompt would show up as changed bytes.
    const QByteArray old = gbk(u"[数据]\r\n当前员工=x\r\n"_s);
    writeFile(recordFile(), old);
    startup::Main();
    support::processEvents();
    auto* prompt = platform::loadedForm<startup::Form4>();
    ASSERT_NE(prompt, nullptr);
    prompt->close(); // the event stops at the application's boundary, as the process would end
    support::processEvents();
    EXPECT_TRUE(support::programEnded());
    // Compared byte by byte, so even a rewrite with the same entries in another layout would fail.
    EXPECT_EQ(readFile(recordFile()), old);
    EXPECT_EQ(platform::loadedForm<startup::SubMain>(), nullptr);
}

// A write killed between its temporary file and the rename leaves that file, and so does a cloud
// restore's download; the next start removes those older than a minute beside each INI file and
// beside the download, before anything is written.
TEST_F(Chain, TheStartRemovesTheTemporaryFilesThatKilledWritesLeftBehind) {
    writeFile(recordFile(), gbk(u"[数据]\r\n是否替换过源文件=Yes\r\n"_s));
    // The password file lies in a second folder, so the sweep has to cover that one as well as the
    // program folder.
    const QString drive = QFileInfo(passwordFile()).absolutePath();
    // Age and name both count. The two files aged 5 seconds stay because a write may still be
    // using them, and the .bak file stays at 300 seconds because its ending is not the
    // six-character kind of the others.
    struct Case {
        QString path;
        int ageSeconds;
        bool removed;
    } cases[] = {
        {program() + u"/.Data.qbx.k9QzT1"_s, 300, true},
        {program() + u"/.Data.qbx.a1B2c3"_s, 5, false},
        {program() + u"/.Data.qbx.bak"_s, 300, false},
        {drive + u"/.MShuJu.qbm.Xy12ab"_s, 300, true},
        {drive + u"/.String.qb.Qw34er"_s, 300, true},
        {program() + u"/.XData.qbx.part-Zx81Qa"_s, 300, true},
        {program() + u"/.XData.qbx.part-Zx81Qb"_s, 5, false},
    };
    for (const auto& c : cases) {
        writeFile(c.path, "[数据]\r\n");
        // Sets the access and modification times back by the age of the case, so 300 seconds lies
        // beyond the one-minute limit and 5 seconds within it, without any waiting.
        const struct timespec old = {::time(nullptr) - c.ageSeconds, 0};
        const struct timespec times[2] = {old, old};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(c.path).constData(), times, 0), 0);
    }
    startup::Main();
    // Checked directly after Main with no event loop in between, so the removal has to happen
    // inside Main itself and not in a later step of the chain.
    for (const auto& c : cases)
        EXPECT_EQ(QFileInfo::exists(c.path), !c.removed) << c.path.toStdString();
    ASSERT_TRUE(reachesMainWindow());
}

// An installation where only the record file was made writable: no temporary file can be made beside
// it, so its writes go in place; the start and a click work, with no D1.
TEST_F(Chain, AWritableRecordFileInAFolderThatIsNotStartsAndKeepsEveryWrite) {
    // The first round has an old record file without the 是否替换过源文件 entry, the second one that is
    // already marked Yes. Both must start and write with the folder read-only.
    for (const bool prepared : {false, true}) {
        // The windows of the first round would otherwise still be loaded, and the second Main
        // would not begin from nothing.
        platform::forms::discardAll();
        support::processEvents();
        writeFile(recordFile(), prepared ? gbk(u"[数据]\r\n是否替换过源文件=Yes\r\n"_s)
                                         : gbk(u"[记工]\r\n1月2日情况=全天\r\n"_s));
        const QString folder = program();
        // Reports only the program folder as read-only; other folders keep their normal behaviour.
        // The lambda holds its own copy of the path, so it stays valid for as long as the hook is
        // set.
        platform::AtomicFile::setReadOnlyFolderHook([folder](const QString& f) { return f == folder; });
        startup::Main();
        ASSERT_TRUE(reachesMainWindow()) << prepared;
        EXPECT_TRUE(platform::script::shown().isEmpty()) << shownTexts().join(u'|').toStdString();
        auto* main = platform::loadedForm<sheet::Form1>();
        main->dayGrid().SetDayStatus(3, grid::Column::HalfDay);
        // Drops what IniFile has cached, so the reads below show what reached the disk and not
        // what memory still holds.
        platform::IniFile::forgetAll();
        // Day 3 set to HalfDay is stored as the key 1月3日情况 with the value 半天, in the section of
        // the current worker.
        EXPECT_EQ(records::GetFromINI(u"【默认员工】-记工"_s, u"1月3日情况"_s), u"半天"_s) << prepared;
        // In the unprepared round the start carries the old entry from [记工] over into the default
        // worker's section, so 全天 is found there. The prepared file never had such an entry, and
        // the read gives an empty string.
        EXPECT_EQ(records::GetFromINI(u"【默认员工】-记工"_s, u"1月2日情况"_s),
                  prepared ? QString() : u"全天"_s);
        // The names begin with a dot, so without QDir::Hidden the listing would be empty whatever
        // was left behind.
        EXPECT_EQ(QDir(program()).entryList({u".Data.qbx.*"_s}, QDir::Files | QDir::Hidden), QStringList());
        platform::AtomicFile::setReadOnlyFolderHook({});
    }
}

TEST_F(Chain, TheStoredWorkerNameIsShownAndBecomesTheCurrentWorker) {
    writeFile(recordFile(), gbk(u"[数据]\r\n是否替换过源文件=Yes\r\n当前员工=张三\r\n"_s));
    // Enters the chain at the splash instead of Main, which gives the test a reference to the
    // splash window itself.
    auto& splash = platform::form<startup::SubMain>();
    splash.Show();
    // Waits only until the main form is loaded. reachesMainWindow would wait until the splash is
    // unloaded, and the splash reference used below could then no longer be relied on.
    ASSERT_TRUE(support::runUntil([] { return platform::loadedForm<sheet::Form1>() != nullptr; }));
    EXPECT_EQ(records::CurrentWorker, u"张三"_s);
    EXPECT_EQ(platform::loadedForm<sheet::Form1>()->Label57->caption(), u"当前员工：张三"_s);
    EXPECT_FALSE(splash.isVisible()) << "the main window's Load hides the splash";
    ASSERT_TRUE(reachesMainWindow());
}

TEST_F(Chain, TheMenuPasswordProtectionOpensThePromptInChangeModeAndRecordsStillReachTheRecordFile) {
    startup::Main();
    ASSERT_TRUE(reachesMainWindow());
    auto* main = platform::loadedForm<sheet::Form1>();
    // The menu entry is found by its object name, so renaming the action breaks this test.
    support::click(main->findChild<QAction*>(u"MiBao"_s));
    // No password yet: the prompt hands over to Form3 at once.
    ASSERT_TRUE(support::runUntil([] { return platform::loadedForm<startup::Form3>() != nullptr; }));
    EXPECT_EQ(platform::loadedForm<startup::Form4>(), nullptr);
    // Used while Form3 is open: the worker read back must still come from the record file, which
    // shows that opening the password windows does not redirect the record path.
    main->MenuFenye2_Click(1);
    EXPECT_EQ(records::GetFromINI(u"数据"_s, u"当前员工"_s), u"【默认员工】"_s);
    EXPECT_FALSE(QFileInfo::exists(passwordFile())) << "opening the windows writes no password file";
    EXPECT_TRUE(main->isVisible());
}

// --- the splash picture -------------------------------------------------------------------------

class Splash : public Chain {
  protected:
    // Gives a null image when no splash is loaded, so a size comparison fails cleanly instead of a
    // null pointer being followed.
    static QImage shown() {
        auto* splash = platform::loadedForm<startup::SubMain>();
        return splash ? splash->picture().toImage() : QImage();
    }
    // Has to be called before the splash form is created, because the picture is painted while
    // form<SubMain>() loads it, without any Show. The path goes through gbk and so must be
    // encodable.
    void chooseSplash(const QString& path) {
        writeFile(recordFile(), gbk(u"[数据]\r\n是否替换过源文件=Yes\r\n程序载入图片="_s + path + u"\r\n"_s));
    }
};

TEST_F(Splash, ThePictureKeepsItsAlphaAtItsNaturalSizeFromTheTopLeft) {
    auto& splash = platform::form<startup::SubMain>();
    EXPECT_EQ(splash.body()->size(), QSize(656, 417));
    EXPECT_TRUE(splash.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(splash.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
    const QImage img = shown();
    ASSERT_EQ(img.size(), QSize(656, 417));
    // The three samples tell natural size from scaling: (10, 10) is opaque red, (150, 50) is a
    // clear part inside the picture, and (400, 300) lies outside it. A picture stretched to 656 by
    // 417 would cover the last point too.
    EXPECT_EQ(img.pixelColor(10, 10), QColor(255, 0, 0, 255));
    EXPECT_EQ(img.pixelColor(150, 50).alpha(), 0) << "transparent where the picture is";
    EXPECT_EQ(img.pixelColor(400, 300).alpha(), 0) << "transparent around the picture";
    EXPECT_TRUE(platform::script::shown().isEmpty());
}

TEST_F(Splash, AChosenPictureThatIsMissingOrNoPictureLeavesTheWindowTransparentWithoutABox) {
    const QString big = program() + u"/big.png"_s;
    writeFile(big, QByteArray(64, 'x'));
    // Extends the 64 bytes to one byte over the limit without writing the rest, so the file is
    // refused for its size at little cost in disk space.
    ASSERT_EQ(::truncate(QFile::encodeName(big).constData(), startup::SplashPicture::kMaxFileBytes + 1), 0);
    // One round for one chosen path. The size is asserted first because a null image has no pixel
    // to sample.
    const auto transparent = [&](const QString& path) {
        chooseSplash(path);
        platform::form<startup::SubMain>();
        const QImage img = shown();
        ASSERT_EQ(img.size(), QSize(656, 417));
        EXPECT_EQ(img.pixelColor(10, 10).alpha(), 0);
        EXPECT_TRUE(platform::script::shown().isEmpty());
        // Unloads the splash so that the next path gets a newly created one; form<SubMain>() would
        // otherwise hand back the window that is already loaded.
        platform::forms::discardAll();
        support::processEvents();
    };
    for (const QString& path : {program() + u"/none.png"_s, big}) {
        SCOPED_TRACE(path.toStdString());
        transparent(path);
    }
    support::forEachNoRegularFile(program() + u"/Image"_s, transparent);
}

TEST_F(Splash, TheLayerNotStartingIsG1AndEndsTheProgram) {
    startup::SplashPicture::setStartHook([] { return 2; });
    // The program ends while the form is being created, so no Show is needed to reach the G1 box.
    EXPECT_TRUE(support::endsProgram([] { platform::form<startup::SubMain>(); }));
    ASSERT_EQ(platform::script::shown().size(), 1);
    const auto& box = platform::script::shown().first();
    EXPECT_EQ(box.text, records::codedErrorText(records::ErrorCode::G1));
    EXPECT_EQ(box.title, u"岚舟记工表"_s);
    EXPECT_EQ(box.icon, platform::MsgIcon::Critical);
}

TEST_F(Splash, AFaultWithTheDefaultPictureIsT1ThenTheDefaultOnceMore) {
    int paints = 0;
    // Runs ahead of each painting and throws on the first call only. The count goes from 1, which
    // gives the T1 box, to 2, which succeeds; a hook that returns normally lets the real painting
    // follow, as the red pixel below shows.
    startup::SplashPicture::setPaintHook([&](const QString&) {
        if (++paints == 1)
            throw startup::SplashPicture::Fault{};
    });
    platform::form<startup::SubMain>();
    EXPECT_EQ(paints, 2);
    EXPECT_EQ(shownTexts(), QStringList{records::codedErrorText(records::ErrorCode::T1)});
    EXPECT_EQ(platform::script::shown().first().title, u"提示"_s);
    EXPECT_EQ(shown().pixelColor(10, 10), QColor(255, 0, 0, 255));
}

TEST_F(Splash, AFaultWithAChosenPictureFallsBackToTheDefaultSilently) {
    chooseSplash(program() + u"/chosen.png"_s);
    QStringList painted;
    // No chosen.png is ever written; the fault comes from the hook. This differs from a picture
    // that is merely missing, which leaves the window transparent with no fallback to the default.
    startup::SplashPicture::setPaintHook([&](const QString& path) {
        painted.append(path);
        if (path.endsWith(u"chosen.png"_s))
            throw startup::SplashPicture::Fault{};
    });
    platform::form<startup::SubMain>();
    EXPECT_EQ(painted, (QStringList{program() + u"/chosen.png"_s, startup::SubMain::defaultPicture()}));
    EXPECT_TRUE(platform::script::shown().isEmpty());
    EXPECT_EQ(shown().pixelColor(10, 10), QColor(255, 0, 0, 255));
}

TEST_F(Splash, ASecondFaultLeavesTheSplashWithoutAPictureAndTheStartGoesOn) {
    // Throws at each painting, so the repeat with the default picture fails as well. Only the
    // first fault gives a T1 box; the second is silent, and the chain still reaches the main
    // window.
    startup::SplashPicture::setPaintHook([](const QString&) { throw startup::SplashPicture::Fault{}; });
    platform::form<startup::SubMain>().Show();
    EXPECT_EQ(shownTexts(), QStringList{records::codedErrorText(records::ErrorCode::T1)});
    ASSERT_TRUE(reachesMainWindow());
}

} // namespace
