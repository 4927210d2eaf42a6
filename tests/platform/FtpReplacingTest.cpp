// The cloud backup's upload and download of one name (PutDataReplacing, GetReplaced) against a real
// FTP server on 127.0.0.1: every kind of account ends with the new sealed copy under the name and
// little beside it, and the download takes the newest whole copy wherever it lies, never a cut one.
// What faults at any step do is the random walk's (BackupWalkTest) and the plan's table's.
#include "platform/net/SealedCopy.h"
#include "platform/net/Transfer.h"
#include "platform/system/ProgramEnd.h"

#include "BackupWalk.h"
#include "support/LocalServers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using platform::FtpOutcome;
using platform::SealedCopy;
using platform::Transfer;
using platform::TransferFailure;
using platform::TransferResult;
using testsupport::LocalServer;
using backupwalk::records;
using backupwalk::sealed;

namespace {

const QString kPassword = u"pa:ss@w/rd#1"_s;
const QString kName = u"Data/ID/张 三#1-岚舟记工表.qbx"_s;
const QString kFileName = kName.section(u'/', -1);
// This computer's id, and its own temporary name beside the name.
const QByteArray kId = "0123456789abcdef";
const QString kOwn = u"."_s + QString::fromLatin1(kId) + u".part"_s;


struct Account {
    const char* what;
    QString perm;
    bool noRenameOver;
    bool mayDelete;
    bool mayList; // else the strays of before are never seen
};
const Account kAccounts[] = {
    {"every right", u"elradfmwMT"_s, false, true, true},
    {"no rename over a file", u"elradfmwMT"_s, true, true, true},
    {"no rename", u"elradmwMT"_s, false, true, true},
    {"no delete, no rename over a file", u"elrafmwMT"_s, true, false, true},
    {"no list, no rename", u"eradmwMT"_s, false, true, false},
};

class FtpReplacingTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        testsupport::LocalServer::ignoreProxies();
    }
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        ASSERT_TRUE(local_.isValid());
    }

    // A server with one user of the account's rights, over an empty backup folder.
    void start(const Account& a, LocalServer::FtpOptions options = {}) {
        server_.reset();
        QDir(root_.path() + u"/Tolvik/Data/ID"_s).removeRecursively();
        ASSERT_TRUE(QDir(root_.path()).mkpath(u"Tolvik/Data/ID"_s));
        options.users.append({u"tolvik"_s, kPassword, false, a.perm});
        options.noRenameOver = a.noRenameOver;
        QString error;
        server_ = LocalServer::startFtp(root_.path(), options, &error);
        ASSERT_TRUE(server_) << error.toStdString();
    }
    platform::FtpServer server() const {
        platform::FtpServer s;
        s.host = u"127.0.0.1"_s;
        s.port = server_->port();
        s.user = u"tolvik"_s;
        s.password = kPassword;
        s.baseFolder = u"/Tolvik/"_s;
        return s;
    }
    QString remote(const QString& suffix = {}) const { return root_.path() + u"/Tolvik/"_s + kName + suffix; }
    static void write(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    // Lays the copies given on the server: under the name, in ".part", in ".old".
    void lay(const std::optional<QByteArray>& name, const std::optional<QByteArray>& part,
             const std::optional<QByteArray>& aside) const {
        if (name)
            write(remote(), *name);
        if (part)
            write(remote(u".part"_s), *part);
        if (aside)
            write(remote(u".old"_s), *aside);
    }
    static std::optional<QByteArray> read(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return std::nullopt;
        return f.readAll();
    }
    // The files beside the name.
    QStringList beside() const {
        QStringList names = QDir(root_.path() + u"/Tolvik/Data/ID"_s).entryList(QDir::Files);
        names.removeOne(kFileName);
        return names;
    }

    FtpOutcome backup(const QByteArray& bytes) {
        Transfer inet;
        inet.setRequestTimeout(3s);
        inet.setComputerId(kId);
        EXPECT_TRUE(inet.PutDataReplacing(server(), bytes, kName));
        return platform::WaitForTransfer(inet);
    }
    // The restore's outcome and what it wrote.
    std::pair<FtpOutcome, std::optional<QByteArray>> restore() {
        const QString target = local_.path() + u"/XData.qbx"_s;
        QFile::remove(target);
        Transfer inet;
        inet.setRequestTimeout(3s);
        inet.setComputerId(kId);
        EXPECT_TRUE(inet.GetReplaced(server(), kName, target, 64 * 1024 * 1024));
        const FtpOutcome r = platform::WaitForTransfer(inet);
        return {r, read(target)};
    }

    QTemporaryDir root_, local_;
    std::unique_ptr<LocalServer> server_;
};

