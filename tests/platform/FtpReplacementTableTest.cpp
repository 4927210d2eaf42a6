// Every step of a replacing upload, of the one after a replacement cut off, and of the download of
// such a name, against every fault the test server injects, for every kind of account. The steps are
// read from the server's own log of a clean run; the fault is then injected at each in turn. After
// each run, whatever it ended with:
// - the name holds the new backup whole, or a whole backup lies under it or beside it;
// - Ok only where the name holds the new backup whole;
// - the next download on this computer and on one without its record reads a whole backup or fails,
//   and never says there is none while a whole one lies by the name;
// - the next replacing upload ends whole and leaves no record.
// A row whose fault is "stopped" runs the step in a program of its own, killed right after it.
#include "platform/net/Transfer.h"

#include "support/LocalServers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <optional>
#include <ostream>
#include <thread>
#include <tuple>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using platform::FtpOutcome;
using platform::FtpServer;
using platform::Transfer;
using platform::TransferResult;
using testsupport::LocalServer;
using Kind = LocalServer::FtpFaultKind;

namespace {

const QString kPassword = u"pa:ss@w/rd#1"_s;
const QString kFolder = u"Data/ID"_s;
const QString kFileName = u"张三-岚舟记工表.qbx"_s;
const QString kName = kFolder + u'/' + kFileName;
constexpr auto kTimeout = 2s;

// Backups of distinct content, none a prefix of another.
QByteArray backup(char tag, int lines) {
    QByteArray out;
    for (int i = 0; i < lines; ++i)
        out += tag + QByteArray::number(i).rightJustified(6, '0') + " worker's month\r\n";
    return out;
}
const QByteArray kOld = backup('o', 1200);   // on the server before the row
const QByteArray kFresh = backup('f', 1600); // the row's upload from a whole backup
const QByteArray kNewer = backup('n', 1400); // the row's upload over an earlier record
const QByteArray kNext = backup('x', 1000);  // the upload after the row
const QByteArray kOther = backup('a', 900);  // another computer's upload after the row
const QList<QByteArray> kWhole{kOld, kFresh, kNewer, kNext, kOther};

struct Account {
    const char* what;
    QString user;
    QString perm;
    bool noRenameOver;
};
void PrintTo(const Account& a, std::ostream* out) {
    *out << a.what;
}
const Account kAccounts[] = {
    {"every right", u"tolvik"_s, u"elradfmwMT"_s, false},
    {"no rename over a file", u"tolvik"_s, u"elradfmwMT"_s, true},
    {"no rename", u"norename"_s, u"elradmwMT"_s, false},
    {"no delete", u"nodelete"_s, u"elrafmwMT"_s, true},
};

// A command of a clean run: the n-th one of its kind on names of its pattern.
struct Step {
    QString command;
    QString pattern;
    int occurrence = 1;
    QString argument;
};

std::string describe(const Step& s) {
    if (s.occurrence == 0)
        return s.command.toStdString() + " of " + s.argument.toStdString();
    return u"%1 %2 (#%3)"_s.arg(s.command, s.argument.section(u'/', -1)).arg(s.occurrence).toStdString();
}

QString patternOf(const QString& argument) {
    const QString name = argument.section(u'/', -1);
    return name.startsWith(kFileName + u".old-"_s) ? kFileName + u".old-*"_s : name;
}

QList<Kind> faultsAt(const Step& s) {
    QList<Kind> kinds{Kind::Refused450, Kind::Bare550,     Kind::MultiLine550, Kind::Dropped,
                      Kind::Silent,     Kind::SilentAfter, Kind::Stopped};
    if (s.command == u"STOR"_s)
        kinds += {Kind::Cut, Kind::CutStopped};
    if (s.command == u"SIZE"_s)
        kinds += {Kind::Size550, Kind::Size502};
    return kinds;
}

// The files of the backup's folder by name, and the record file (nullopt: none).
using Files = QMap<QString, QByteArray>;
struct State {
    std::string what;
    Files files;
    std::optional<QByteArray> record;
};

enum class Op { Put, Get };

// What a file holds, in words.
std::string whatItHolds(const QByteArray& bytes) {
    const std::pair<const char*, QByteArray> named[] = {
        {"old", kOld}, {"fresh", kFresh}, {"newer", kNewer}, {"next", kNext}, {"another computer's", kOther}};
    for (const auto& [name, whole] : named) {
        if (bytes == whole)
            return std::string(name) + " whole";
        if (!bytes.isEmpty() && whole.startsWith(bytes))
            return std::to_string(bytes.size()) + " bytes of " + name;
    }
    return std::to_string(bytes.size()) + " other bytes";
}

std::string describe(const Files& files, const std::optional<QByteArray>& record) {
    std::string out;
    for (auto it = files.begin(); it != files.end(); ++it)
        out += "\n    " + it.key().toStdString() + ": " + whatItHolds(it.value());
    if (files.isEmpty())
        out += "\n    (no file)";
    out += "\n    record: " + (record ? record->trimmed().toStdString() : std::string("none"));
    return out;
}

bool recordEmpty(const std::optional<QByteArray>& record) {
    return !record || record->trimmed().isEmpty();
}

// A whole backup lies under the name or beside it, as someone without a record looks for it
// (the name, ".part", ".old"), or as the record may name it (any copy beside it).
bool wholeCopyBy(const Files& files, bool withRecord) {
    for (auto it = files.begin(); it != files.end(); ++it) {
        const QString rest = it.key().mid(kFileName.size());
        const bool findable = rest.isEmpty() || rest == u".part"_s || rest == u".old"_s ||
                              (withRecord && rest.startsWith(u".old-"_s));
        if (findable && kWhole.contains(it.value()))
            return true;
    }
    return false;
}

// Rows that cannot hold by the contract itself: the reason, printed with the row, instead of the checks.
QString byNature(const Account&, Op, const Step&, Kind) {
    return {};
}

class FtpReplacementTableTest : public ::testing::TestWithParam<std::tuple<Account, int>> {
  protected:
    static void SetUpTestSuite() {
        for (const char* v : {"ftp_proxy", "FTP_PROXY", "all_proxy", "ALL_PROXY"})
            qunsetenv(v);
    }

    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        ASSERT_TRUE(local_.isValid());
        ASSERT_TRUE(QDir(root_.path()).mkpath(u"Tolvik/"_s + kFolder));
        LocalServer::FtpOptions options;
        options.users.append({account().user, kPassword, false, account().perm});
        options.noRenameOver = account().noRenameOver;
        options.faultFile = local(u"faults"_s);
        options.commandLog = local(u"commands.log"_s);
        ASSERT_TRUE(LocalServer::setFtpFaults(options.faultFile, {}));
        QString error;
        server_ = LocalServer::startFtp(root_.path(), options, &error);
        ASSERT_TRUE(server_) << error.toStdString();
    }

