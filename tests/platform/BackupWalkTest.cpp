// The backup's random walk (see BackupWalk.h) with a fixed seed and short time-outs, one test per
// kind of account; backup_walk runs longer ones. Then the faults that cost earlier designs a whole
// backup or said a cut one whole, each as a row played out on the server: a backup or restore with
// its fault, then restores without one from either computer; at every moment on the way the newest
// whole copy on the server stays.
#include "BackupWalk.h"

#include "platform/net/SealedCopy.h"

#include <QCryptographicHash>
#include <QHash>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using backupwalk::BackupRig;
using backupwalk::Fault;
using backupwalk::FaultKind;
using backupwalk::fault;
using backupwalk::records;
using backupwalk::sealed;
using Ended = BackupRig::Run::Ended;

namespace {

class BackupWalkTest : public ::testing::TestWithParam<int> {
  protected:
    static void SetUpTestSuite() { testsupport::LocalServer::ignoreProxies(); }
};

TEST_P(BackupWalkTest, EveryStepKeepsTheNewestWholeCopyAndSaysOkOnlyWhenItHolds) {
    backupwalk::WalkOptions o;
    o.seed = 4200 + quint64(GetParam());
    o.steps = 100;
    o.account = GetParam();
    o.timeout = 1s;
    const backupwalk::WalkReport r = backupwalk::runWalk(o);
    for (const QString& f : r.failures)
        ADD_FAILURE() << f.toStdString();
    EXPECT_EQ(r.steps, o.steps);
    QStringList kinds;
    for (auto it = r.kinds.begin(); it != r.kinds.end(); ++it)
        kinds << u"%1 %2"_s.arg(it.key()).arg(it.value());
    std::printf(
        "seed %llu: a fault struck in %d of %d steps (%s); %d backups and %d restores Ok, %d stopped\n",
        static_cast<unsigned long long>(o.seed), r.struck, r.steps, qPrintable(kinds.join(u", "_s)),
        r.backupsOk, r.restoresOk, r.stopped);
}

std::string accountName(const ::testing::TestParamInfo<int>& info) {
    static const char* const names[] = {"EveryRight", "NoRenameOver", "NoRename", "NoDelete"};
    return names[info.param];
}
INSTANTIATE_TEST_SUITE_P(Accounts, BackupWalkTest, ::testing::Range(0, 4), accountName);

// The same with listing faults, a folder closed to the account and steps where both computers act
// at once.
class BackupSurveyWalkTest : public BackupWalkTest {};

TEST_P(BackupSurveyWalkTest, ListingsClosedFoldersAndTwoComputersAtOnceKeepTheNewestSaidOk) {
    backupwalk::WalkOptions o;
    o.seed = 4500 + quint64(GetParam());
    o.steps = 60;
    o.account = GetParam();
    o.timeout = 1s;
    o.surveyFaults = true;
    const backupwalk::WalkReport r = backupwalk::runWalk(o);
    for (const QString& f : r.failures)
        ADD_FAILURE() << f.toStdString();
    EXPECT_EQ(r.steps, o.steps);
    EXPECT_GT(r.held, 0);
    std::printf(
        "seed %llu: %d steps at once (%d holds struck), %d in a closed folder; %d backups and %d restores "
        "Ok\n",
        static_cast<unsigned long long>(o.seed), r.together, r.held, r.closed, r.backupsOk, r.restoresOk);
}
INSTANTIATE_TEST_SUITE_P(Accounts, BackupSurveyWalkTest, ::testing::Range(0, 4), accountName);

// Walks that once found a fault, kept as they ran:
// - seed 31, an account that may not delete: every TYPE refused for a while, and libcurl, counting
//   binary mode once asked for, stored and read back a copy in the ASCII mode the server kept, so
//   it looked whole while the disk held it with LF line ends;
// - seed 36, an account that may not rename: a "550" to the delete of ".part" was taken for no
//   right to delete, and a second copy of the new backup stayed beside the name.
TEST(BackupWalkSeeds, WalksThatOnceFoundAFault) {
    struct Row {
        quint64 seed;
        int steps, account;
    };
    for (const Row row : {Row{31, 47, 3}, Row{36, 150, 2}}) {
        backupwalk::WalkOptions o;
        o.seed = row.seed;
        o.steps = row.steps;
        o.account = row.account;
        o.timeout = 2s; // a machine busy with other tests answers late
        const backupwalk::WalkReport r = backupwalk::runWalk(o);
        for (const QString& f : r.failures)
            ADD_FAILURE() << f.toStdString();
    }
}

// ---- The rows -------------------------------------------------------------------------------

class BackupFaultRowsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { testsupport::LocalServer::ignoreProxies(); }
    // A server for the account: every right; no rename over a file; no rename; no delete (nor
    // rename over a file).
    BackupRig& on(int account) {
        rig_ = BackupRig::forRows(account);
        EXPECT_TRUE(rig_->error().isEmpty()) << rig_->error().toStdString();
        return *rig_;
    }
    // This computer's own temporary name, beside the name.
    QString own() const { return u"."_s + QString::fromLatin1(rig_->computerId(0)) + u".part"_s; }
    // A version the row may back up or lay on the server, by its name in the messages.
    void known(const char* name, const QByteArray& payload) { versions_.insert(hash(payload), name); }
    std::string nameOf(const QByteArray& payload) const {
        return versions_.value(hash(payload), "bytes of no version (" + std::to_string(payload.size()) + ")");
    }
    static QByteArray hash(const QByteArray& b) {
        return QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex();
    }