// Whatever the account may not do, and whatever lies on the server before (nothing, a file of an
// earlier version, a sealed copy, the leftovers of a backup that broke off), the backup ends Ok with
// the new copy sealed under the name, one generation above the highest there, and the restore gives
// it back byte for byte. Where the account may delete, nothing stays beside the name.
TEST_F(FtpReplacingTest, EveryKindOfAccountEndsWithTheNewCopyUnderTheName) {
    const QByteArray fresh = records('f', 3000);
    struct Before {
        const char* what;
        std::optional<QByteArray> name, part, aside, stray;
        qint64 generation; // the new copy's
    };
    const QByteArray old = records('o', 2000);
    const Before befores[] = {
        {"nothing", {}, {}, {}, {}, 1},
        {"a file of before", old, {}, {}, {}, 1},
        {"a sealed copy", sealed(old, 4), {}, {}, {}, 5},
        {"a cut name, its whole copy beside it", sealed(old, 4).left(900), sealed(old, 4), {}, {}, 5},
        {"an older copy aside and a stray of before", sealed(old, 4), {}, sealed(old, 3), old, 5},
        {"a newer cut copy beside the name", sealed(old, 4), sealed(fresh, 7).left(5000), {}, {}, 8},
    };
    for (const Account& a : kAccounts) {
        for (const Before& b : befores) {
            SCOPED_TRACE(std::string(a.what) + ", " + b.what);
            start(a);
            lay(b.name, b.part, b.aside);
            if (b.stray)
                write(remote(u".old-ab12cd"_s), *b.stray);
            const FtpOutcome r = backup(fresh);
            EXPECT_EQ(r.result, TransferResult::Ok) << r.error.toStdString();
            const SealedCopy::Opened atName = SealedCopy::open(read(remote()).value_or(QByteArray()));
            ASSERT_EQ(atName.kind, SealedCopy::Kind::Whole);
            EXPECT_EQ(read(remote())->mid(atName.payloadAt), fresh);
            EXPECT_EQ(atName.generation, b.generation);
            if (a.mayDelete && !a.mayList && b.stray)
                EXPECT_EQ(beside(), QStringList{kFileName + u".old-ab12cd"_s});
            else if (a.mayDelete)
                EXPECT_EQ(beside(), QStringList{});
            else
                EXPECT_LE(beside().size(), 3) << beside().join(u' ').toStdString();
            const auto [got, bytes] = restore();
            EXPECT_EQ(got.result, TransferResult::Ok) << got.error.toStdString();
            EXPECT_EQ(bytes, fresh);
        }
    }
}

// On an account that may not delete, backup after backup keeps what lies beside the name bounded,
// and each restore gives the last one.
TEST_F(FtpReplacingTest, AnAccountThatMayNotDeleteKeepsLittleBesideTheName) {
    start(kAccounts[3]);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const QByteArray bytes = records(char('a' + i), 100 + i * 50);
        EXPECT_EQ(backup(bytes).result, TransferResult::Ok);
        // ".part" and ".old" as an earlier version left them, and this computer's own name.
        EXPECT_LE(beside().size(), 3) << beside().join(u' ').toStdString();
        EXPECT_EQ(restore().second, bytes);
    }
}