    const Account& account() const { return std::get<0>(GetParam()); }

    // The state the rows start from: the whole backup, or the n-th distinct state with a record
    // that an upload over it leaves when the program is killed after one of its steps. None (why
    // in skipped_) where there is no such state.
    std::optional<State> start() {
        const int n = std::get<1>(GetParam());
        if (n < 0)
            return wholeBackup();
        const QList<State> states = earlierRecords();
        if (n < states.size())
            return states[n];
        skipped_ = "an upload on this account leaves " + std::to_string(states.size()) +
                   " states with a record when the program is killed after one of its steps";
        return std::nullopt;
    }
    std::string skipped_;
    QString local(const QString& name) const { return local_.path() + u'/' + name; }
    QString folder() const { return root_.path() + u"/Tolvik/"_s + kFolder; }
    QString record() const { return local(u"this.state"_s); }

    FtpServer server() const {
        FtpServer s;
        s.host = u"127.0.0.1"_s;
        s.port = server_->port();
        s.user = account().user;
        s.password = kPassword;
        s.baseFolder = u"/Tolvik/"_s;
        return s;
    }

    static QByteArray read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void write(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    State snapshot(const std::string& what) const {
        State s{what, {}, std::nullopt};
        for (const QString& name : QDir(folder()).entryList(QDir::Files | QDir::Hidden))
            s.files.insert(name, read(folder() + u'/' + name));
        if (QFile::exists(record()))
            s.record = read(record());
        return s;
    }
    // The server's folder and this computer's record as the state has them; no other computer's.
    void restore(const State& s) {
        for (const QString& name : QDir(folder()).entryList(QDir::Files | QDir::Hidden))
            ASSERT_TRUE(QFile::remove(folder() + u'/' + name));
        for (auto it = s.files.begin(); it != s.files.end(); ++it)
            write(folder() + u'/' + it.key(), it.value());
        QFile::remove(record());
        QFile::remove(otherRecord());
        if (s.record)
            write(record(), *s.record);
    }
    QString otherRecord() const { return local(u"other.state"_s); }

    void faultsOff() { ASSERT_TRUE(LocalServer::setFtpFaults(local(u"faults"_s), {})); }
    void inject(const Step& step, Kind kind) {
        ASSERT_TRUE(LocalServer::setFtpFaults(local(u"faults"_s),
                                              {{step.command, step.pattern, step.occurrence, kind}}));
    }

    FtpOutcome put(const QByteArray& bytes, const QString& recordPath) {
        Transfer inet;
        inet.setRequestTimeout(kTimeout);
        EXPECT_TRUE(inet.PutDataReplacing(server(), bytes, kName, recordPath));
        return platform::WaitForTransfer(inet);
    }
    FtpOutcome get(const QString& recordPath, QByteArray* got) {
        const QString target = local(u"restored"_s);
        QFile::remove(target);
        Transfer inet;
        inet.setRequestTimeout(kTimeout);
        EXPECT_TRUE(inet.GetReplaced(server(), kName, target, -1, recordPath));
        const FtpOutcome r = platform::WaitForTransfer(inet);
        *got = read(target);
        QFile::remove(target);
        return r;
    }
    // The upload of the bytes, or the download (what it read into *got).
    FtpOutcome run(Op op, const QByteArray& bytes, QByteArray* got = nullptr) {
        QByteArray ignored;
        return op == Op::Put ? put(bytes, record()) : get(record(), got ? got : &ignored);
    }

    // The operation in a program of its own, killed once the server has answered the stopping
    // step. False when the program ended before (the step never came).
    bool runStopped(Op op, const QByteArray& bytes) {
        const QString marker = local(u"faults.stopped"_s);
        QFile::remove(marker);
        const QString file = local(op == Op::Put ? u"upload"_s : u"restored"_s);
        if (op == Op::Put)
            write(file, bytes);
        QProcess tool;
        tool.start(QStringLiteral(JGB_REPLACE_TOOL),
                   {op == Op::Put ? u"put"_s : u"get"_s, QString::number(server_->port()), account().user,
                    kPassword, kName, record(), file, QString::number(kTimeout.count() * 1000)});
        EXPECT_TRUE(tool.waitForStarted(5000));
        QElapsedTimer waited;
        waited.start();
        while (!QFile::exists(marker) && tool.state() != QProcess::NotRunning && waited.elapsed() < 20'000)
            tool.waitForFinished(2);
        const bool stopped = QFile::exists(marker);
        if (tool.state() != QProcess::NotRunning) {
            ::kill(pid_t(tool.processId()), SIGKILL);
            tool.waitForFinished(5000);
        }
        QFile::remove(file);
        return stopped;
    }

    // The steps of a clean run of the operation from the state.
    QList<Step> stepsOf(Op op, const State& from, const QByteArray& bytes) {
        restore(from);
        faultsOff();
        const QString log = local(u"commands.log"_s);
        const qint64 start = QFileInfo(log).size();
        const FtpOutcome r = run(op, bytes);
        EXPECT_EQ(r.result, TransferResult::Ok)
            << "the clean run from " << from.what << ": " << r.error.toStdString();
        static const QStringList kSteps{u"STOR"_s, u"APPE"_s, u"SIZE"_s, u"MDTM"_s,
                                        u"RNFR"_s, u"RNTO"_s, u"DELE"_s, u"RETR"_s};
        QList<Step> steps;
        for (const auto& c : LocalServer::readCommandLog(log, start)) {
            if (!kSteps.contains(c.command))
                continue;
            Step s{c.command, patternOf(c.argument), 1, c.argument};
            for (const Step& before : steps)
                s.occurrence += before.command == s.command && before.pattern == s.pattern;
            steps.append(s);
        }
        std::string list;
        for (const Step& s : steps)
            list += " " + describe(s) + ";";
        std::printf("[ steps    ] %s, %s from %s:%s\n", account().what, op == Op::Put ? "upload" : "download",
                    from.what.c_str(), list.c_str());
        return steps;
    }

    State wholeBackup() const { return {"a whole backup", {{kFileName, kOld}}, std::nullopt}; }

    // The states an upload of kFresh over the whole backup leaves with a record when the program is
    // killed right after one of its steps.
    QList<State> earlierRecords() {
        QList<State> out;
        for (const Step& step : stepsOf(Op::Put, wholeBackup(), kFresh)) {
            restore(wholeBackup());
            inject(step, Kind::Stopped);
            const bool stopped = runStopped(Op::Put, kFresh);
            faultsOff();
            EXPECT_TRUE(stopped) << "the program never came to " << describe(step);
            State s = snapshot("killed after " + describe(step));
            const bool seen = std::any_of(out.begin(), out.end(), [&s](const State& o) {
                return o.files == s.files && o.record == s.record;
            });
            if (stopped && !recordEmpty(s.record) && !seen)
                out.append(s);
        }
        return out;
    }

    // Runs the operation from the state with the fault at the step, then every check.
    void row(Op op, const State& from, const Step& step, Kind kind) {
        const std::string fault = LocalServer::faultKindName(kind).toStdString();
        SCOPED_TRACE(rowName(op, from, step, kind));
        const QString reason = byNature(account(), op, step, kind);
        if (!reason.isEmpty()) {
            std::printf("[ by nature] %s | %s | %s: %s\n", account().what, describe(step).c_str(),
                        fault.c_str(), reason.toUtf8().constData());
            return;
        }
        const QByteArray bytes = from.record ? kNewer : kFresh;
        restore(from);
        inject(step, kind);
        std::optional<FtpOutcome> r;
        QByteArray got;
        if (kind == Kind::Stopped || kind == Kind::CutStopped)
            EXPECT_TRUE(runStopped(op, bytes)) << "the step never came";
        else
            r = run(op, bytes, &got);
        faultsOff();
        const State after = snapshot("after the row");
        const std::string disk = describe(after.files, after.record);

        EXPECT_TRUE(after.files.value(kFileName) == bytes || wholeCopyBy(after.files, true))
            << "no whole backup by the name:" << disk;
        if (r && op == Op::Put && r->result == TransferResult::Ok) {
            EXPECT_EQ(whatItHolds(after.files.value(kFileName)), whatItHolds(bytes))
                << "Ok, yet the name does not hold the upload:" << disk;
        }
        if (r && op == Op::Get && r->result == TransferResult::Ok) {
            EXPECT_TRUE(kWhole.contains(got)) << "read " << whatItHolds(got) << " from:" << disk;
        }

        for (const bool here : {true, false}) {
            SCOPED_TRACE(here ? "the next download on this computer"
                              : "the next download on another computer");
            restore(after);
            QByteArray got;
            const FtpOutcome next = get(here ? record() : otherRecord(), &got);
            if (next.result == TransferResult::Ok) {
                EXPECT_TRUE(kWhole.contains(got)) << "read " << whatItHolds(got) << " from:" << disk;
            }
            if (next.result == TransferResult::NotFound) {
                EXPECT_FALSE(wholeCopyBy(after.files, here)) << "no backup said, yet:" << disk;
            }
            const State then = snapshot("after the next download");
            EXPECT_TRUE(then.files.value(kFileName) == bytes || wholeCopyBy(then.files, true))
                << "the download left no whole backup by the name:" << describe(then.files, then.record)
                << "\n  from:" << disk;
        }

        restore(after);
        const FtpOutcome next = put(kNext, record());
        const State then = snapshot("after the next upload");
        EXPECT_EQ(next.result, TransferResult::Ok)
            << "the next upload: " << next.error.toStdString() << "\n  from:" << disk;
        EXPECT_EQ(whatItHolds(then.files.value(kFileName)), whatItHolds(kNext))
            << "the next upload left:" << describe(then.files, then.record) << "\n  from:" << disk;
        EXPECT_TRUE(recordEmpty(then.record))
            << "the next upload left its record:" << describe(then.files, then.record);

        // Another computer makes a whole backup instead: this computer's next download reads it and
        // leaves it there, whatever its record says.
        restore(after);
        const FtpOutcome elsewhere = put(kOther, otherRecord());
        EXPECT_EQ(elsewhere.result, TransferResult::Ok)
            << "another computer's upload: " << elsewhere.error.toStdString() << "\n  from:" << disk;
        if (elsewhere.result == TransferResult::Ok) {
            QByteArray got;
            const FtpOutcome here = get(record(), &got);
            const State then = snapshot("after another computer's backup and the download here");
            EXPECT_EQ(here.result, TransferResult::Ok)
                << "the download here after another computer's backup: " << here.error.toStdString()
                << "\n  from:" << disk;
            EXPECT_EQ(whatItHolds(got), whatItHolds(kOther)) << "from:" << disk;
            EXPECT_EQ(whatItHolds(then.files.value(kFileName)), whatItHolds(kOther))
                << "the download here left:" << describe(then.files, then.record) << "\n  from:" << disk;
        }
    }

    // Every step against every fault, and a server that tells no size at all. JGB_ROWS, when set,
    // runs only the rows whose description holds it.
    void rows(Op op, const State& from) {
        QList<std::pair<Step, Kind>> table;
        for (const Step& step : stepsOf(op, from, from.record ? kNewer : kFresh))
            for (const Kind kind : faultsAt(step))
                table.append({step, kind});
        const Step everySize{u"SIZE"_s, u"*"_s, 0, u"every file"_s};
        table += {{everySize, Kind::Size550}, {everySize, Kind::Size502}};
        const QString only = qEnvironmentVariable("JGB_ROWS");
        for (const auto& [step, kind] : table) {
            const QString what = QString::fromStdString(rowName(op, from, step, kind));
            if (only.isEmpty() || what.contains(only))
                row(op, from, step, kind);
        }
    }

    std::string rowName(Op op, const State& from, const Step& step, Kind kind) const {
        return std::string(account().what) + " | " + (op == Op::Put ? "upload" : "download") + " from " +
               from.what + " | step " + describe(step) + " | fault " +
               LocalServer::faultKindName(kind).toStdString();
    }

    QTemporaryDir root_;
    QTemporaryDir local_;
    std::unique_ptr<LocalServer> server_;
};

// The state a row starts from: the whole backup (-1), or the n-th state with a record.
TEST_P(FtpReplacementTableTest, AnUpload) {
    const std::optional<State> from = start();
    if (!from)
        GTEST_SKIP() << skipped_;
    rows(Op::Put, *from);
}

TEST_P(FtpReplacementTableTest, ADownload) {
    const std::optional<State> from = start();
    if (!from)
        GTEST_SKIP() << skipped_;
    rows(Op::Get, *from);
}

// Each account's rows from the whole backup, and from each state with a record apart, so they run
// side by side.
INSTANTIATE_TEST_SUITE_P(
    Accounts, FtpReplacementTableTest,
    ::testing::Combine(::testing::ValuesIn(kAccounts), ::testing::Values(-1, 0, 1, 2, 3)),
    [](const testing::TestParamInfo<std::tuple<Account, int>>& info) {
        QString name = QString::fromLatin1(std::get<0>(info.param).what);
        name.replace(u' ', u'_');
        const int n = std::get<1>(info.param);
        return (name + (n < 0 ? u"_over_a_whole_backup"_s : u"_over_record_%1"_s.arg(n))).toStdString();
    });

} // namespace
