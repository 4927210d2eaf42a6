// Cloud backup, cloud restore and local restore through the main window's menus, against a real
// FTP server on 127.0.0.1, with scripted boxes.
#include "OnlineWindowsFixture.h"
#include "support/NoRegularFiles.h"

#include "grid/DayGrid.h"
#include "online/AccountServer.h"
#include "online/CloudBackup.h"
#include "platform/forms/ComboBox.h"
#include "platform/forms/MenuArray.h"
#include "platform/ini/AtomicFile.h"
#include "platform/ini/Codepage.h"
#include "platform/net/SealedCopy.h"
#include "support/Watchdog.h"

#include <QAction>
#include <QDateTime>
#include <QElapsedTimer>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <malloc.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using online::CloudBackup;

namespace {

const QString kAccount = u"张三"_s;

// The record file the server's backup holds: three workers, 李四 shown with May's marks.
QByteArray backedUpRecords() {
    return *platform::encodeGbk(
        u"[数据]\r\n当前员工=李四\r\n当前员工数组编号=3\r\n[多人记工]\r\n当前总子菜单项=3\r\n1=甲\r\n"
        "2=李四\r\n3=王五\r\n[李四-记工]\r\n当前月份=5\r\n5月1日情况=全天\r\n"
        "5月2日情况=半天\r\n"_s);
}

// Calls back when the watched window is hidden.
class HideWatch : public QObject {
  public:
    HideWatch(QObject* watched, std::function<void()> hidden) : hidden_(std::move(hidden)) {
        watched->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Hide && hidden_)
            std::exchange(hidden_, nullptr)();
        return false;
    }

  private:
    std::function<void()> hidden_;
};

class BackupTest : public OnlineWindowsFixture {
  protected:
    void SetUp() override {
        OnlineWindowsFixture::SetUp();
        ASSERT_TRUE(QDir(root_.path()).mkpath(u"Tolvik/Data/Corvane/ShuJu"_s));
        writeFile(recordFile(), *platform::encodeGbk(u"[数据]\r\n当前员工数组编号=1\r\n[多人记工]\r\n"
                                                     "当前总子菜单项=1\r\n1=甲\r\n[【默认员工】-记工]\r\n"
                                                     "当前月份=3\r\n3月1日情况=全天\r\n"_s));
    }
    void TearDown() override {
        online::IsLoggedIn = 0;
        online::LoggedInAccount.clear();
        OnlineWindowsFixture::TearDown();
    }
    // The main window, shown, with the account logged in.
    sheet::Form1& loggedIn(bool readOnly = false, int bytesPerSecond = 0) {
        testsupport::LocalServer::FtpOptions options;
        options.users.append({u"tolvik"_s, u"ftp-secret"_s, readOnly});
        options.bytesPerSecond = bytesPerSecond;
        return loggedIn(options);
    }
    // The account's FTP user with these rights (pyftpdlib's letters; none: all).
    static testsupport::LocalServer::FtpOptions account(const QString& perm = {}) {
        testsupport::LocalServer::FtpOptions options;
        options.users.append({u"tolvik"_s, u"ftp-secret"_s, false, perm});
        return options;
    }
    // A main window of its own, on a server started anew: a row of a table starts afresh.
    sheet::Form1& loggedIn(const testsupport::LocalServer::FtpOptions& options) {
        platform::forms::discardAll();
        support::processEvents();
        server_.reset();
        startServer(options);
        sheet::Form1& f = startMain();
        online::IsLoggedIn = 1;
        online::LoggedInAccount = kAccount;
        platform::script::clearShown();
        return f;
    }
    // Chooses the entry and lets the command it starts run.
    void menu(sheet::Form1& f, const QString& name) {
        support::click(support::find<QAction>(&f, name));
        support::processEvents();
    }
    QString backupOnServer() const {
        return root_.path() + u"/Tolvik/Data/Corvane/ShuJu/"_s + kAccount + u"-岚舟记工表.qbx"_s;
    }
    // The record file's bytes of the sealed copy under the backup's name ("<not whole>" otherwise).
    QByteArray backedUpOnServer() const {
        const QByteArray copy = readFile(backupOnServer());
        const platform::SealedCopy::Opened o = platform::SealedCopy::open(copy);
        return o.kind == platform::SealedCopy::Kind::Whole ? copy.mid(o.payloadAt) : QByteArray("<not whole>");
    }
    // A child process of the test, for the program's end for real; forked with no pool thread (the
    // child's drawing would hand work to one it does not have).
    static pid_t forkProgram() {
        QThreadPool::globalInstance()->waitForDone();
        return ::fork();
    }
    QString titleOf(qsizetype i) const { return platform::script::shown().value(i).title; }
    bool downloadLeft() const { return QFile::exists(CloudBackup::downloadPath()); }
    // The partial downloads of XData.qbx in the program folder.
    QFileInfoList partialDownloads() const {
        return QDir(program()).entryInfoList({u".XData.qbx.part-*"_s}, QDir::Files | QDir::Hidden);
    }
};

