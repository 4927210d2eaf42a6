// The backup's survey against the test FTP server, one row per answer an earlier design took on
// trust: a listing that leaves files out or is refused, a seal at the highest generation, a rename
// whose reply never came, a delete refused for one file, a store kept short while
// the server tells its size. Each row plays a backup or restore with its fault, then restores
// without one; the server's disk is watched at every command (BackupRig).
#include "BackupWalk.h"

#include "platform/net/SealedCopy.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using backupwalk::BackupRig;
using backupwalk::Fault;
using backupwalk::FaultKind;
using backupwalk::fault;
using backupwalk::records;
using Ended = BackupRig::Run::Ended;

namespace {

class BackupSurveyRowsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { testsupport::LocalServer::ignoreProxies(); }
    BackupRig& on(int account) {
        rig_ = BackupRig::forRows(account);
        EXPECT_TRUE(rig_->error().isEmpty()) << rig_->error().toStdString();
        return *rig_;
    }
    // The record file's bytes under the name, whole, and its generation.
    std::pair<QByteArray, qint64> underName() const {
        qint64 generation = -1;
        const auto bytes = rig_->wholeUnderName(&generation);
        return {bytes.value_or(QByteArray()), generation};
    }
    std::string log() const { return rig_->log().join(u'\n').toStdString(); }
    // A fault-free restore from either computer gives these bytes.
    void bothRestore(const QByteArray& expected) {
        for (int computer : {0, 1}) {
            const BackupRig::Run r = rig_->restore({}, computer);
            EXPECT_EQ(r.ended, Ended::Ok) << "computer " << computer << ": " << r.outcome.error.toStdString();
            EXPECT_EQ(r.restored, expected) << "computer " << computer;
        }
    }
    std::unique_ptr<BackupRig> rig_;
};

// A listing that names nothing, or leaves the backups out (vsftpd's hide_file, a folder the user
// may not read): the backups are read all the same, 本地同步 restores the newest, and the next
// backup's generation is above it, not 1.
TEST_F(BackupSurveyRowsTest, AListingThatLeavesFilesOutHidesNoBackup) {
    for (const FaultKind kind : {FaultKind::ListEmpty, FaultKind::ListOmit, FaultKind::ListFailed, FaultKind::ListCut}) {
        SCOPED_TRACE(testsupport::LocalServer::faultKindName(kind).toStdString());
        on(0);
        const QByteArray v1 = records('a', 300), v2 = records('b', 320);
        ASSERT_EQ(rig_->backup(v1).ended, Ended::Ok);
        ASSERT_EQ(rig_->backup(v2).ended, Ended::Ok);
        const BackupRig::Run r = rig_->restore({fault("NLST", "*", 0, kind)}, 1);
        EXPECT_EQ(r.ended, Ended::Ok) << log();
        EXPECT_EQ(r.restored, v2);
        const QByteArray v3 = records('c', 340);
        EXPECT_EQ(rig_->backup(v3, {fault("NLST", "*", 0, kind)}, 1).ended, Ended::Ok) << log();
        EXPECT_EQ(underName(), std::pair(v3, qint64(3)));
        bothRestore(v3);
    }
}

// A listing refused once is asked again on a fresh connection, so the strays of an earlier version
// still go after the backup.
TEST_F(BackupSurveyRowsTest, AListingRefusedOnceStillFindsTheStrays) {
    on(0);
    const QByteArray v1 = records('a', 300);
    rig_->lay(u".old-ab12cd"_s, records('o', 200));
    EXPECT_EQ(rig_->backup(v1, {fault("NLST", "*", 1, FaultKind::Refused450)}).ended, Ended::Ok) << log();
    EXPECT_EQ(rig_->beside(), QStringList{}) << log();
    bothRestore(v1);
}

// A copy on the server at the highest generation a seal carries: the backup still goes, sealed so
// that the program reads its own seal, and takes the name; a seal beyond it is no whole copy.
TEST_F(BackupSurveyRowsTest, TheGenerationStaysWhereTheSealIsRead) {
    on(0);
    const QByteArray old = records('o', 250), fresh = records('f', 260);
    rig_->lay({}, backupwalk::sealed(old, platform::SealedCopy::kMaxGeneration));
    EXPECT_EQ(rig_->backup(fresh).ended, Ended::Ok) << log();
    EXPECT_EQ(underName(), std::pair(fresh, platform::SealedCopy::kMaxGeneration));
    bothRestore(fresh);

    on(0);
    QByteArray beyond = backupwalk::sealed(old, 7);
    beyond.replace(" 7 ", " 1000000000000000000 ");
    rig_->lay({}, beyond);
    rig_->lay(u".old"_s, backupwalk::sealed(records('b', 100), 3));
    const BackupRig::Run r = rig_->restore();
    EXPECT_EQ(r.ended, Ended::Ok);
    EXPECT_EQ(r.restored, records('b', 100)) << "a seal out of range taken for whole";
}

// The rename onto the name carried out, its reply lost: Ok only once the name is read back holding
// the new copy, and whatever the end, the newest backup said Ok is restored.
TEST_F(BackupSurveyRowsTest, ARenameWithNoReplyIsNoRenameDone) {
    for (const FaultKind kind : {FaultKind::Dropped, FaultKind::Silent, FaultKind::SilentAfter}) {
        SCOPED_TRACE(testsupport::LocalServer::faultKindName(kind).toStdString());
        on(0);
        const QByteArray v1 = records('a', 300), v2 = records('b', 300);
        ASSERT_EQ(rig_->backup(v1).ended, Ended::Ok);
        const BackupRig::Run r = rig_->backup(v2, {fault("RNTO", "*", 1, kind)});
        const QByteArray named = underName().first;
        if (r.ended == Ended::Ok) {
            EXPECT_EQ(named, v2) << "Ok said without the new copy under the name\n" << log();
        }
        bothRestore(r.ended == Ended::Ok ? v2 : named);
    }
}

// A 550 to the delete of one leftover is for that file alone: the other leftovers still go.
TEST_F(BackupSurveyRowsTest, ADeleteRefusedForOneFileLeavesTheOthersToGo) {
    on(0);
    const QByteArray v1 = records('a', 300);
    rig_->lay(u".old"_s, backupwalk::sealed(records('o', 100), 1));
    rig_->lay(u".part"_s, records('p', 90).chopped(7));
    EXPECT_EQ(rig_->backup(v1, {fault("DELE", "*.part", 0, FaultKind::Bare550)}).ended, Ended::Ok) << log();
    EXPECT_EQ(rig_->beside(), QStringList{u".part"_s}) << log();
    bothRestore(v1);
}

// A store kept short and answered 226 by a server that tells sizes: the size told is no proof of
// a whole copy unless it is the copy's; the name never takes a cut.
TEST_F(BackupSurveyRowsTest, ASizeToldOfAShortStoreIsNoWholeCopy) {
    for (int account : {0, 2}) {
        SCOPED_TRACE(backupwalk::kAccounts[account].what);
        on(account);
        const QByteArray v1 = records('a', 300), v2 = records('b', 400);
        ASSERT_EQ(rig_->backup(v1).ended, Ended::Ok);
        const BackupRig::Run r = rig_->backup(v2, {fault("STOR", "*", 1, FaultKind::Early226)});
        const auto [named, generation] = underName();
        EXPECT_TRUE(named == v1 || named == v2) << "the name holds no whole copy\n" << log();
        EXPECT_EQ(r.ended == Ended::Ok, named == v2) << log();
        bothRestore(named);
    }
}

} // namespace