    BackupRig::Run backup(const char* name, const QByteArray& payload, const QList<Fault>& faults = {}) {
        known(name, payload);
        const BackupRig::Run r = rig_->backup(payload, faults);
        watch("the backup of " + std::string(name));
        return r;
    }
    BackupRig::Run restore(const QList<Fault>& faults = {}, int computer = 0) {
        const BackupRig::Run r = rig_->restore(faults, computer);
        watch("a restore");
        return r;
    }
    // What the server held since the last look: the newest whole copy never went.
    void watch(const std::string& during) {
        for (const auto& m : rig_->moments()) {
            qint64 here = -1;
            for (const auto& [suffix, file] : m.files)
                if (file.kind == testsupport::LocalServer::FtpMoment::File::Kind::Whole &&
                    !suffix.startsWith(u'?'))
                    here = std::max(here, file.generation);
            EXPECT_GE(here, newest_) << "during " << during << ", at " << m.at.toStdString()
                                     << ": the newest whole copy went\n"
                                     << rig_->log().join(u'\n').toStdString();
            newest_ = std::max(newest_, here);
        }
    }
    // Fault-free restores from either computer give the version named, byte for byte.
    void bothRestore(const char* expected) {
        for (const int c : {0, 1}) {
            const char* computer = c == 0 ? "this computer" : "another computer";
            const BackupRig::Run r = restore({}, c);
            EXPECT_EQ(r.ended, Ended::Ok) << computer << ": " << r.outcome.error.toStdString() << "\n"
                                          << rig_->log().join(u'\n').toStdString();
            if (r.ended == Ended::Ok) {
                EXPECT_EQ(nameOf(r.restored), expected) << computer;
            }
        }
    }
    // The record file's bytes of the whole copy under the name, by its version's name.
    std::string underName() const {
        const std::optional<QByteArray> b = rig_->wholeUnderName();
        return b ? nameOf(*b) : "no whole copy";
    }

    std::unique_ptr<BackupRig> rig_;
    QHash<QByteArray, std::string> versions_;
    qint64 newest_ = -1;
};

// On an account that may not rename, a backup killed while it stored onto the name leaves the name
// cut and its copy whole in ".part". The next backup, from another computer, with every store onto
// ".part" cut (and every SIZE of it refused, or not), stores elsewhere: a whole copy stays, and the
// restores give one.
TEST_F(BackupFaultRowsTest, ABackupNeverStoresOverTheOnlyWholeCopyBesideACutName) {
    for (const bool sizeRefused : {false, true}) {
        SCOPED_TRACE(sizeRefused ? "SIZE of .part refused" : "SIZE told");
        on(2);
        newest_ = -1;
        const QByteArray v1 = records('a', 300), v2 = records('b', 400), v3 = records('c', 500);
        ASSERT_EQ(backup("v1", v1).ended, Ended::Ok);
        EXPECT_EQ(backup("v2", v2, {fault("STOR", "*.qbx", 1, FaultKind::CutStopped)}).ended, Ended::Stopped);
        ASSERT_EQ(underName(), "no whole copy") << "the row needs the name cut";
        QList<Fault> faults{fault("STOR", "*.part", 0, FaultKind::Cut)};
        if (sizeRefused)
            faults.append(fault("SIZE", "*.part", 0, FaultKind::Size550));
        backup("v3", v3, faults);
        bothRestore(rig_->wholeUnderName() ? "v3" : "v2");
    }
}