TEST_F(BackupTest, LoggedOutNothingIsSentOrFetched) {
    startServer();
    sheet::Form1& f = startMain();
    platform::script::clearShown();
    writeFile(backupOnServer(), backedUpRecords());
    const QByteArray before = readFile(recordFile());
    menu(f, u"TongBuUP"_s);
    menu(f, u"TongBuDOWN"_s);
    EXPECT_EQ(shownTexts(), (QStringList{u"您还未登录，无法数据备份！"_s, u"您还未登录，无法同步数据！"_s}));
    EXPECT_EQ(titleOf(0), u"提示"_s);
    EXPECT_EQ(titleOf(1), u"提示"_s);
    EXPECT_EQ(readFile(backupOnServer()), backedUpRecords());
    EXPECT_EQ(readFile(recordFile()), before);
    EXPECT_EQ(f.延时->caption(), u"无信号"_s) << "no transfer was timed";
}

TEST_F(BackupTest, ABackupPutsTheRecordFileOnTheServerByteForByte) {
    sheet::Form1& f = loggedIn();
    writeFile(backupOnServer(), "an older backup");
    menu(f, u"TongBuUP"_s);
    EXPECT_EQ(shownTexts(), QStringList{u"数据备份成功！"_s});
    EXPECT_EQ(titleOf(0), u"数据备份 - 云端备份"_s);
    EXPECT_EQ(backedUpOnServer(), readFile(recordFile()));
    EXPECT_FALSE(QFile::exists(backupOnServer() + u".part"_s));
    EXPECT_TRUE(f.延时->caption().endsWith(u"ms"_s)) << f.延时->caption().toStdString();
    EXPECT_FALSE(f.recordCommandsLocked());
}

