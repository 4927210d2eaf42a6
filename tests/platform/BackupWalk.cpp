#include "BackupWalk.h"

#include "platform/net/SealedCopy.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QSet>

#include <csignal>
#include <mutex>
#include <random>

using namespace Qt::StringLiterals;
using testsupport::LocalServer;

namespace backupwalk {

const Account kAccounts[4] = {
    {"every right", u"elradfmwMT"_s, false, true},
    {"no rename over a file", u"elradfmwMT"_s, true, true},
    {"no rename", u"elradmwMT"_s, false, true},
    {"no delete, no rename over a file", u"elrafmwMT"_s, true, false},
};

const QString kFileName = u"张 三#1-岚舟记工表.qbx"_s;
const QString kName = u"Data/ID/"_s + kFileName;

QByteArray records(char tag, int lines) {
    QByteArray out = "[" + QByteArray(1, tag) + "]\r\n";
    for (int i = 0; i < lines; ++i)
        out += "d" + QByteArray::number(i) + "=" + QByteArray(1, tag) + "\r\n";
    return out;
}

QByteArray sealed(const QByteArray& payload, qint64 generation) {
    return platform::SealedCopy::seal(payload, generation, QDateTime::currentDateTimeUtc(), u"other-pc"_s);
}

namespace {

const QString kPassword = u"pa:ss@w/rd#1"_s;

// The program's log of the run in this process, caught instead of printed.
std::mutex logMutex;
QStringList* caught = nullptr;
void catchLog(QtMsgType, const QMessageLogContext&, const QString& text) {
    const std::lock_guard lock(logMutex);
    if (caught)
        caught->append(text);
}

QByteArray sha(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

} // namespace

BackupRig::BackupRig(const Account& account, std::chrono::milliseconds timeout)
    : account_(account), timeout_(timeout) {
    if (!root_.isValid() || !local_.isValid() || !QDir(root_.path()).mkpath(u"Tolvik/Data/ID"_s)) {
        error_ = u"no temporary folders"_s;
        return;
    }
    faultFile_ = local_.path() + u"/faults"_s;
    if (!LocalServer::setFtpFaults(faultFile_, {})) {
        error_ = u"no fault file"_s;
        return;
    }
    LocalServer::FtpOptions options;
    options.users.append({u"tolvik"_s, kPassword, false, account.perm});
    options.noRenameOver = account.noRenameOver;
    options.faultFile = faultFile_;
    options.watch = remote();
    commandLog_ = local_.path() + u"/commands.log"_s;
    options.commandLog = commandLog_;
    server_ = LocalServer::startFtp(root_.path(), options, &error_);
}

BackupRig::~BackupRig() = default;

platform::FtpServer BackupRig::server() const {
    return {u"127.0.0.1"_s, server_->port(), u"tolvik"_s, kPassword, u"/Tolvik/"_s};
}

QString BackupRig::remote(const QString& suffix) const {
    return root_.path() + u"/Tolvik/"_s + kName + suffix;
}

QString BackupRig::target() const {
    return local_.path() + u"/XData.qbx"_s;
}

std::optional<QByteArray> BackupRig::onDisk(const QString& suffix) const {
    QFile f(remote(suffix));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

void BackupRig::lay(const QString& suffix, const std::optional<QByteArray>& bytes) const {
    QFile::remove(remote(suffix));
    if (!bytes)
        return;
    QFile f(remote(suffix));
    if (f.open(QIODevice::WriteOnly))
        f.write(*bytes);
}

QStringList BackupRig::beside() const {
    QStringList out;
    for (const QString& n : QDir(root_.path() + u"/Tolvik/Data/ID"_s).entryList(QDir::Files | QDir::Hidden))
        if (n != kFileName)
            out.append(n.startsWith(kFileName) ? n.mid(kFileName.size()) : u"?"_s + n);
    return out;
}

std::optional<QByteArray> BackupRig::wholeUnderName(qint64* generation) const {
    const std::optional<QByteArray> copy = onDisk();
    if (!copy)
        return std::nullopt;
    const platform::SealedCopy::Opened o = platform::SealedCopy::open(*copy);
    if (o.kind != platform::SealedCopy::Kind::Whole)
        return std::nullopt;
    if (generation)
        *generation = o.generation;
    return copy->mid(o.payloadAt);
}

QList<LocalServer::FtpMoment> BackupRig::moments() {
    return LocalServer::readMoments(faultFile_, &momentsAt_);
}

QStringList BackupRig::fired() {
    return LocalServer::readFired(faultFile_, &firedAt_);
}

QString BackupRig::describe(const Fault& f) {
    return u"%1 %2 #%3 %4"_s.arg(f.command, f.namePattern)
        .arg(f.occurrence)
        .arg(LocalServer::faultKindName(f.kind));
}

BackupRig::Run BackupRig::backup(const QByteArray& payload, const QList<Fault>& faults) {
    LocalServer::setFtpFaults(faultFile_, faults);
    const bool stops = std::any_of(faults.begin(), faults.end(), [](const Fault& f) {
        return f.kind == FaultKind::Stopped || f.kind == FaultKind::CutStopped;
    });
    const Run r = stops ? inTool(true, payload) : inProcess(true, payload);
    LocalServer::setFtpFaults(faultFile_, {});
    commands_ = LocalServer::readCommandLog(commandLog_, commandsAt_);
    commandsAt_ = QFileInfo(commandLog_).size();
    return r;
}

BackupRig::Run BackupRig::restore(const QList<Fault>& faults) {
    LocalServer::setFtpFaults(faultFile_, faults);
    const bool stops = std::any_of(faults.begin(), faults.end(), [](const Fault& f) {
        return f.kind == FaultKind::Stopped || f.kind == FaultKind::CutStopped;
    });
    const Run r = stops ? inTool(false, {}) : inProcess(false, {});
    LocalServer::setFtpFaults(faultFile_, {});
    commands_ = LocalServer::readCommandLog(commandLog_, commandsAt_);
    commandsAt_ = QFileInfo(commandLog_).size();
    return r;
}

BackupRig::Run BackupRig::inProcess(bool backup, const QByteArray& payload) {
    log_.clear();
    {
        const std::lock_guard lock(logMutex);
        caught = &log_;
    }
    const QtMessageHandler before = qInstallMessageHandler(&catchLog);
    QFile::remove(target());
    Run r;
    {
        platform::Transfer inet;
        inet.setRequestTimeout(timeout_);
        const bool started = backup ? inet.PutDataReplacing(server(), payload, kName)
                                    : inet.GetReplaced(server(), kName, target(), 64 * 1024 * 1024);
        if (started)
            r.outcome = platform::WaitForTransfer(inet);
    }
    qInstallMessageHandler(before);
    {
        const std::lock_guard lock(logMutex);
        caught = nullptr;
    }
    switch (r.outcome.result) {
    case platform::TransferResult::Ok:
        r.ended = Run::Ended::Ok;
        break;
    case platform::TransferResult::NotFound:
        r.ended = Run::Ended::NotFound;
        break;
    case platform::TransferResult::Failed:
        r.ended = Run::Ended::Failed;
        break;
    }
    if (!backup && r.ended == Run::Ended::Ok) {
        QFile f(target());
        if (f.open(QIODevice::ReadOnly))
            r.restored = f.readAll();
    }
    return r;
}

// The run in a program of its own, killed once the server has answered the stopping command.
BackupRig::Run BackupRig::inTool(bool backup, const QByteArray& payload) {
    log_.clear();
    const QString marker = faultFile_ + u".stopped"_s;
    QFile::remove(marker);
    QFile::remove(target());
    if (backup) {
        QFile f(target());
        if (!f.open(QIODevice::WriteOnly) || f.write(payload) != payload.size())
            return {};
    }
    QProcess tool;
    // $JGB_REPLACE_TOOL names another build of it (a long walk run from a copy, say).
    const QString program = qEnvironmentVariable("JGB_REPLACE_TOOL", QStringLiteral(JGB_REPLACE_TOOL));
    tool.start(program,
               {backup ? u"put"_s : u"get"_s, QString::number(server_->port()), u"tolvik"_s, kPassword, kName,
                u"-"_s, target(), QString::number(timeout_.count())});
    Run r;
    if (!tool.waitForStarted(5000))
        return r;
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(marker) && tool.state() != QProcess::NotRunning && waited.elapsed() < 30'000)
        tool.waitForFinished(2);
    if (tool.state() != QProcess::NotRunning) {
        ::kill(pid_t(tool.processId()), SIGKILL);
        tool.waitForFinished(5000);
        r.ended = Run::Ended::Stopped;
    } else if (QFile::exists(marker)) {
        r.ended = Run::Ended::Stopped; // it ended on its own before the kill came: said nothing
    } else if (tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0) {
        r.ended = Run::Ended::Ok;
        if (!backup) {
            QFile f(target());
            if (f.open(QIODevice::ReadOnly))
                r.restored = f.readAll();
        }
    }
    log_ = QString::fromUtf8(tool.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
    QFile::remove(marker);
    return r;
}

// ---- The walk -------------------------------------------------------------------------------

namespace {

class Walk {
  public:
    explicit Walk(const WalkOptions& o) : o_(o), random_(o.seed), rig_(kAccounts[o.account], o.timeout) {}

    WalkReport run();

  private:
    using Moment = LocalServer::FtpMoment;
    struct Computer {
        QString name;
        std::optional<QByteArray> record; // none before its first restore
        int edits = 0;
    };

    int below(int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(random_)); }
    template <typename T>
    const T& pick(const QList<std::pair<T, int>>& weighted) {
        int total = 0;
        for (const auto& [v, w] : weighted)
            total += w;
        int at = below(total);
        for (const auto& [v, w] : weighted) {
            if (at < w)
                return v;
            at -= w;
        }
        return weighted.last().first;
    }
    QByteArray lines(int count);
    void edit(Computer& c);
    std::optional<Fault> chooseFault(bool backup);

    void fail(const QString& what);
    void checkMoments(const QList<Moment>& moments);
    qint64 newestOf(const Moment& m) const;
    int attemptOf(const QByteArray& payload) const { return attempts_.value(sha(payload), -2); }
    void step(int n);

    WalkOptions o_;
    std::mt19937_64 random_;
    BackupRig rig_;
    WalkReport report_;
    Computer computers_[2] = {{u"A"_s, {}, 0}, {u"B"_s, {}, 0}};
    QHash<QByteArray, int> attempts_; // a backed-up version by its bytes' hash: its attempt (-1 the
                                      // file of before)
    QHash<qint64, QByteArray> versionOf_; // a generation: the hash of its record file's bytes
    QByteArray before_;                   // the hash of the file of before under the name, if any
    int nextAttempt_ = 0;
    int lastOk_ = -2;       // the attempt of the last backup said Ok
    qint64 lastOkGen_ = -1; // and its generation
    qint64 newest_ = -1;    // the newest whole copy the server was last seen holding
    int step_ = 0;
    QStringList trace_; // the steps so far, in words
    QString stepLog_;   // this step's moments and program log, for a failure
    QList<LocalServer::FtpCommand> lastCommands_[2]; // of the last restore and backup without a stop
    int failuresThisStep_ = 0;
};

QByteArray Walk::lines(int count) {
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        QByteArray word;
        for (int n = 5 + below(25); n > 0; --n)
            word += char('a' + below(26));
        out += "m" + QByteArray::number(step_) + "_" + QByteArray::number(i) + "=" + word + "\r\n";
    }
    return out;
}

// Marks added at the end (an earlier backup is a prefix of the next), or months cleared at the end
// (the record shrinks; its first line changes so the version is new).
void Walk::edit(Computer& c) {
    ++c.edits;
    QByteArray& r = *c.record;
    const bool grow = r.size() < 1600 || (r.size() < 12000 && below(10) < 7);
    if (grow) {
        r += lines(10 + below(150));
        return;
    }
    QList<QByteArray> ls = r.split('\n');
    const int keep = std::max<int>(40, int(ls.size()) - 10 - below(int(ls.size()) / 2));
    ls = ls.mid(0, keep);
    ls[0] = "[R " + c.name.toLatin1() + " " + QByteArray::number(step_) + "]\r";
    r = ls.join('\n') + "\n";
}

std::optional<Fault> Walk::chooseFault(bool backup) {
    if (below(10) == 0)
        return std::nullopt;
    const QList<std::pair<QString, int>> commands =
        backup ? QList<std::pair<QString, int>>{{u"STOR"_s, 24}, {u"RETR"_s, 16}, {u"SIZE"_s, 12}, {u"RNFR"_s, 5},
                                               {u"RNTO"_s, 12}, {u"DELE"_s, 12}, {u"NLST"_s, 8}, {u"TYPE"_s, 3},
                                               {u"EPSV"_s, 3},  {u"USER"_s, 2},  {u"PASS"_s, 3}}
               : QList<std::pair<QString, int>>{{u"RETR"_s, 45}, {u"NLST"_s, 20}, {u"TYPE"_s, 5},
                                               {u"EPSV"_s, 10}, {u"USER"_s, 5},  {u"PASS"_s, 10}};
    Fault f;
    const QStringList onFiles{u"STOR"_s, u"RETR"_s, u"SIZE"_s, u"RNFR"_s, u"RNTO"_s, u"DELE"_s};
    const auto patternOf = [&](const LocalServer::FtpCommand& c) {
        if (!onFiles.contains(c.command))
            return u"*"_s;
        return c.argument.endsWith(u".part"_s) ? u"*.part"_s : c.argument.endsWith(u".old"_s) ? u"*.old"_s : u"*.qbx"_s;
    };
    // Mostly a command the last such run sent (the server is much as it left it), else any.
    const QList<LocalServer::FtpCommand>& before = lastCommands_[backup ? 1 : 0];
    if (!before.isEmpty() && below(10) < 7) {
        const int at = below(int(before.size()));
        f.command = before[at].command;
        f.namePattern = patternOf(before[at]);
    } else {
        f.command = pick(commands);
        f.namePattern = onFiles.contains(f.command)
                            ? pick(QList<std::pair<QString, int>>{{u"*.qbx"_s, 40}, {u"*.part"_s, 35}, {u"*.old"_s, 25}})
                            : u"*"_s;
    }
    QList<std::pair<FaultKind, int>> kinds{{FaultKind::Refused450, 10}, {FaultKind::Bare550, 8},
                                           {FaultKind::MultiLine550, 8}, {FaultKind::Dropped, 12},
                                           {FaultKind::Silent, 3},      {FaultKind::SilentAfter, 3},
                                           {FaultKind::Stopped, 8}};
    if (f.command == u"STOR"_s || f.command == u"RETR"_s)
        kinds += {{FaultKind::Cut, 14}, {FaultKind::CutDown, 10}, {FaultKind::Early226, 12}, {FaultKind::CutStopped, 8}};
    if (f.command == u"SIZE"_s)
        kinds += {{FaultKind::Size550, 15}, {FaultKind::Size502, 15}};
    f.kind = pick(kinds);
    // Every such command refused: an account's or a server's way, not a passing fault.
    const bool everyTime = f.kind == FaultKind::Refused450 || f.kind == FaultKind::Bare550 ||
                           f.kind == FaultKind::MultiLine550 || f.kind == FaultKind::Size550 ||
                           f.kind == FaultKind::Size502;
    f.occurrence = pick(QList<std::pair<int, int>>{{1, 60}, {2, 25}, {3, 10}, {0, everyTime ? 5 : 0}});
    if (f.occurrence > 0 && !before.isEmpty()) {
        // The n-th such command of the last run, where it had n of them.
        int count = 0;
        for (const LocalServer::FtpCommand& c : before)
            count += c.command == f.command && patternOf(c) == f.namePattern;
        if (count > 0)
            f.occurrence = 1 + below(count);
    }
    return f;
}

void Walk::fail(const QString& what) {
    ++failuresThisStep_;
    if (failuresThisStep_ > 3)
        return;
    QString text = u"seed %1, %2 steps, %3: step %4: %5"_s.arg(o_.seed)
                       .arg(o_.steps)
                       .arg(QString::fromLatin1(kAccounts[o_.account].what))
                       .arg(step_)
                       .arg(what);
    text += u"\n  the steps up to it:\n    "_s + trace_.mid(std::max<qsizetype>(0, trace_.size() - 8)).join(u"\n    "_s);
    if (failuresThisStep_ == 1)
        text += u"\n"_s + stepLog_;
    report_.failures.append(text);
}

qint64 Walk::newestOf(const Moment& m) const {
    qint64 newest = -1;
    for (const auto& [suffix, file] : m.files) {
        const bool restorable = suffix.isEmpty() || suffix == u".part"_s || suffix == u".old"_s;
        if (restorable && file.kind == Moment::File::Kind::Whole)
            newest = std::max(newest, file.generation);
        if (suffix.isEmpty() && file.kind == Moment::File::Kind::Unsealed && !before_.isEmpty() && file.sha256 == before_)
            newest = std::max<qint64>(newest, 0);
    }
    return newest;
}

QString describeMoment(const LocalServer::FtpMoment& m) {
    QStringList files;
    for (const auto& [suffix, file] : m.files) {
        const QString n = suffix.isEmpty() ? u"name"_s : suffix;
        switch (file.kind) {
        case LocalServer::FtpMoment::File::Kind::Whole:
            files << u"%1 g%2"_s.arg(n).arg(file.generation);
            break;
        case LocalServer::FtpMoment::File::Kind::Cut:
            files << u"%1 cut g%2"_s.arg(n).arg(file.generation);
            break;
        case LocalServer::FtpMoment::File::Kind::Unsealed:
            files << n + u" unsealed"_s;
            break;
        }
    }
    return m.at + u": "_s + (files.isEmpty() ? u"(nothing)"_s : files.join(u", "_s));
}

void Walk::checkMoments(const QList<Moment>& moments) {
    for (const Moment& m : moments) {
        for (const auto& [suffix, file] : m.files) {
            if (!suffix.isEmpty() && suffix != u".part"_s && suffix != u".old"_s)
                fail(u"a file beside the name that no backup should leave: "_s + suffix);
            if (file.kind != Moment::File::Kind::Whole)
                continue;
            if (!attempts_.contains(file.sha256))
                fail(u"a whole copy on the server of no version backed up (%1)"_s.arg(describeMoment(m)));
            const QByteArray known = versionOf_.value(file.generation);
            if (!known.isEmpty() && known != file.sha256)
                fail(u"two versions of generation %1 (%2)"_s.arg(file.generation).arg(describeMoment(m)));
            versionOf_.insert(file.generation, file.sha256);
        }
        const qint64 newest = newestOf(m);
        if (newest < newest_)
            fail(u"the newest whole copy went, g%1 → g%2, at %3"_s.arg(newest_).arg(newest).arg(describeMoment(m)));
        if (newest < lastOkGen_)
            fail(u"no copy as new as the last backup said Ok (g%1) at %2"_s.arg(lastOkGen_).arg(describeMoment(m)));
        newest_ = newest;
    }
}

void Walk::step(int n) {
    step_ = n;
    failuresThisStep_ = 0;
    Computer& c = computers_[below(2)];
    const bool backup = c.record && below(100) < 55;
    const std::optional<Fault> fault = chooseFault(backup);
    const qint64 newestBefore = newest_;
    QByteArray payload;
    int attempt = -2;
    if (backup) {
        edit(c);
        payload = *c.record;
        attempt = nextAttempt_++;
        attempts_.insert(sha(payload), attempt);
    }
    QString what = u"%1: computer %2 %3"_s.arg(n).arg(c.name, backup ? u"backs up %1 bytes (attempt %2)"_s
                                                                             .arg(payload.size())
                                                                             .arg(attempt)
                                                                       : u"restores"_s);
    what += fault ? u", fault "_s + BackupRig::describe(*fault) : u", no fault"_s;
    const QList<Fault> faults = fault ? QList<Fault>{*fault} : QList<Fault>{};
    const BackupRig::Run r = backup ? rig_.backup(payload, faults) : rig_.restore(faults);
    const QStringList struck = rig_.fired();
    if (r.ended != BackupRig::Run::Ended::Stopped)
        lastCommands_[backup ? 1 : 0] = rig_.commands();
    const char* ended[] = {"Ok", "NotFound", "Failed", "stopped"};
    what += u" → "_s + QLatin1StringView(ended[int(r.ended)]);
    if (r.ended == BackupRig::Run::Ended::Failed && !r.outcome.error.isEmpty())
        what += u" ("_s + r.outcome.error + u')';
    if (!struck.isEmpty())
        what += u"; struck: "_s + struck.join(u", "_s);
    trace_.append(what);
    if (o_.verbose)
        std::printf("%s\n", qPrintable(what));
    report_.struck += struck.isEmpty() ? 0 : 1;
    if (!struck.isEmpty() && fault)
        ++report_.kinds[LocalServer::faultKindName(fault->kind)];
    const QList<Moment> moments = rig_.moments();
    QStringList seen;
    for (const Moment& m : moments)
        seen << describeMoment(m);
    stepLog_ = u"  what the server held on the way:\n    "_s + seen.join(u"\n    "_s) +
               u"\n  the program's log:\n    "_s + rig_.log().join(u"\n    "_s);
    checkMoments(moments);

    const bool ok = r.ended == BackupRig::Run::Ended::Ok;
    if (r.ended == BackupRig::Run::Ended::Stopped)
        ++report_.stopped;
    if (backup && ok) {
        ++report_.backupsOk;
        qint64 generation = -1;
        const std::optional<QByteArray> under = rig_.wholeUnderName(&generation);
        if (under != payload)
            fail(u"a backup said Ok, yet the name does not hold its copy whole"_s);
        else if (generation <= newestBefore)
            fail(u"a backup said Ok as g%1, no newer than g%2 before it"_s.arg(generation).arg(newestBefore));
        lastOk_ = attempt;
        lastOkGen_ = generation;
        if (kAccounts[o_.account].mayDelete && rig_.beside().size() > 1)
            fail(u"a backup said Ok left beside the name: "_s + rig_.beside().join(u' '));
    }
    if (!backup && ok) {
        ++report_.restoresOk;
        const int got = attemptOf(r.restored);
        if (got < -1)
            fail(u"a restore said Ok put %1 bytes in place that are no version backed up"_s.arg(r.restored.size()));
        else if (got < lastOk_)
            fail(u"a restore said Ok gave attempt %1, older than the last backup said Ok (attempt %2)"_s.arg(got).arg(lastOk_));
        c.record = r.restored;
    }
    if (rig_.beside().size() > 2)
        fail(u"beside the name: "_s + rig_.beside().join(u' '));

    // The next restore, without a fault, from the other computer and then from this one.
    for (const Computer* from : {&computers_[&c == &computers_[0] ? 1 : 0], &c}) {
        const BackupRig::Run next = rig_.restore();
        checkMoments(rig_.moments());
        const QString who = u"a fault-free restore on computer "_s + from->name;
        if (next.ended == BackupRig::Run::Ended::Ok) {
            const int got = attemptOf(next.restored);
            if (got < -1)
                fail(who + u" put bytes in place that are no version backed up"_s);
            else if (got < lastOk_)
                fail(who + u" gave attempt %1, older than the last backup said Ok (attempt %2)"_s.arg(got).arg(lastOk_));
        } else if (lastOk_ >= -1 || newest_ >= 0) {
            fail(who + u" failed (%1) while a whole copy lay on the server"_s.arg(next.outcome.error) +
                 u"\n  its log:\n    "_s + rig_.log().join(u"\n    "_s));
        }
        if (below(2) == 0)
            break; // one computer is enough most of the time
    }
}

WalkReport Walk::run() {
    if (!rig_.error().isEmpty()) {
        report_.failures.append(u"no server: "_s + rig_.error());
        return report_;
    }
    // Computer A's record; on some walks a file of before lies under the name from the start.
    computers_[0].record = "[R A 0]\r\n" + lines(60 + below(60));
    if (below(2) == 0) {
        rig_.lay({}, computers_[0].record);
        before_ = sha(*computers_[0].record);
        attempts_.insert(before_, -1);
        lastOk_ = -1;
        newest_ = 0;
    }
    for (int n = 1; n <= o_.steps; ++n) {
        step(n);
        ++report_.steps;
    }
    return report_;
}

} // namespace

WalkReport runWalk(const WalkOptions& options) {
    return Walk(options).run();
}

} // namespace backupwalk