// The restore takes the newest whole copy wherever it lies, judged by its seal; a copy that is not
// whole is never taken, nor a file of before beside the name; with no file at all it is NotFound.
TEST_F(FtpReplacingTest, TheRestoreTakesTheNewestWholeCopyWhereverItLies) {
    const QByteArray one = records('1', 500), two = records('2', 800), three = records('3', 300);
    struct Row {
        const char* what;
        std::optional<QByteArray> name, part, aside;
        std::optional<QByteArray> restored; // nullopt: no record file comes of it
        TransferResult result;
        TransferFailure failure;
    };
    const auto ok = TransferResult::Ok, failed = TransferResult::Failed;
    const auto none = TransferFailure::None, notWhole = TransferFailure::NotWhole;
    const Row rows[] = {
        {"the name alone", sealed(one, 1), {}, {}, one, ok, none},
        {"a newer copy beside the name", sealed(one, 1), sealed(two, 2), {}, two, ok, none},
        {"an older copy beside the name", sealed(two, 2), sealed(one, 1), sealed(three, 1), two, ok, none},
        {"a cut name, its whole copy beside it", sealed(two, 2).left(700), sealed(two, 2), {}, two, ok, none},
        {"a newer cut copy beside a whole one", sealed(one, 1), sealed(two, 2).left(2000), {}, one, ok, none},
        {"the name gone, the copy aside", {}, {}, sealed(one, 1), one, ok, none},
        {"a file of before under the name", one, {}, {}, one, ok, none},
        {"a file of before cut beside its whole one", one.left(200), one, {}, {}, failed, notWhole},
        {"a file of before without its line end", one.chopped(2), {}, {}, {}, failed, notWhole},
        {"a sealed copy one byte short", sealed(one, 1).chopped(1), {}, {}, {}, failed, notWhole},
        {"a sealed copy with a byte changed",
         sealed(one, 1).replace(QByteArray("d9=1"), QByteArray("d9=2")),
         {},
         {},
         {},
         failed,
         notWhole},
        {"nothing at all", {}, {}, {}, {}, TransferResult::NotFound, none},
    };
    for (const Account& a : {kAccounts[0], kAccounts[4]}) {
        start(a);
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(a.what) + ", " + row.what);
            for (const QString& suffix : {QString(), u".part"_s, u".old"_s})
                QFile::remove(remote(suffix));
            lay(row.name, row.part, row.aside);
            const auto [r, bytes] = restore();
            EXPECT_EQ(r.result, row.result) << r.error.toStdString();
            EXPECT_EQ(r.failure, row.failure) << r.error.toStdString();
            EXPECT_EQ(bytes, row.restored);
        }
    }
}

// A cancel once the new copy lies whole on the server returns at once; the job, let go, still ends
// with the new copy under the name, and the program's end waits for it.
TEST_F(FtpReplacingTest, ACancelOnceTheNewCopyIsUpStillEndsWhole) {
    LocalServer::FtpOptions options;
    options.slowAfterChangeMs = 500;
    start(kAccounts[1], options);
    const QByteArray old = records('o', 100), fresh = records('f', 400);
    write(remote(), sealed(old, 2));
    Transfer inet;
    inet.setRequestTimeout(3s);
    QElapsedTimer cancelling;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!QFile::exists(remote())) { // what the name held went aside
            watch.stop();
            cancelling.start();
            inet.Cancel();
            EXPECT_LE(cancelling.elapsed(), 1000) << "Cancel waited for the replacement";
        }
    });
    watch.start(2);
    ASSERT_TRUE(inet.PutDataReplacing(server(), fresh, kName));
    EXPECT_EQ(platform::WaitForTransfer(inet).failure, TransferFailure::Cancelled);
    ASSERT_TRUE(cancelling.isValid()) << "the name was never emptied";
    platform::finishBeforeExit();
    const QByteArray atName = read(remote()).value_or(QByteArray());
    const SealedCopy::Opened o = SealedCopy::open(atName);
    ASSERT_EQ(o.kind, SealedCopy::Kind::Whole);
    EXPECT_EQ(atName.mid(o.payloadAt), fresh);
    EXPECT_EQ(beside(), QStringList{});
}

// A backup that gives up leaves another computer's copy where its own store was tried: what lies
// there is judged by its seal, not by a size that differs from its own. Here the job's store onto
// its own temporary name gets no answer, another whole copy arrives there meanwhile (another start of
// the program on this computer), and the job is cancelled.
TEST_F(FtpReplacingTest, ABackupThatGivesUpLeavesAnotherComputersCopy) {
    LocalServer::FtpOptions options;
    options.faultFile = local_.path() + u"/faults"_s;
    start(kAccounts[0], options);
    ASSERT_TRUE(LocalServer::setFtpFaults(
        options.faultFile, {{u"STOR"_s, u"*.part"_s, 1, LocalServer::FtpFaultKind::Silent}}));
    const QByteArray fresh = records('f', 400), theirs = sealed(records('t', 300), 5);
    // Made once: a seal carries the time it was made.
    const QByteArray before = sealed(records('o', 100), 2);
    write(remote(), before);
    Transfer inet;
    inet.setRequestTimeout(3s);
    inet.setComputerId(kId);
    qint64 firedAt = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!LocalServer::readFired(options.faultFile, &firedAt).isEmpty()) {
            watch.stop();
            write(remote(kOwn), theirs);
            inet.Cancel();
        }
    });
    watch.start(2);
    ASSERT_TRUE(inet.PutDataReplacing(server(), fresh, kName));
    EXPECT_EQ(platform::WaitForTransfer(inet).failure, TransferFailure::Cancelled);
    platform::finishBeforeExit();
    EXPECT_FALSE(watch.isActive()) << "the store never came";
    EXPECT_EQ(read(remote(kOwn)), theirs);
    EXPECT_EQ(read(remote()), before);
}

} // namespace