TEST_F(BackupTest, AFailedBackupSaysSoAndKeepsThePreviousBackup) {
    // A record file larger than what the server takes before it cuts the connection.
    writeFile(recordFile(), readFile(recordFile()) + QByteArray(8192, ';') + "\r\n");
    const struct {
        const char* what;
        bool readOnly;
        qint64 cutAfter;
        bool serverGone;
    } cases[] = {
        {"no right to write", true, -1, false},
        {"cut off mid-upload", false, 1000, false},
        {"server gone", false, -1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::forms::discardAll();
        support::processEvents();
        testsupport::LocalServer::FtpOptions options;
        options.users.append({u"tolvik"_s, u"ftp-secret"_s, c.readOnly});
        options.cutAfter = c.cutAfter;
        QString why;
        server_ = testsupport::LocalServer::startFtp(root_.path(), options, &why);
        ASSERT_TRUE(server_) << why.toStdString();
        pointAt(c.serverGone ? testsupport::closedPort() : server_->port());
        writeFile(backupOnServer(), "the previous backup");
        sheet::Form1& f = startMain();
        online::IsLoggedIn = 1;
        online::LoggedInAccount = kAccount;
        // The indicator as a fast transfer before left it.
        ASSERT_TRUE(f.信号->loadPicture(program() + u"/Ico/Signal/4.ico"_s));
        f.延时->setCaption(u"12ms"_s);
        platform::script::clearShown();
        menu(f, u"TongBuUP"_s);
        EXPECT_EQ(shownTexts(), QStringList{u"数据备份失败，请稍后再试！"_s});
        EXPECT_EQ(titleOf(0), u"提示"_s);
        EXPECT_EQ(readFile(backupOnServer()), "the previous backup");
        EXPECT_FALSE(QFile::exists(backupOnServer() + u".part"_s)) << "no temporary name stays on the server";
        EXPECT_EQ(f.延时->caption(), u"无信号"_s);
        EXPECT_EQ(f.信号->picturePath(), program() + u"/Ico/Signal/1.ico"_s);
        EXPECT_FALSE(f.recordCommandsLocked());
    }
}

TEST_F(BackupTest, ARestoreReplacesTheRecordFileAndTheSheetShowsIt) {
    sheet::Form1& f = loggedIn();
    writeFile(backupOnServer(), backedUpRecords());
    const QByteArray before = readFile(recordFile());
    platform::script::answer(platform::MsgResult::Yes);
    menu(f, u"TongBuDOWN"_s);
    ASSERT_EQ(shownTexts(), (QStringList{u"您是否要备份当前的数据文件？\r\n\r\n（强烈建议您备份数据文件）"_s,
                                         u"数据同步成功！"_s}));
    EXPECT_EQ(platform::script::shown()[0].buttons, platform::MsgButtons::YesNo);
    EXPECT_EQ(titleOf(0), u"提示"_s);
    EXPECT_EQ(titleOf(1), u"数据备份 - 本地同步"_s);
    EXPECT_EQ(readFile(CloudBackup::safetyCopyPath()), before);
    EXPECT_FALSE(downloadLeft());
    EXPECT_EQ(readFile(recordFile()), backedUpRecords()) << "byte for byte (the reload writes what it holds)";
    // The sheet shows the restored workers and marks; the selection wrote its keys back.
    EXPECT_EQ(f.WorkerCount, 3);
    EXPECT_EQ(f.Label57->caption(), u"当前员工：李四"_s);
    EXPECT_EQ(f.Combo1->text(), u"5月"_s);
    EXPECT_EQ(f.Label55->caption(), u"1.5天"_s);
    EXPECT_TRUE(f.dayGrid().model().cell(1).mark);
    EXPECT_TRUE(f.dayGrid().model().cell(5).mark);
    EXPECT_EQ(records::GetFromINI(u"多人记工"_s, u"3"_s), u"王五"_s);
    EXPECT_EQ(records::GetFromINI(u"李四-记工"_s, u"5月2日情况"_s), u"半天"_s);
    EXPECT_FALSE(f.recordCommandsLocked());
}

TEST_F(BackupTest, BackUpClickRestoreGivesBackTheBackedUpMarks) {
    sheet::Form1& f = loggedIn();
    menu(f, u"TongBuUP"_s);
    const QByteArray backedUp = readFile(recordFile());
    ASSERT_EQ(backedUpOnServer(), backedUp);
    support::click(support::find<platform::Image>(&f, u"Image4"_s)); // 3月2日 全天
    support::click(support::find<platform::Image>(&f, u"Image9"_s)); // 3月3日 休假
    ASSERT_EQ(f.Label55->caption(), u"2天"_s);
    platform::script::answer(platform::MsgResult::No);
    menu(f, u"TongBuDOWN"_s);
    EXPECT_EQ(shownTexts().last(), u"数据同步成功！"_s);
    EXPECT_EQ(f.Label55->caption(), u"1天"_s);
    EXPECT_FALSE(f.dayGrid().model().cell(4).mark);
    EXPECT_FALSE(f.dayGrid().model().cell(9).mark);
    EXPECT_EQ(records::GetFromINI(u"【默认员工】-记工"_s, u"3月2日情况"_s), QString());
    EXPECT_FALSE(QFile::exists(CloudBackup::safetyCopyPath())) << "No makes no safety copy";
}

TEST_F(BackupTest, NoKeepsAnOlderSafetyCopyAndNoBackupOnTheServerChangesNothing) {
    sheet::Form1& f = loggedIn();
    writeFile(CloudBackup::safetyCopyPath(), "an older safety copy");
    const QByteArray before = readFile(recordFile());
    platform::script::answer(platform::MsgResult::No);
    menu(f, u"TongBuDOWN"_s);
    const QString noBackup =
        u"服务器中没有你备份过的数据文件！\r\n\r\n请点击[云端备份]备份您的第一个数据文件至服务器！"_s;
    EXPECT_EQ(shownTexts().last(), noBackup);
    EXPECT_EQ(titleOf(1), u"提示"_s);
    EXPECT_EQ(readFile(CloudBackup::safetyCopyPath()), "an older safety copy");
    EXPECT_EQ(readFile(recordFile()), before);

    // Yes: a fresh safety copy, the record file unchanged.
    platform::script::clearShown();
    platform::script::answer(platform::MsgResult::Yes);
    menu(f, u"TongBuDOWN"_s);
    EXPECT_EQ(shownTexts().last(), noBackup);
    EXPECT_EQ(readFile(CloudBackup::safetyCopyPath()), before);
    EXPECT_EQ(readFile(recordFile()), before);
    EXPECT_FALSE(downloadLeft());
}

TEST_F(BackupTest, ADownloadThatIsNoWholeRecordFileNeverReplacesIt) {
    const struct {
        const char* what;
        QByteArray onServer;
        QString message;
    } cases[] = {
        {"empty", QByteArray(), CloudBackup::kNotRecordFile},
        {"an error page", "<html><body>502 Bad Gateway</body></html>", CloudBackup::kNotRecordFile},
        {"binary", QByteArray("[数据]\r\n\0\x01\x02", 11), CloudBackup::kNotRecordFile},
        {"not CP936", QByteArray("[a]\r\nb=\x81\x20\r\n"), CloudBackup::kNotRecordFile},
        {"a whole sealed copy of no record file",
         platform::SealedCopy::seal("<html><body>502 Bad Gateway</body></html>", 3,
                                    QDateTime::currentDateTimeUtc(), u"pc"_s),
         CloudBackup::kNotRecordFile},
    };
    sheet::Form1& f = loggedIn();
    const QByteArray before = readFile(recordFile());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(backupOnServer(), c.onServer);
        platform::script::clearShown();
        platform::script::answer(platform::MsgResult::No);
        menu(f, u"TongBuDOWN"_s);
        EXPECT_EQ(shownTexts().last(), c.message);
        EXPECT_EQ(readFile(recordFile()), before);
        EXPECT_FALSE(downloadLeft());
        EXPECT_EQ(f.WorkerCount, 1);
    }
}

