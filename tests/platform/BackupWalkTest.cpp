// The backup's random walk (see BackupWalk.h) with a fixed seed and short time-outs, one test per
// kind of account; backup_walk runs longer ones.
#include "BackupWalk.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using backupwalk::BackupRig;
using backupwalk::Fault;
using backupwalk::FaultKind;

namespace {

class BackupWalkTest : public ::testing::TestWithParam<int> {
  protected:
    static void SetUpTestSuite() {
        for (const char* v : {"ftp_proxy", "FTP_PROXY", "all_proxy", "ALL_PROXY"})
            qunsetenv(v);
    }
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
    std::printf("seed %llu: a fault struck in %d of %d steps (%s); %d backups and %d restores Ok, %d stopped\n",
                static_cast<unsigned long long>(o.seed), r.struck, r.steps, qPrintable(kinds.join(u", "_s)),
                r.backupsOk, r.restoresOk, r.stopped);
}

std::string accountName(const ::testing::TestParamInfo<int>& info) {
    static const char* const names[] = {"EveryRight", "NoRenameOver", "NoRename", "NoDelete"};
    return names[info.param];
}
INSTANTIATE_TEST_SUITE_P(Accounts, BackupWalkTest, ::testing::Range(0, 4), accountName);

} // namespace
