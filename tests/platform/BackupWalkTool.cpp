// The backup's random walk at length:
//   backup_walk <seed> <steps> [account 0-3, or all] [-v] [--survey]
// prints every failure with its seed and step (and with -v every step), then what struck; exits 0
// when no check failed, 1 when one did, 3 on wrong arguments. --survey adds listing faults, a
// folder closed to the account and steps where both computers act at once.
#include "BackupWalk.h"

#include <QCoreApplication>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testsupport::LocalServer::ignoreProxies();
    QStringList args = app.arguments().mid(1);
    const bool verbose = args.removeAll(u"-v"_s) > 0;
    const bool survey = args.removeAll(u"--survey"_s) > 0;
    bool seedOk = false, stepsOk = false;
    const quint64 seed = args.value(0).toULongLong(&seedOk);
    const int steps = args.value(1).toInt(&stepsOk);
    if (!seedOk || !stepsOk || steps < 1 || args.size() > 3)
        return 3;
    QList<int> accounts{0, 1, 2, 3};
    if (args.size() == 3 && args[2] != u"all"_s) {
        const int a = args[2].toInt(&seedOk);
        if (!seedOk || a < 0 || a > 3)
            return 3;
        accounts = {a};
    }
    bool failed = false;
    for (int a : accounts) {
        backupwalk::WalkOptions o;
        o.seed = seed;
        o.steps = steps;
        o.account = a;
        o.verbose = verbose;
        o.surveyFaults = survey;
        const backupwalk::WalkReport r = backupwalk::runWalk(o);
        for (const QString& f : r.failures)
            std::printf("FAILED %s\n", qPrintable(f));
        QStringList kinds;
        for (auto it = r.kinds.begin(); it != r.kinds.end(); ++it)
            kinds << u"%1 %2"_s.arg(it.key()).arg(it.value());
        std::printf("%s: seed %llu, %d steps, a fault struck in %d (%s); %d backups and %d restores Ok, %d "
                    "stopped; %d at once (%d holds), %d in a closed folder; %lld failures\n",
                    backupwalk::kAccounts[a].what, static_cast<unsigned long long>(seed), r.steps, r.struck,
                    qPrintable(kinds.join(u", "_s)), r.backupsOk, r.restoresOk, r.stopped, r.together, r.held,
                    r.closed, static_cast<long long>(r.failures.size()));
        failed = failed || !r.failures.isEmpty();
    }
    return failed ? 1 : 0;
}