// The download stops at the record file's own size limit: nothing beyond it is written, and what
// is larger than any record file is no record file.
TEST_F(BackupTest, ABackupLargerThanAnyRecordFileIsRefusedAtTheLimit) {
    sheet::Form1& f = loggedIn();
    {
        // Sparse: a record file's start, then zeros up to one byte more than the reader takes.
        QFile big(backupOnServer());
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        big.write(backedUpRecords());
        ASSERT_TRUE(big.resize(platform::IniFile::kMaxFileBytes + 1));
    }
    const QByteArray before = readFile(recordFile());
    qint64 largest = -1;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        for (const QFileInfo& part : partialDownloads())
            largest = std::max(largest, part.size());
    });
    probe.start(5);
    platform::script::answer(platform::MsgResult::No);
    menu(f, u"TongBuDOWN"_s);
    probe.stop();
    EXPECT_EQ(shownTexts().last(), CloudBackup::kNotRecordFile);
    EXPECT_EQ(titleOf(1), u"提示"_s);
    EXPECT_LE(largest, platform::IniFile::kMaxFileBytes);
    EXPECT_EQ(readFile(recordFile()), before);
    EXPECT_FALSE(downloadLeft());
    EXPECT_TRUE(partialDownloads().isEmpty());
    EXPECT_EQ(f.WorkerCount, 1);
    EXPECT_FALSE(f.recordCommandsLocked());
}

// 退出 while a restore downloads ends the program at once (for real, in a child process): the
// partial download goes with it and the record file stays as it was.
TEST_F(BackupTest, QuittingDuringARestoreLeavesNoPartialDownload) {
    sheet::Form1& f = loggedIn(false, 8 * 1024);
    writeFile(backupOnServer(), backedUpRecords() + QByteArray(64 * 1024, ';'));
    const QByteArray before = readFile(recordFile());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        platform::setEndHook({}); // the program's own end: the process exits
        // The download's file is there from its start; a second into the throttled read (about
        // nine seconds in all), the backup is on its way.
        QTimer probe;
        QElapsedTimer since;
        QObject::connect(&probe, &QTimer::timeout, [&] {
            if (partialDownloads().isEmpty())
                return;
            if (!since.isValid())
                since.start();
            if (since.elapsed() >= 1000)
                menu(f, u"Exit"_s);
        });
        probe.start(10);
        platform::script::answer(platform::MsgResult::No);
        menu(f, u"TongBuDOWN"_s);
        ::_exit(3); // the restore ended before 退出
    }
    EXPECT_EQ(testsupport::waitForChildExit(child), 0)
        << "-2: the program did not end; 3: the restore ended first";
    EXPECT_TRUE(partialDownloads().isEmpty());
    EXPECT_FALSE(downloadLeft());
    EXPECT_EQ(readFile(recordFile()), before);
}