// A record file grows by appending, so an earlier backup is a prefix of the next. A backup cut on
// its way to ".part", the network gone after it (nothing cleaned up), leaves the name's backup to
// restore; so does a placing refused on an account that may not delete, which leaves two whole
// backups, the newer one restored.
TEST_F(BackupFaultRowsTest, AGrowingRecordFileCutOnTheWayLeavesTheLastBackupToRestore) {
    const QByteArray v1 = records('a', 60), v2 = v1 + records('b', 300).mid(5);
    {
        SCOPED_TRACE("cut, the network down after it");
        on(0);
        ASSERT_EQ(backup("v1", v1).ended, Ended::Ok);
        EXPECT_EQ(backup("v2", v2, {fault("STOR", "*.part", 1, FaultKind::CutDown)}).ended, Ended::Failed);
        bothRestore("v1");
    }
    {
        SCOPED_TRACE("every rename refused on an account that may not delete");
        on(3);
        newest_ = -1;
        ASSERT_EQ(backup("v1", v1).ended, Ended::Ok);
        const BackupRig::Run r = backup("v2", v2, {fault("RNTO", "*", 0, FaultKind::Bare550)});
        EXPECT_EQ(r.ended == Ended::Ok, underName() == "v2");
        bothRestore("v2");
    }
}

// Where the server refuses a rename over a file, a refused delete of the aside copy leaves an older
// backup in ".part"; a later backup killed between its two renames (the name moved aside, to ".old"
// or ".part") leaves its copy whole under its own temporary name: every computer restores that one,
// not the older aside.
TEST_F(BackupFaultRowsTest, ABackupKilledBetweenItsRenamesIsRestoredNotTheOlderAside) {
    on(1);
    const QByteArray v1 = records('a', 300), v2 = records('b', 350), v3 = records('c', 250);
    ASSERT_EQ(backup("v1", v1).ended, Ended::Ok);
    EXPECT_EQ(backup("v2", v2, {fault("DELE", "*.qbx.part", 0, FaultKind::Refused450)}).ended, Ended::Ok);
    EXPECT_EQ(underName(), "v2");
    EXPECT_EQ(backup("v3", v3,
                     {fault("RNTO", "*.qbx.old", 1, FaultKind::Stopped),
                      fault("RNTO", "*.qbx.part", 1, FaultKind::Stopped)})
                  .ended,
              Ended::Stopped);
    ASSERT_FALSE(rig_->onDisk()) << "the row needs the name moved aside";
    bothRestore("v3");
}

// A download whose data connection ends early while the server replies "226", from a server that
// answers every SIZE with 550: judged by its seal, it is never taken whole. Once, it is read again;
// every time, the restore fails and puts nothing in place.
TEST_F(BackupFaultRowsTest, ADownloadEndedEarlyWithA226IsNeverTakenWhole) {
    on(0);
    const QByteArray v1 = records('a', 400);
    ASSERT_EQ(backup("v1", v1).ended, Ended::Ok);
    for (const int occurrence : {1, 0}) {
        SCOPED_TRACE(occurrence == 1 ? "once" : "every time");
        const BackupRig::Run r = restore({fault("RETR", "*.qbx", occurrence, FaultKind::Early226),
                                          fault("SIZE", "*", 0, FaultKind::Size550)});
        if (occurrence == 1) {
            EXPECT_EQ(r.ended, Ended::Ok) << r.outcome.error.toStdString();
            EXPECT_EQ(nameOf(r.restored), "v1");
        } else {
            EXPECT_EQ(r.ended, Ended::Failed) << nameOf(r.restored);
        }
    }
    bothRestore("v1");
}