// 退出 or the main window's close box two seconds into a slow backup ends the program (for real, in
// a child process) within two seconds: the upload is broken off, the older backup on the server
// stays, and neither its temporary name nor anything in the program folder is left behind. At 20
// kB/s the 1.5 MB upload would take more than a minute; the kernel's buffers take much of it at once,
// so the upload is no longer sending but waiting for the server's last reply. Started by a click in
// the open menu, the close box takes that menu with the window while the backup waits: nothing may
// write into its memory afterwards (the heap is gone through before the child exits).
TEST_F(BackupTest, QuittingDuringASlowBackupEndsAtOnceAndKeepsTheOlderBackup) {
    writeFile(recordFile(), readFile(recordFile()) + QByteArray(1536 * 1024, ';') + "\r\n");
    const struct {
        const char* what;
        bool closeBox;
        bool clickInMenu;
    } cases[] = {
        {"退出", false, false}, {"close box", true, false}, {"close box, clicked in the menu", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sheet::Form1& f = loggedIn(false, 20 * 1024);
        writeFile(backupOnServer(), "the previous backup");
        testsupport::EndTimer timer;
        ASSERT_TRUE(timer.ok());
        const pid_t child = forkProgram();
        ASSERT_GE(child, 0);
        if (child == 0) {
            platform::setEndHook({});  // the program's own end: the process exits
            platform::setQuitHook({}); // the normal end leaves the event loop below
            ::mallopt(M_PERTURB, 0xA5);
            QTimer::singleShot(0, [&] {
                if (!c.clickInMenu) {
                    menu(f, u"TongBuUP"_s);
                    return;
                }
                auto* data = support::find<QMenu>(&f, u"DataLine"_s);
                data->popup(QPoint(100, 100));
                QTest::mouseClick(data, Qt::LeftButton, {},
                                  data->actionGeometry(support::find<QAction>(&f, u"TongBuUP"_s)).center());
            });
            QTimer::singleShot(2000, [&] {
                timer.tell();
                if (c.closeBox)
                    f.close();
                else
                    menu(f, u"Exit"_s);
            });
            const int rc = QApplication::exec();
            ::malloc_trim(0); // goes through the freed memory: a write into it shows now
            ::_exit(rc == 0 && platform::script::shown().isEmpty() ? 0 : 3);
        }
        const auto end = timer.wait(child, std::chrono::seconds(15), std::chrono::seconds(10));
        if (!end.told)
            FAIL() << "the child did not come to quit";
        EXPECT_EQ(end.status, 0) << "-2: the program did not end; 3: the backup ended first";
        EXPECT_LE(end.took, std::chrono::seconds(2));
        EXPECT_EQ(readFile(backupOnServer()), "the previous backup");
        EXPECT_FALSE(QFile::exists(backupOnServer() + u".part"_s)) << "no temporary name stays on the server";
        EXPECT_TRUE(strayFiles().isEmpty()) << strayFiles().join(u' ').toStdString();
    }
}

// A Data.qbx that 本地同步 would refuse as no record file (another file copied over it) never goes
// up: it would outdo every whole backup there, and the next 本地同步 would find nothing to restore.
TEST_F(BackupTest, ARecordFileThatIsNoRecordFileIsNeverBackedUp) {
    sheet::Form1& f = loggedIn(account(u"elradfmwMT"_s));
    writeFile(backupOnServer(), "the previous backup");
    const QStringList before = QDir(QFileInfo(backupOnServer()).path()).entryList(QDir::Files);
    writeFile(recordFile(), QByteArray("\x89PNG\r\n\x1a\n") + QByteArray(300, '\0'));
    menu(f, u"TongBuUP"_s);
    EXPECT_EQ(shownTexts(), QStringList{CloudBackup::kBackupFailed});
    EXPECT_EQ(readFile(backupOnServer()), "the previous backup");
    EXPECT_EQ(QDir(QFileInfo(backupOnServer()).path()).entryList(QDir::Files), before) << "the server changed";
}

// What an account may not do on the server (rename, rename over a file, delete) never costs it its
// backup: the name ends holding the new one whole, and the success is said only then.
TEST_F(BackupTest, ABackupReplacesTheOldOneWhateverTheAccountMayNotDo) {
    const struct {
        const char* what;
        QString perm;
        bool noRenameOver;
    } cases[] = {
        {"no right to rename", u"elradmwMT"_s, false},
        {"no rename over a file", u"elradfmwMT"_s, true},
        {"no right to delete, no rename over a file", u"elrafmwMT"_s, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::LocalServer::FtpOptions options = account(c.perm);
        options.noRenameOver = c.noRenameOver;
        sheet::Form1& f = loggedIn(options);
        writeFile(backupOnServer(), "the previous backup");
        menu(f, u"TongBuUP"_s);
        EXPECT_EQ(shownTexts(), QStringList{u"数据备份成功！"_s});
        EXPECT_EQ(backedUpOnServer(), readFile(recordFile()));
        EXPECT_FALSE(QFile::exists(backupOnServer() + u"."_s + QString::fromLatin1(online::ComputerId()) + u".part"_s))
            << "the new copy stays under this computer's temporary name";
    }
}

// 退出 while the old backup is being replaced, on a server that refuses a rename over a file and
// is silent for seconds after each change: the windows go at once, and the program (for real, in a
// child process) ends once a whole backup has the name again: never with the name empty, and
// without a temporary name left.
TEST_F(BackupTest, QuittingWhileTheOldBackupIsReplacedKeepsAWholeBackup) {
    testsupport::LocalServer::FtpOptions options;
    options.users.append({u"tolvik"_s, u"ftp-secret"_s});
    options.noRenameOver = true;
    options.slowAfterChangeMs = 3000;
    sheet::Form1& f = loggedIn(options);
    writeFile(backupOnServer(), "the previous backup");
    const QByteArray records = readFile(recordFile());
    testsupport::EndTimer timer;
    ASSERT_TRUE(timer.ok());
    const pid_t child = forkProgram();
    ASSERT_GE(child, 0);
    if (child == 0) {
        platform::setEndHook({}); // the program's own end: the process exits
        HideWatch hidden(&f, [&] { timer.tell(); });
        QTimer probe;
        QObject::connect(&probe, &QTimer::timeout, [&] {
            if (!QFile::exists(backupOnServer()) || readFile(backupOnServer()) != "the previous backup") {
                probe.stop();
                timer.tell();
                menu(f, u"Exit"_s);
            }
        });
        probe.start(2);
        menu(f, u"TongBuUP"_s);
        ::_exit(3); // the backup ended before 退出
    }
    const auto end = timer.wait(child, std::chrono::seconds(15), std::chrono::seconds(40));
    if (!end.told)
        FAIL() << "the old backup was never touched";
    EXPECT_EQ(end.status, 0) << "-2: the program did not end; 3: the backup ended first";
    ASSERT_FALSE(end.marks.empty()) << "the window stayed until the program ended";
    EXPECT_LE(end.marks.front(), std::chrono::seconds(1)) << "the window waited for the replacement";
    EXPECT_LE(end.took, std::chrono::seconds(30));
    EXPECT_EQ(backedUpOnServer(), records);
    const QStringList beside =
        QDir(QFileInfo(backupOnServer()).path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_EQ(beside, QStringList{QFileInfo(backupOnServer()).fileName()});
}

// Whatever breaks a backup on the way, the next 本地同步 restores a whole backup, never a cut one:
// the new one, which lies whole beside the name once the previous one is touched. A reply lost on
// the way is no failure: the server is asked what it holds, and the backup goes on. A server gone
// mid-way is back for the restore.
TEST_F(BackupTest, ABackupBrokenOnTheWayLeavesAWholeBackupForTheRestore) {
    const QString noRename = u"elradmwMT"_s;
    struct Case {
        const char* what;
        QString perm;
        bool noRenameOver;
        testsupport::LocalServer::FtpFaults faults;
        bool backupOk;   // the backup gets through all the same
        bool cutMayStay; // the server went before the cut under the name could go
    };
    const auto fault = [](auto set) {
        testsupport::LocalServer::FtpFaults f;
        set(f);
        return f;
    };
    const Case cases[] = {
        {"may not rename: the upload onto the name cut", noRename, false,
         fault([](auto& f) { f.cutStoreOnName = 40; }), false, false},
        {"may not rename: the server gone during the upload onto the name", noRename, false,
         fault([](auto& f) { f.exitDuringStoreOnName = 40; }), false, true},
        {"the reply to the rename aside lost", {}, true,
         fault([](auto& f) { f.dropAfterRenameTo = u".part"_s; }), true, false},
        {"the server gone after the rename aside", {}, true,
         fault([](auto& f) { f.exitAfterRenameTo = u".part"_s; }), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QFileInfo& leftover : QDir(QFileInfo(backupOnServer()).path()).entryInfoList(QDir::Files))
            QFile::remove(leftover.filePath());
        writeFile(backupOnServer(), backedUpRecords());
        testsupport::LocalServer::FtpOptions options = account(c.perm);
        options.noRenameOver = c.noRenameOver;
        options.faults = c.faults;
        sheet::Form1& f = loggedIn(options);
        const QByteArray sent = readFile(recordFile());
        menu(f, u"TongBuUP"_s);
        EXPECT_EQ(shownTexts(), QStringList{c.backupOk ? u"数据备份成功！"_s : CloudBackup::kBackupFailed});

        // Marks made since; the server, without the fault, back where it had gone.
        writeFile(recordFile(), *platform::encodeGbk(u"[数据]\r\n当前员工数组编号=1\r\n"_s));
        testsupport::LocalServer::FtpOptions plain = options;
        plain.faults = {};
        server_.reset();
        startServer(plain);
        platform::script::clearShown();
        platform::script::answer(platform::MsgResult::No);
        menu(f, u"TongBuDOWN"_s);
        EXPECT_EQ(shownTexts().value(1), u"数据同步成功！"_s) << shownTexts().join(u' ').toStdString();
        EXPECT_EQ(readFile(recordFile()), sent);
        if (!c.cutMayStay) {
            EXPECT_NE(readFile(backupOnServer()).size(), 40) << "a cut backup stayed under the name";
        }
    }
}

// The signal beside the title shows how long the backup's own transfer took, not the steps that
// put it in place: an account that may not rename takes a few more of them (on one connection, so
// one login), a server slow after a rename takes long for the one it has, and one slow to rename
// keeps the job waiting for it.
TEST_F(BackupTest, TheSignalShowsTheBackupsTransferNotItsPlacing) {
    const struct {
        const char* what;
        QString perm;
        int loginDelayMs, slowAfterChangeMs, renameDelayMs;
    } cases[] = {
        {"may not rename, slow logins", u"elradmwMT"_s, 250, 0, 0},
        {"slow after the rename onto the name", {}, 0, 1200, 0},
        {"slow to rename onto the name", {}, 0, 0, 1200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::LocalServer::FtpOptions options = account(c.perm);
        options.faults.loginDelayMs = c.loginDelayMs;
        options.slowAfterChangeMs = c.slowAfterChangeMs;
        options.faults.renameDelayMs = c.renameDelayMs;
        sheet::Form1& f = loggedIn(options);
        writeFile(backupOnServer(), "the previous backup");
        menu(f, u"TongBuUP"_s);
        EXPECT_EQ(shownTexts(), QStringList{u"数据备份成功！"_s});
        EXPECT_TRUE(f.延时->caption().endsWith(u"ms"_s)) << f.延时->caption().toStdString();
    }
}

// A backup that the server has and will not send is no missing backup (whose advice, a new backup,
// would replace it): a server answers 550 alike for a file that is not there and one it may not read.
TEST_F(BackupTest, ADownloadCutShortOrAServerGoneIsAConnectionFailure) {
    const QString backups = u"Tolvik/Data/Corvane/ShuJu"_s;
    const struct {
        const char* what;
        qint64 cutAfter;
        bool serverGone;
        QString folderPerm; // the user's rights in the backup folder, when not all
    } cases[] = {
        {"cut short", 100, false, {}},
        {"server gone", -1, true, {}},
        {"a backup the server may not read", -1, false, u"elwadfmMT"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::LocalServer::FtpOptions options;
        options.users.append({u"tolvik"_s, u"ftp-secret"_s});
        if (!c.folderPerm.isEmpty())
            options.users.first().folderPerms.append({backups, c.folderPerm});
        options.cutAfter = c.cutAfter;
        QString why;
        server_ = testsupport::LocalServer::startFtp(root_.path(), options, &why);
        ASSERT_TRUE(server_) << why.toStdString();
        pointAt(c.serverGone ? testsupport::closedPort() : server_->port());
        writeFile(backupOnServer(), backedUpRecords() + QByteArray(4096, ';'));
        sheet::Form1& f = platform::form<sheet::Form1>();
        f.Show();
        support::processEvents();
        online::IsLoggedIn = 1;
        online::LoggedInAccount = kAccount;
        const QByteArray before = readFile(recordFile());
        platform::script::clearShown();
        platform::script::answer(platform::MsgResult::No);
        menu(f, u"TongBuDOWN"_s);
        EXPECT_EQ(shownTexts().last(), u"连接服务器失败，请稍后再试！"_s);
        EXPECT_EQ(readFile(recordFile()), before);
        EXPECT_FALSE(downloadLeft());
        EXPECT_EQ(readFile(backupOnServer()), backedUpRecords() + QByteArray(4096, ';'));
    }
}

TEST_F(BackupTest, AProgramFolderThatCannotBeWrittenLeavesTheRecordFileAsItWas) {
    sheet::Form1& f = loggedIn();
    writeFile(backupOnServer(), backedUpRecords());
    const QByteArray before = readFile(recordFile());
    const QString folder = program();
    platform::AtomicFile::setFailureHook([folder](const QString& path) { return path.startsWith(folder); });
    for (const auto answer : {platform::MsgResult::Yes, platform::MsgResult::No}) {
        platform::script::clearShown();
        platform::script::answer(answer);
        menu(f, u"TongBuDOWN"_s);
        EXPECT_EQ(shownTexts().last(), u"数据文件写入失败，记录文件未更改！"_s);
        EXPECT_EQ(readFile(recordFile()), before);
        EXPECT_FALSE(QFile::exists(CloudBackup::safetyCopyPath()));
        EXPECT_FALSE(downloadLeft());
    }
    // Only the record file refuses: the download arrives and is removed again.
    const QString records = recordFile();
    platform::AtomicFile::setFailureHook([records](const QString& path) { return path == records; });
    platform::script::clearShown();
    platform::script::answer(platform::MsgResult::No);
    menu(f, u"TongBuDOWN"_s);
    EXPECT_EQ(shownTexts().last(), u"数据文件写入失败，记录文件未更改！"_s);
    EXPECT_EQ(readFile(recordFile()), before);
    EXPECT_FALSE(downloadLeft());
    EXPECT_EQ(f.WorkerCount, 1);
}

TEST_F(BackupTest, TheLocalRestorePutsTheSafetyCopyBackAndKeepsIt) {
    sheet::Form1& f = startMain(/*online=*/false);
    platform::script::clearShown();
    menu(f, u"TongBuHY"_s);
    EXPECT_EQ(
        shownTexts(),
        QStringList{
            u"您还没有备份的数据文件，无法还原！\r\n\r\n提示：[备份数据文件]为您上次[本地同步]时备份的文件！"_s});

    writeFile(CloudBackup::safetyCopyPath(), backedUpRecords());
    const QByteArray before = readFile(recordFile());
    platform::script::clearShown();
    platform::script::answer(platform::MsgResult::No);
    menu(f, u"TongBuHY"_s);
    EXPECT_EQ(shownTexts(),
              QStringList{u"确定要还原？\r\n\r\n[此选择不可逆，将会覆盖现数据文件，请谨慎选择！]"_s});
    EXPECT_EQ(platform::script::shown()[0].buttons, platform::MsgButtons::YesNo);
    EXPECT_EQ(readFile(recordFile()), before);

    platform::script::clearShown();
    platform::script::answer(platform::MsgResult::Yes);
    menu(f, u"TongBuHY"_s);
    EXPECT_EQ(shownTexts().last(), u"数据文件已还原为您上次[本地同步]时备份的文件！"_s);
    EXPECT_EQ(titleOf(1), u"提示"_s);
    EXPECT_EQ(readFile(CloudBackup::safetyCopyPath()), backedUpRecords());
    EXPECT_EQ(f.WorkerCount, 3);
    EXPECT_EQ(f.Label57->caption(), u"当前员工：李四"_s);
    EXPECT_TRUE(f.dayGrid().model().cell(1).mark);

    // A safety copy that is no record file is refused.
    writeFile(CloudBackup::safetyCopyPath(), "garbage without a section");
    const QByteArray restored = readFile(recordFile());
    platform::script::clearShown();
    platform::script::answer(platform::MsgResult::Yes);
    menu(f, u"TongBuHY"_s);
    EXPECT_EQ(shownTexts().last(), CloudBackup::kNotRecordFile);
    EXPECT_EQ(readFile(recordFile()), restored);
}

// A safety copy or record file that is no regular file (a FIFO no one writes to, a device, a folder)
// makes the command fail at once with its message; nothing waits on it.
TEST_F(BackupTest, AFileThatIsNoRegularFileFailsAtOnce) {
    sheet::Form1& f = loggedIn();
    QTemporaryDir targets;
    ASSERT_TRUE(targets.isValid());
    const QByteArray records = readFile(recordFile());
    struct Case {
        std::string what;
        QString path;   // becomes a link to the target
        QString target; // a FIFO, a device or a folder
        QString command;
        QString message;
    };
    std::vector<Case> cases;
    for (const support::NoRegularFile& n : support::noRegularFiles(targets.path()))
        cases.push_back({std::string("safety copy, ") + n.kind, CloudBackup::safetyCopyPath(), n.path,
                         u"TongBuHY"_s, CloudBackup::kNotRecordFile});
    const QString fifo = support::fifoIn(targets.path());
    cases.push_back(
        {"record file, FIFO, backup", recordFile(), fifo, u"TongBuUP"_s, CloudBackup::kBackupFailed});
    cases.push_back(
        {"record file, FIFO, safety copy", recordFile(), fifo, u"TongBuDOWN"_s, CloudBackup::kWriteFailed});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(c.path);
        ASSERT_TRUE(QFile::link(c.target, c.path));
        platform::script::clearShown();
        platform::script::answer(platform::MsgResult::Yes);
        {
            const support::Watchdog watchdog(c.what, std::chrono::seconds(10));
            menu(f, c.command);
        }
        EXPECT_EQ(shownTexts().last(), c.message);
        EXPECT_FALSE(f.recordCommandsLocked());
        QFile::remove(c.path);
        writeFile(recordFile(), records);
    }
    EXPECT_EQ(readFile(recordFile()), records);
    EXPECT_FALSE(QFile::exists(CloudBackup::safetyCopyPath()));
}

TEST_F(BackupTest, WhileABackupRunsTheSheetTakesNoChange) {
    // 1 KB/s: the record file's upload takes a while.
    writeFile(recordFile(), readFile(recordFile()) + QByteArray(3000, ';') + "\r\n");
    sheet::Form1& f = loggedIn(false, 1024);
    const QByteArray before = readFile(recordFile());
    bool lockedMeanwhile = false, menuOff = false, chooserOff = false;
    QTimer::singleShot(300, [&] {
        lockedMeanwhile = f.recordCommandsLocked();
        menuOff = !support::find<QAction>(&f, u"TongBuDOWN"_s)->isEnabled();
        chooserOff = !f.Combo1->isEnabled();
        support::click(support::find<platform::Image>(&f, u"Image4"_s));
    });
    menu(f, u"TongBuUP"_s);
    EXPECT_TRUE(lockedMeanwhile);
    EXPECT_TRUE(menuOff);
    EXPECT_TRUE(chooserOff);
    EXPECT_EQ(shownTexts(), QStringList{u"数据备份成功！"_s});
    EXPECT_EQ(readFile(recordFile()), before) << "the click changed nothing";
    EXPECT_EQ(backedUpOnServer(), before);
    EXPECT_FALSE(f.recordCommandsLocked());
    EXPECT_TRUE(f.Combo1->isEnabled());
}

TEST(RecordFileCheck, WhatMayReplaceTheRecordFile) {
    const struct {
        QByteArray bytes;
        bool ok;
    } cases[] = {
        {"[a]\r\n", true},
        {"banner\r\n[数据]\r\nk=v\r\n", true},
        {backedUpRecords(), true},
        {"", false},
        {"k=v\r\nno section\r\n", false},
        {QByteArray("[a]\0", 4), false},
        {"[a]\r\nb=\xff\r\n", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CloudBackup::isRecordFile(c.bytes), c.ok) << c.bytes.toStdString();
}

} // namespace