// A cut name beside its whole copy in ".part" that cannot be read (every read refused, cut, or
// ended early): the restore fails, and never takes the cut name. The same for a file of an earlier
// version cut at a line end beside its whole one.
TEST_F(BackupFaultRowsTest, ACopyBesideACutNameThatCannotBeReadFailsTheRestore) {
    const QByteArray v = records('a', 400);
    const QByteArray copy = sealed(v, 3);
    const QByteArray before = v.left(v.indexOf("d200="));
    const struct {
        const char* what;
        QByteArray name, part;
    } layouts[] = {{"sealed", copy.left(2000), copy}, {"of before", before, v}};
    for (const auto& layout : layouts) {
        for (const FaultKind kind :
             {FaultKind::Refused450, FaultKind::Cut, FaultKind::Early226, FaultKind::Bare550}) {
            SCOPED_TRACE(std::string(layout.what) + ", every read of .part " +
                         testsupport::LocalServer::faultKindName(kind).toStdString());
            on(0);
            newest_ = -1;
            known("the whole copy", v);
            rig_->lay({}, layout.name);
            rig_->lay(u".part"_s, layout.part);
            const BackupRig::Run r = restore({fault("RETR", "*.part", 0, kind)});
            EXPECT_NE(r.ended, Ended::Ok) << "restored " << nameOf(r.restored);
            EXPECT_EQ(rig_->onDisk(u".part"_s), layout.part);
        }
    }
    // A file of before under the name, whole, beside a ".part" of before that is a cut of it: where
    // the server tells the size of ".part", the name is restored; where it tells none, ".part" may
    // have been read short, and the restore fails.
    for (const bool sizeTold : {true, false}) {
        SCOPED_TRACE(sizeTold ? "a cut .part of before, its size told" : "a cut .part of before, no size");
        on(0);
        rig_->lay({}, v);
        rig_->lay(u".part"_s, v.left(700));
        const BackupRig::Run r =
            restore(sizeTold ? QList<Fault>{} : QList<Fault>{fault("SIZE", "*", 0, FaultKind::Size502)});
        EXPECT_EQ(r.ended, sizeTold ? Ended::Ok : Ended::Failed);
        EXPECT_EQ(r.restored, sizeTold ? v : QByteArray());
    }
}

// A store onto the computer's own temporary name carried out whole whose reply was lost, after which
// the server will not send it back: the backup fails, and the copy the server holds whole stays
// for the next restore.
TEST_F(BackupFaultRowsTest, ALostReplyNeverDeletesAWholeCopyUnseen) {
    for (const bool sizeTold : {true, false}) {
        SCOPED_TRACE(sizeTold ? "SIZE told" : "SIZE refused");
        on(0);
        newest_ = -1;
        const QByteArray v1 = records('a', 300), v2 = records('b', 330);
        ASSERT_EQ(backup("v1", v1).ended, Ended::Ok);
        // Every read of the temporary name after the survey's two (no file, twice) refused.
        QList<Fault> faults{fault("STOR", "*.part", 1, FaultKind::Dropped)};
        for (int n = 3; n <= 40; ++n)
            faults.append({u"RETR"_s, u"*"_s + own(), n, FaultKind::Refused450});
        if (!sizeTold)
            faults.append(fault("SIZE", "*", 0, FaultKind::Size502));
        EXPECT_EQ(backup("v2", v2, faults).ended, Ended::Failed);
        const std::optional<QByteArray> part = rig_->onDisk(own());
        ASSERT_TRUE(part) << "the whole copy under the temporary name was deleted";
        const platform::SealedCopy::Opened o = platform::SealedCopy::open(*part);
        EXPECT_EQ(o.kind, platform::SealedCopy::Kind::Whole);
        bothRestore("v2");
    }
}

// A store onto ".part" answered "226" that kept only part of the copy, on a server that tells no
// size: read back, it is no whole copy, so the name's backup is never replaced by it.
TEST_F(BackupFaultRowsTest, AStoreAnswered226ShortIsNeverTakenWhole) {
    for (const int account : {0, 2}) {
        SCOPED_TRACE(backupwalk::kAccounts[account].what);
        on(account);
        newest_ = -1;
        const QByteArray v1 = records('a', 300), v2 = records('b', 330);
        ASSERT_EQ(backup("v1", v1).ended, Ended::Ok);
        const BackupRig::Run r =
            backup("v2", v2,
                   {fault("STOR", "*", 1, FaultKind::Early226), fault("SIZE", "*", 0, FaultKind::Size502)});
        EXPECT_EQ(r.ended == Ended::Ok, underName() == "v2");
        bothRestore(underName() == "v2" ? "v2" : "v1");
    }
}

// A listing refused with 450 (which libcurl ends as an empty one) shows no empty folder: the backup
// still sees the copies there, its copy is newer than theirs, and it is the one restored.
TEST_F(BackupFaultRowsTest, ARefusedListingIsNoEmptyFolder) {
    on(3);
    const QByteArray v1 = records('a', 300), v2 = records('b', 330);
    known("v1", v1);
    rig_->lay({}, sealed(v1, 5));
    EXPECT_EQ(backup("v2", v2, {fault("NLST", "*", 1, FaultKind::Refused450)}).ended, Ended::Ok);
    qint64 generation = -1;
    EXPECT_EQ(rig_->wholeUnderName(&generation), v2);
    EXPECT_EQ(generation, 6);
    bothRestore("v2");
}

} // namespace
