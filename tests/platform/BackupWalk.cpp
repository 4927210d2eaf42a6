/*
 * Plays backups and restores of one record file against a test FTP server whose folder lies on the
 * local disk, and checks that a good copy survives whatever fault is played. The rig writes the
 * faults to a file the server is given, runs the job in this process or in a tool it can kill, and
 * afterwards reads back the commands, the faults that struck and what the folder held on the way.
 * The walk draws its steps from a seed and keeps a model of which versions were backed up, under
 * which generation, and which of them was last said Ok. A step registers its version first, then
 * runs, then takes the server's moments through the model, and ends with restores without a fault.
 * The readers of moments, struck faults and commands keep their positions between calls, so they
 * have to be read step by step for the model to match the disk.
 */
#include "BackupWalk.h"

#include "platform/net/SealedCopy.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QSet>
#include <QTimer>

#include <csignal>
#include <mutex>
#include <random>

using namespace Qt::StringLiterals;
using testsupport::LocalServer;

namespace backupwalk {

// Tests and walks pick a row by its index, so the order matters. The third row's rights lack the f
// of the first and the fourth's lack the d; the second and fourth also have the server refuse a
// rename onto an existing file. The last value tells the walk whether it may demand that leftovers
// are gone after an Ok.
const Account kAccounts[4] = {
    {"every right", u"elradfmwMT"_s, false, true},
    {"no rename over a file", u"elradfmwMT"_s, true, true},
    {"no rename", u"elradmwMT"_s, false, true},
    {"no delete, no rename over a file", u"elrafmwMT"_s, true, false},
};

// Indexed by computer number. The first name is a prefix of the second, so matching a user at the
// start of a line has to include the separator after it.
const QString kUsers[2] = {u"tolvik"_s, u"tolvik2"_s};

// The name holds non-ASCII characters, a space and a #, so the runs also take such characters
// through the FTP paths and back to the disk.
const QString kFileName = u"张 三#1-岚舟记工表.qbx"_s;
// Built from kFileName at start-up, so it has to stay below it: such objects are initialised in
// the order they stand in the file.
const QString kName = u"Data/ID/"_s + kFileName;

// The same arguments give the same bytes: records('a', 2) is "[a]", "d0=a" and "d1=a", each with
// CR LF, 17 bytes in all. Two tags with the same line count give equal sizes, so only the content
// tells those versions apart.
QByteArray records(char tag, int lines) {
    QByteArray out = "[" + QByteArray(1, tag) + "]\r\n";
    for (int i = 0; i < lines; ++i)
        out += "d" + QByteArray::number(i) + "=" + QByteArray(1, tag) + "\r\n";
    return out;
}

// A copy as another computer would have left it. Together with lay() it puts a chosen generation
// on the server's disk without running a backup.
QByteArray sealed(const QByteArray& payload, qint64 generation) {
    return platform::SealedCopy::seal(payload, generation, QDateTime::currentDateTimeUtc(), u"other-pc"_s);
}

namespace {

// Several of its characters have a meaning of their own inside a URL, so a login built without
// escaping them would not get through.
const QString kPassword = u"pa:ss@w/rd#1"_s;

// The program's log of the run in this process, caught instead of printed.
std::mutex logMutex;
// Guarded by logMutex and null while no CaughtLog lives; messages that come in then are dropped.
QStringList* caught = nullptr;
// Qt calls the handler on the thread that logs, hence the lock. Nothing in here may log itself:
// the mutex is not recursive, so the handler would wait for itself.
void catchLog(QtMsgType, const QMessageLogContext&, const QString& text) {
    const std::lock_guard lock(logMutex);
    if (caught)
        caught->append(text);
}

// In hex, so that it compares directly with the sha256 the server's moments carry for a file.
QByteArray sha(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

} // namespace

// A failure is kept in error_ instead of thrown, and an early return leaves no server behind.
// Callers look at error() before the first run, because server() and the tool's arguments ask the
// server for its port.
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
    // Both users get the same password and the same rights on the same folder, so two computers
    // differ by login and id alone. The watched path is the record file itself; the moments name
    // the files beside it by what follows that path.
    LocalServer::FtpOptions options;
    for (const QString& user : kUsers)
        options.users.append({user, kPassword, false, account.perm});
    options.noRenameOver = account.noRenameOver;
    options.faultFile = faultFile_;
    options.watch = remote();
    commandLog_ = local_.path() + u"/commands.log"_s;
    options.commandLog = commandLog_;
    server_ = LocalServer::startFtp(root_.path(), options, &error_);
}

BackupRig::~BackupRig() = default;

// A timeout of one second keeps the rows with a silent server short, and fixed ids make the names
// of the temporary copies predictable. The index goes straight into kAccounts, so it must be 0 to
// 3.
std::unique_ptr<BackupRig> BackupRig::forRows(int account) {
    auto rig = std::make_unique<BackupRig>(kAccounts[account], std::chrono::seconds(1));
    rig->setComputerIds("0123456789abcdef", "fedcba9876543210");
    return rig;
}

// Occurrence 1 is the first matching command, 2 the second, and 0 strikes every one of them. The
// members not given here, such as the user the fault is meant for, keep their defaults.
Fault fault(const char* command, const char* pattern, int occurrence, FaultKind kind) {
    return {QString::fromLatin1(command), QString::fromLatin1(pattern), occurrence, kind};
}

platform::FtpServer BackupRig::server(int computer) const {
    return {u"127.0.0.1"_s, server_->port(), kUsers[computer], kPassword, u"/Tolvik/"_s};
}

// An empty id is not handed to the transfer at all, and isTemporary() then knows no temporary copy
// for that computer.
void BackupRig::setComputerIds(const QByteArray& first, const QByteArray& second) {
    ids_[0] = first;
    ids_[1] = second;
}

// The path on the server's own disk, which lets the checks look past FTP. The suffix is glued to
// the full file name: ".part" gives the file whose name ends in ".qbx.part", and an empty suffix
// the record file itself.
QString BackupRig::remote(const QString& suffix) const {
    return root_.path() + u"/Tolvik/"_s + kName + suffix;
}

QString BackupRig::target(int computer) const {
    return local_.path() + u"/XData%1.qbx"_s.arg(computer);
}

// No value means the file could not be opened; an empty file gives an empty array, which is a
// different answer.
std::optional<QByteArray> BackupRig::onDisk(const QString& suffix) const {
    QFile f(remote(suffix));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

// Whatever lay there goes first, so calling it without bytes simply deletes the file. An empty
// suffix lays the bytes under the record's own name.
void BackupRig::lay(const QString& suffix, const std::optional<QByteArray>& bytes) const {
    QFile::remove(remote(suffix));
    if (!bytes)
        return;
    QFile f(remote(suffix));
    if (f.open(QIODevice::WriteOnly))
        f.write(*bytes);
}

// Gives back only what follows the record's name, so "….qbx.old" is listed as ".old". A file that
// does not start with that name gets a "?" in front and so matches none of the places the checks
// allow.
QStringList BackupRig::beside() const {
    QStringList out;
    for (const QString& n : QDir(root_.path() + u"/Tolvik/Data/ID"_s).entryList(QDir::Files | QDir::Hidden))
        if (n != kFileName)
            out.append(n.startsWith(kFileName) ? n.mid(kFileName.size()) : u"?"_s + n);
    return out;
}

// Reads the disk, not the server's answer, so it can contradict a job that said Ok. The generation
// is written only when the copy is whole; callers set it to -1 beforehand. The seal in front is
// cut off, so the result compares with the payload that was backed up.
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

// The read position stays in momentsAt_, so a call yields what was added since the last one.
// Skipping it after a run would mix that run's moments into the next check.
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

// The closed folder travels in the same file as the faults, so both are written in one go. The
// caller clears closedNext_ afterwards, which limits the closing to a single run.
bool BackupRig::setFaults(const QList<Fault>& faults) {
    QList<LocalServer::FolderRights> folders;
    if (closedNext_)
        folders.append({u"Tolvik/Data/ID"_s, QString(), *closedNext_});
    return LocalServer::setFtpFaults(faultFile_, faults, folders);
}

// The size of the log after reading is where the next reading begins, so commands_ holds the last
// run alone. It is called once the job has ended.
void BackupRig::readCommands() {
    commands_ = LocalServer::readCommandLog(commandLog_, commandsAt_);
    commandsAt_ = QFileInfo(commandLog_).size();
}

BackupRig::Run BackupRig::backup(const QByteArray& payload, const QList<Fault>& faults, int computer) {
    return run(true, payload, faults, computer);
}

BackupRig::Run BackupRig::restore(const QList<Fault>& faults, int computer) {
    return run(false, {}, faults, computer);
}

BackupRig::Run BackupRig::run(bool backup, const QByteArray& payload, const QList<Fault>& faults,
                              int computer) {
    // closedNext_ is read inside setFaults, so it may be reset only after this call.
    setFaults(faults);
    closedNext_.reset();
    const bool stops = std::any_of(faults.begin(), faults.end(), [](const Fault& f) {
        return f.kind == FaultKind::Stopped || f.kind == FaultKind::CutStopped;
    });
    // A run that is to be stopped needs a process that can be killed without taking the test with
    // it; the other faults are played here, where the transfer's outcome can be read directly.
    const Run r = stops ? inTool(backup, payload, computer) : inProcess(backup, payload, computer);
    // Takes back the faults and the closed folder, so the next run starts from a server that
    // behaves, whatever this one met.
    LocalServer::setFtpFaults(faultFile_, {});
    readCommands();
    return r;
}

namespace {

// The program's log caught into `lines` while it lives.
class CaughtLog {
  public:
    // One at a time: there is a single global list, and the destructor sets it to null instead of
    // restoring an earlier one. The list is set before the handler is installed, so the first
    // message already has a place to go.
    explicit CaughtLog(QStringList& lines) {
        lines.clear();
        {
            const std::lock_guard lock(logMutex);
            caught = &lines;
        }
        before_ = qInstallMessageHandler(&catchLog);
    }
    // The handler goes first, then the pointer under the lock, so a message still being appended
    // on another thread is finished before the list is let go.
    ~CaughtLog() {
        qInstallMessageHandler(before_);
        const std::lock_guard lock(logMutex);
        caught = nullptr;
    }
    CaughtLog(const CaughtLog&) = delete;
    CaughtLog& operator=(const CaughtLog&) = delete;

  private:
    QtMessageHandler before_ = nullptr;
};

// Stopped does not come from here: a transfer that reports an outcome was not killed, and only
// inTool() gives that end.
BackupRig::Run::Ended endedOf(const platform::FtpOutcome& outcome) {
    switch (outcome.result) {
    case platform::TransferResult::Ok:
        return BackupRig::Run::Ended::Ok;
    case platform::TransferResult::NotFound:
        return BackupRig::Run::Ended::NotFound;
    case platform::TransferResult::Failed:
        break;
    }
    return BackupRig::Run::Ended::Failed;
}

// An unreadable file and an empty one look alike here, so it is called after an Ok, when the
// target should exist.
QByteArray contentOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

BackupRig::Run BackupRig::inProcess(bool backup, const QByteArray& payload, int computer) {
    const CaughtLog caughtLog(log_);
    // Without this, a restore that wrongly said Ok could pass on the bytes an earlier run had left
    // in the target.
    QFile::remove(target(computer));
    Run r;
    {
        // The transfer has a block of its own, so it is destroyed while the log is still being
        // caught and before the target is read.
        platform::Transfer inet;
        inet.setRequestTimeout(timeout_);
        if (!ids_[computer].isEmpty())
            inet.setComputerId(ids_[computer]);
        const bool started =
            backup ? inet.PutDataReplacing(server(computer), payload, kName)
                   : inet.GetReplaced(server(computer), kName, target(computer), 64 * 1024 * 1024);
        if (started)
            r.outcome = platform::WaitForTransfer(inet);
    }
    r.ended = endedOf(r.outcome);
    if (!backup && r.ended == Run::Ended::Ok)
        r.restored = contentOf(target(computer));
    return r;
}

BackupRig::Together BackupRig::together(const Side (&sides)[2], const QList<Fault>& faults,
                                        std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    // Both jobs live on this thread and move only while an event loop runs. The active side goes
    // on until it ends or the server holds it at a command, then the other gets its turn. With
    // side 0 held at its STOR, side 1 starts and runs to its end, side 0 is released, ends as
    // well, and the loop breaks. So the faults decide the interleaving, apart from a release made
    // early for the time-out.
    Together t;
    setFaults(faults);
    closedNext_.reset();
    LocalServer::readHeld(faultFile_, &heldAt_); // none of before counts
    const CaughtLog caughtLog(log_);
    std::unique_ptr<platform::Transfer> jobs[2];
    bool started[2] = {false, false}, ended[2] = {false, false}, held[2] = {false, false};
    Clock::time_point heldSince[2];
    int endedCount = 0;
    const auto name = [&](int side) { return u"computer "_s + QChar(u'A' + sides[side].computer); };
    const auto start = [&](int side) {
        const Side& s = sides[side];
        QFile::remove(target(s.computer));
        jobs[side] = std::make_unique<platform::Transfer>();
        jobs[side]->setRequestTimeout(timeout);
        if (!ids_[s.computer].isEmpty())
            jobs[side]->setComputerId(ids_[s.computer]);
        const bool ok = s.backup ? jobs[side]->PutDataReplacing(server(s.computer), s.payload, kName)
                                 : jobs[side]->GetReplaced(server(s.computer), kName, target(s.computer),
                                                           64 * 1024 * 1024);
        // Set even when the transfer refused to start. The side then counts as started and ended,
        // so the turns below neither start it again nor wait for it.
        started[side] = true;
        t.events << name(side) + (s.backup ? u" starts its backup"_s : u" starts its restore"_s);
        if (!ok) {
            ended[side] = true;
            t.endOrder[endedCount++] = side;
            t.events << name(side) + u" could not start"_s;
        }
    };
    // Lets go one user's hold only; whose turn it is stays with the caller.
    const auto release = [&](int side, const char* why) {
        LocalServer::releaseHeld(faultFile_, kUsers[sides[side].computer]);
        held[side] = false;
        t.events << name(side) + u" released"_s + QLatin1StringView(why);
    };
    // Lets events through until the side has ended or is held, a minute at most.
    const auto deadline = Clock::now() + std::chrono::minutes(1);
    // The deadline was fixed once, so the minute covers the whole meeting and not each wait. A
    // pass gives the jobs 2 ms of events and then looks at both sides, because after an early
    // release the other one may end or be held again during this wait.
    const auto waitFor = [&](int side) {
        while (!ended[side] && !held[side]) {
            if (Clock::now() > deadline) {
                t.hung = true;
                return;
            }
            QEventLoop loop;
            QTimer::singleShot(2, &loop, &QEventLoop::quit);
            loop.exec();
            for (int i : {0, 1}) {
                // The outcome is taken the moment the end is seen, and endOrder records which side
                // came first. Dropping the hold keeps a later pass from releasing a job that is
                // already over.
                if (started[i] && !ended[i] && !jobs[i]->StillExecuting()) {
                    ended[i] = true;
                    held[i] = false;
                    t.endOrder[endedCount++] = i;
                    t.runs[i].outcome = jobs[i]->outcome();
                    t.events << name(i) + u" ends"_s;
                }
            }
            for (const QString& h : LocalServer::readHeld(faultFile_, &heldAt_)) {
                for (int i : {0, 1}) {
                    // The space is part of the match: without it a line of the second user would
                    // also count as a hold of the first, whose name it begins with.
                    if (h.startsWith(kUsers[sides[i].computer] + u' ')) {
                        held[i] = true;
                        heldSince[i] = Clock::now();
                        t.events << name(i) + u" held at "_s + h.mid(h.indexOf(u' ') + 1);
                    }
                }
            }
            // A held job is let go before its time-out, whatever the other does.
            const int other = 1 - side;
            // Half the time-out is the limit: with 6 seconds, a job held for more than 3 is
            // released. If it were left longer, its end would be a time-out instead of the effect
            // of the other computer's steps.
            if (held[other] && Clock::now() - heldSince[other] > timeout / 2)
                release(other, " early: its time-out is near");
        }
    };
    start(0);
    int active = 0;
    // When waitFor() returns without giving up, the active side has ended or is held. The order of
    // the cases matters: start the other if it has not run yet, else give it the turn, and release
    // the active side itself only when the other has nothing left to do.
    while (!t.hung) {
        waitFor(active);
        const int other = 1 - active;
        if (!started[other]) {
            start(other);
            active = other;
        } else if (!ended[other]) {
            if (held[other])
                release(other, "");
            active = other;
        } else if (!ended[active]) {
            release(active, "");
        } else {
            break;
        }
    }
    if (t.hung) {
        t.events << u"a job did not end within a minute"_s;
        for (auto& job : jobs)
            if (job && job->StillExecuting())
                job->Cancel();
    }
    LocalServer::setFtpFaults(faultFile_, {});
    // A release file left behind could let the first hold of the next meeting through at once.
    for (const QString& user : kUsers)
        QFile::remove(faultFile_ + u".release."_s + user);
    jobs[0].reset();
    jobs[1].reset();
    readCommands();
    for (int i : {0, 1}) {
        Run& r = t.runs[i];
        r.ended = endedOf(r.outcome);
        if (!sides[i].backup && r.ended == Run::Ended::Ok)
            r.restored = contentOf(target(sides[i].computer));
        // QUIT is left out because it changes nothing on the disk and can arrive after the other
        // computer has moved on. Counting it would judge this job by a state the other one made.
        for (const LocalServer::FtpCommand& c : commands_)
            if (c.user == kUsers[sides[i].computer] && c.command != u"QUIT"_s)
                t.lastSeq[i] = std::max(t.lastSeq[i], c.seq);
    }
    return t;
}

// The run in a program of its own, killed once the server has answered the stopping command.
BackupRig::Run BackupRig::inTool(bool backup, const QByteArray& payload, int computer) {
    log_.clear();
    const QString marker = faultFile_ + u".stopped"_s;
    // A marker from an earlier run would end the wait below at once and get the tool killed before
    // its fault struck.
    QFile::remove(marker);
    QFile::remove(target(computer));
    // The tool takes the payload from the same file a restore would write to, so the target has
    // two roles: input for "put", output for "get".
    if (backup) {
        QFile f(target(computer));
        if (!f.open(QIODevice::WriteOnly) || f.write(payload) != payload.size())
            return {};
    }
    QProcess tool;
    // $JGB_REPLACE_TOOL names another build of it (a long walk run from a copy, say).
    const QString program = qEnvironmentVariable("JGB_REPLACE_TOOL", QStringLiteral(JGB_REPLACE_TOOL));
    QStringList arguments{backup ? u"put"_s : u"get"_s,
                          QString::number(server_->port()),
                          kUsers[computer],
                          kPassword,
                          kName,
                          u"-"_s,
                          target(computer),
                          QString::number(timeout_.count())};
    if (!ids_[computer].isEmpty())
        arguments << QString::fromLatin1(ids_[computer]);
    tool.start(program, arguments);
    Run r;
    if (!tool.waitForStarted(5000))
        return r;
    QElapsedTimer waited;
    waited.start();
    // Ends on the marker, on the tool's own exit or after 30 seconds. The marker tells that the
    // server has come to the stopping command, so the kill falls at a known place in the job.
    while (!QFile::exists(marker) && tool.state() != QProcess::NotRunning && waited.elapsed() < 30'000)
        tool.waitForFinished(2);
    // SIGKILL cannot be caught, so the program gets no chance to tidy up or say anything. What
    // lies on the server afterwards is what a crash at that command leaves.
    if (tool.state() != QProcess::NotRunning) {
        ::kill(pid_t(tool.processId()), SIGKILL);
        tool.waitForFinished(5000);
        r.ended = Run::Ended::Stopped;
    } else if (QFile::exists(marker)) {
        r.ended = Run::Ended::Stopped; // it ended on its own before the kill came: said nothing
    } else if (tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0) {
        // Exit code 0 is the only Ok. The outcome member is not filled on this path, so a failure
        // in the tool shows its reasons in the log alone.
        r.ended = Run::Ended::Ok;
        if (!backup)
            r.restored = contentOf(target(computer));
    }
    log_ = QString::fromUtf8(tool.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
    QFile::remove(marker);
    return r;
}

// ---- The walk -------------------------------------------------------------------------------

namespace {

// Choices come from random_, in the order the code asks for them. One more draw anywhere shifts
// all that follow, and a known seed then plays a different walk. Some choices also look at the
// commands of earlier runs, so a seed repeats as far as the server's traffic does.
class Walk {
  public:
    explicit Walk(const WalkOptions& o) : o_(o), random_(o.seed), rig_(kAccounts[o.account], o.timeout) {}

    WalkReport run();

  private:
    using Moment = LocalServer::FtpMoment;
    using File = Moment::File;
    // The record is that computer's own copy, and the two may drift apart: a backup sends the
    // computer's own edits, and only a restore step that ends Ok replaces them. The index selects
    // the user, the id and the target file.
    struct Computer {
        QString name;
        std::optional<QByteArray> record; // none before its first restore
        int edits = 0;
        int index = 0;
    };
    // Where a backup said Ok raises the floor: after the server's command of this number.
    struct OkPoint {
        qint64 seq;
        qint64 generation;
    };

    // Gives 0 to n - 1, so n must be at least 1; the distribution is undefined for an empty range.
    int below(int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(random_)); }
    // Weights need no fixed sum. With 60, 25 and 10 a draw of 70 passes the first, leaves 10 and
    // lands in the second; a weight of 0 is not reached. The reference points into the list, so
    // the result of a temporary list has to be copied within the same statement.
    template <typename T> const T& pick(const QList<std::pair<T, int>>& weighted) {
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
    void choosePlace(bool backup, Fault& f);
    void chooseOccurrence(bool backup, bool everyTime, Fault& f);
    Fault holdFault(bool backup, const QString& user);

    void fail(const QString& what);
    void checkMoments(const QList<Moment>& moments, bool alone, QList<OkPoint> okPoints = {});
    qint64 newestOf(const Moment& m) const;
    bool allowedBeside(const QString& suffix) const;
    bool isTemporary(const QString& suffix) const;
    // 0 and up are backups made by the walk, -1 is the file that lay there before it, and -2
    // stands for bytes nobody backed up.
    int attemptOf(const QByteArray& payload) const { return attempts_.value(sha(payload), -2); }
    void checkRestored(const QString& who, const QByteArray& bytes, qint64 floor);
    void checkBeside();
    void restoresAfter(const Computer& c);
    void step(int n);
    void alone(Computer& c);
    void closed(Computer& c);
    void together();

    WalkOptions o_;
    std::mt19937_64 random_;
    BackupRig rig_;
    WalkReport report_;
    Computer computers_[2] = {{u"A"_s, {}, 0, 0}, {u"B"_s, {}, 0, 1}};
    QHash<QByteArray, int> attempts_;        // a backed-up version by its bytes' hash: its attempt (-1 the
                                             // file of before)
    QHash<qint64, QByteArray> versionOf_;    // a generation: the hash of its record file's bytes
    QHash<QByteArray, int> madeBy_;          // a backed-up version's hash: the computer that made it
    QHash<QByteArray, qint64> generationOf_; // a version's hash: the highest generation it was
                                             // seen whole with
    QByteArray before_;                      // the hash of the file of before under the name, if any
    int nextAttempt_ = 0;
    // Starts at -2, no backup known; -1 means the file of before. From -1 upwards a fault-free
    // restore has to succeed.
    int lastOk_ = -2;           // the attempt of the last backup said Ok
    qint64 lastOkGen_ = -1;     // the highest generation said Ok
    // Unlike lastOkGen_ it also counts copies of backups that failed or were stopped, and it
    // follows the disk down as well as up.
    qint64 newest_ = -1;        // the newest whole copy the server was last seen holding
    Moment state_;              // what the server was last seen holding
    bool togetherSeen_ = false; // attempts no longer follow generations
    int step_ = 0;
    bool atOnce_ = false;                            // this step's computers act at once
    QStringList trace_;                              // the steps so far, in words
    QString stepLog_;                                // this step's moments and program log, for a failure
    // Index 0 is the last restore and 1 the last backup; faults and holds are aimed at commands
    // found here.
    QList<LocalServer::FtpCommand> lastCommands_[2]; // of the last restore and backup without a stop
    int failuresThisStep_ = 0;
};

// A word has 5 to 29 letters. The step's number in the key keeps lines of different steps apart,
// so an edit does not repeat an earlier version by chance.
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
    // Below 1600 bytes the record grows, from 12000 on it shrinks, and in between it grows 7 times
    // in 10. Only the middle range draws a number.
    const bool grow = r.size() < 1600 || (r.size() < 12000 && below(10) < 7);
    if (grow) {
        r += lines(10 + below(150));
        return;
    }
    QList<QByteArray> ls = r.split('\n');
    // At least 10 pieces go, if 40 remain. With 200 pieces the draw is 0 to 99, so 91 to 190 are
    // kept.
    const int keep = std::max<int>(40, int(ls.size()) - 10 - below(int(ls.size()) / 2));
    ls = ls.mid(0, keep);
    // The split took only the LF away, so the pieces still end in CR and the new first line has to
    // bring its own.
    ls[0] = "[R " + c.name.toLatin1() + " " + QByteArray::number(step_) + "]\r";
    r = ls.join('\n') + "\n";
}

namespace {

const QStringList kOnFiles{u"STOR"_s, u"RETR"_s, u"SIZE"_s, u"RNFR"_s, u"RNTO"_s, u"DELE"_s};
const QStringList kListings{u"NLST"_s, u"LIST"_s, u"MLSD"_s};

QString patternOf(const LocalServer::FtpCommand& c) {
    if (!kOnFiles.contains(c.command))
        return u"*"_s;
    // A computer's own temporary copy ends in ".part" too and so shares the pattern of the plain
    // one.
    return c.argument.endsWith(u".part"_s)  ? u"*.part"_s
           : c.argument.endsWith(u".old"_s) ? u"*.old"_s
                                            : u"*.qbx"_s;
}

} // namespace

// The command a fault strikes: mostly one the last such run sent (the server is much as it left
// it), else any.
void Walk::choosePlace(bool backup, Fault& f) {
    const QList<std::pair<QString, int>> commands =
        backup ? QList<std::pair<QString, int>>{{u"STOR"_s, 24}, {u"RETR"_s, 16}, {u"SIZE"_s, 12},
                                                {u"RNFR"_s, 5},  {u"RNTO"_s, 12}, {u"DELE"_s, 12},
                                                {u"NLST"_s, 8},  {u"TYPE"_s, 3},  {u"EPSV"_s, 3},
                                                {u"USER"_s, 2},  {u"PASS"_s, 3}}
               : QList<std::pair<QString, int>>{{u"RETR"_s, 45}, {u"NLST"_s, 20}, {u"TYPE"_s, 5},
                                                {u"EPSV"_s, 10}, {u"USER"_s, 5},  {u"PASS"_s, 10}};
    const QList<LocalServer::FtpCommand>& before = lastCommands_[backup ? 1 : 0];
    // Seven times in ten a command of the last run of the same sort is taken, evenly over its
    // list, so a command sent often is struck more often. The weighted table serves the rest and
    // the first run, and reaches commands that the last run did not send.
    if (!before.isEmpty() && below(10) < 7) {
        const int at = below(int(before.size()));
        f.command = before[at].command;
        f.namePattern = patternOf(before[at]);
    } else {
        f.command = pick(commands);
        f.namePattern =
            kOnFiles.contains(f.command)
                ? pick(QList<std::pair<QString, int>>{{u"*.qbx"_s, 40}, {u"*.part"_s, 35}, {u"*.old"_s, 25}})
                : u"*"_s;
    }
}

void Walk::chooseOccurrence(bool backup, bool everyTime, Fault& f) {
    // 0, for every occurrence, has weight 0 unless the kind can stand for a lasting refusal.
    f.occurrence = pick(QList<std::pair<int, int>>{{1, 60}, {2, 25}, {3, 10}, {0, everyTime ? 5 : 0}});
    const QList<LocalServer::FtpCommand>& before = lastCommands_[backup ? 1 : 0];
    if (f.occurrence > 0 && !before.isEmpty()) {
        // The n-th such command of the last run, where it had n of them.
        int count = 0;
        for (const LocalServer::FtpCommand& c : before)
            count += c.command == f.command && patternOf(c) == f.namePattern;
        // If the last run sent three such commands, one of 1 to 3 is drawn in place of the
        // weighted guess. Otherwise a fault set for a third command that comes once would often
        // not strike.
        if (count > 0)
            f.occurrence = 1 + below(count);
    }
}

std::optional<Fault> Walk::chooseFault(bool backup) {
    // One run in ten stays without a fault, so the walk also passes through plain successes.
    if (below(10) == 0)
        return std::nullopt;
    Fault f;
    choosePlace(backup, f);
    QList<std::pair<FaultKind, int>> kinds{{FaultKind::Refused450, 10},  {FaultKind::Bare550, 8},
                                           {FaultKind::MultiLine550, 8}, {FaultKind::Dropped, 12},
                                           {FaultKind::Silent, 3},       {FaultKind::SilentAfter, 3},
                                           {FaultKind::Stopped, 8}};
    // These kinds cut or shorten the data of a transfer, so they are offered only for the two
    // commands that carry a file.
    if (f.command == u"STOR"_s || f.command == u"RETR"_s)
        kinds += {{FaultKind::Cut, 14},
                  {FaultKind::CutDown, 10},
                  {FaultKind::Early226, 12},
                  {FaultKind::CutStopped, 8}};
    if (f.command == u"SIZE"_s)
        kinds += {{FaultKind::Size550, 15}, {FaultKind::Size502, 15}};
    if (o_.surveyFaults && kListings.contains(f.command))
        kinds += {{FaultKind::ListEmpty, 14},
                  {FaultKind::ListOmit, 20},
                  {FaultKind::ListCut, 12},
                  {FaultKind::ListFailed, 12}};
    f.kind = pick(kinds);
    // The pattern names the files the listing leaves out. The sixteen question marks fit a
    // computer's id, so that row hides the temporary copies alone, while "*" hides everything.
    if (f.kind == FaultKind::ListOmit)
        f.names = pick(QList<std::pair<QString, int>>{{u"*.qbx"_s, 30},
                                                      {u"*.part"_s, 20},
                                                      {u"*.????????????????.part"_s, 20},
                                                      {u"*.old"_s, 10},
                                                      {u"*.old-*"_s, 5},
                                                      {u"*"_s, 10}});
    // Every such command refused: an account's or a server's way, not a passing fault.
    const bool everyTime = f.kind == FaultKind::Refused450 || f.kind == FaultKind::Bare550 ||
                           f.kind == FaultKind::MultiLine550 || f.kind == FaultKind::Size550 ||
                           f.kind == FaultKind::Size502 || f.kind == FaultKind::ListEmpty ||
                           f.kind == FaultKind::ListOmit || f.kind == FaultKind::ListFailed;
    chooseOccurrence(backup, everyTime, f);
    return f;
}

Fault Walk::holdFault(bool backup, const QString& user) {
    Fault f;
    // Mostly a step that changes or reads a copy, where another computer's steps in between
    // matter most. A QUIT held holds nothing up: the job has ended.
    QList<LocalServer::FtpCommand> steps;
    for (const LocalServer::FtpCommand& c : lastCommands_[backup ? 1 : 0])
        if (kOnFiles.contains(c.command))
            steps.append(c);
    if (!steps.isEmpty() && below(10) < 6) {
        const LocalServer::FtpCommand& c = steps[below(int(steps.size()))];
        f.command = c.command;
        f.namePattern = patternOf(c);
    }
    // choosePlace() can pick a QUIT from the last run, so it is asked up to four times. An empty
    // command, when no file step was taken above, also leads in here.
    for (int tries = 0; tries < 4 && (f.command.isEmpty() || f.command == u"QUIT"_s); ++tries)
        choosePlace(backup, f);
    f.kind = FaultKind::Hold;
    // Passing false rules out occurrence 0, so a hold strikes a single command and needs a single
    // release.
    chooseOccurrence(backup, false, f);
    // Ties the hold to one computer; otherwise it could stop the other one's command of the same
    // sort.
    f.user = user;
    return f;
}

// Records and returns, so the checks after it still run. A step reports at most three failures;
// its first carries the step's log and the walk's first also the server's. stepLog_ therefore has
// to be filled before the checks of a step begin.
void Walk::fail(const QString& what) {
    ++failuresThisStep_;
    if (failuresThisStep_ > 3)
        return;
    QString text = u"seed %1, %2 steps, %3%4: step %5%6: %7"_s.arg(o_.seed)
                       .arg(o_.steps)
                       .arg(QString::fromLatin1(kAccounts[o_.account].what),
                            o_.surveyFaults ? u", survey faults"_s : QString())
                       .arg(step_)
                       .arg(atOnce_ ? u" (both at once)"_s : QString(), what);
    text += u"\n  the steps up to it:\n    "_s +
            trace_.mid(std::max<qsizetype>(0, trace_.size() - 8)).join(u"\n    "_s);
    if (failuresThisStep_ == 1)
        text += u"\n"_s + stepLog_;
    if (report_.failures.isEmpty())
        text += u"\n  the end of the server's log:\n    "_s + rig_.serverLog().split(u'\n').join(u"\n    "_s);
    report_.failures.append(text);
}

// Needs the ids set by run(). A temporary copy of an id that belongs to neither computer is not
// recognised, and is reported as a file that should not be there.
bool Walk::isTemporary(const QString& suffix) const {
    for (int i : {0, 1})
        if (!rig_.computerId(i).isEmpty() &&
            suffix == u"."_s + QString::fromLatin1(rig_.computerId(i)) + u".part"_s)
            return true;
    return false;
}

// What the program may leave beside the name: its places, the strays of earlier versions and each
// computer's own temporary copy.
bool Walk::allowedBeside(const QString& suffix) const {
    // 11 characters are ".old-" and six more, as in ".old-ab12cd", the same length run() gives the
    // stray it lays.
    return suffix.isEmpty() || suffix == u".part"_s || suffix == u".old"_s ||
           (suffix.size() == 11 && suffix.startsWith(u".old-"_s)) || isTemporary(suffix);
}

// -1 means nothing to restore from. With g4 whole under the name, a cut g5 in ".part" and a whole
// g3 in ".old", the answer is 4. The file of before has no seal and counts as generation 0, but
// only under the name itself and with its bytes unchanged; strays do not count.
qint64 Walk::newestOf(const Moment& m) const {
    qint64 newest = -1;
    for (const auto& [suffix, file] : m.files) {
        const bool restorable =
            suffix.isEmpty() || suffix == u".part"_s || suffix == u".old"_s || isTemporary(suffix);
        if (restorable && file.kind == File::Kind::Whole)
            newest = std::max(newest, file.generation);
        if (suffix.isEmpty() && file.kind == File::Kind::Unsealed && !before_.isEmpty() &&
            file.sha256 == before_)
            newest = std::max<qint64>(newest, 0);
    }
    return newest;
}

// The commands of the last run, numbered in the order the server carried them out.
QString commandsOf(const BackupRig& rig) {
    QStringList out;
    for (const LocalServer::FtpCommand& c : rig.commands())
        out << u"#%1 %2 %3 %4"_s.arg(c.seq).arg(c.user, c.command, c.argument);
    return u"\n  the commands:\n    "_s + out.join(u"\n    "_s);
}

// One line per moment, such as "#12", the place, then "name g4 1a2b3c, .part cut g5". Six hex
// digits of the hash are enough to tell the versions of a walk apart by eye.
QString describeMoment(const LocalServer::FtpMoment& m) {
    QStringList files;
    for (const auto& [suffix, file] : m.files) {
        const QString n = suffix.isEmpty() ? u"name"_s : suffix;
        switch (file.kind) {
        case LocalServer::FtpMoment::File::Kind::Whole:
            files << u"%1 g%2 %3"_s.arg(n).arg(file.generation).arg(QString::fromLatin1(file.sha256.left(6)));
            break;
        case LocalServer::FtpMoment::File::Kind::Cut:
            files << u"%1 cut g%2"_s.arg(n).arg(file.generation);
            break;
        case LocalServer::FtpMoment::File::Kind::Unsealed:
            files << n + u" unsealed"_s;
            break;
        }
    }
    return u"#%1 "_s.arg(m.seq) + m.at + u": "_s + (files.isEmpty() ? u"(nothing)"_s : files.join(u", "_s));
}

// What a failing step prints: the server's moments, the commands and the program's log under its title.
QString stepLogOf(const BackupRig& rig, const QList<LocalServer::FtpMoment>& moments, const QString& logTitle) {
    QStringList seen;
    for (const LocalServer::FtpMoment& m : moments)
        seen << describeMoment(m);
    return u"  what the server held on the way:\n    "_s + seen.join(u"\n    "_s) + commandsOf(rig) + u"\n  "_s +
           logTitle + u":\n    "_s + rig.log().join(u"\n    "_s);
}

// Each moment against the invariants; `alone`: one computer acted. A backup said Ok raises the
// floor after its last command (okPoints, in the order of their numbers).
void Walk::checkMoments(const QList<Moment>& moments, bool alone, QList<OkPoint> okPoints) {
    for (const Moment& m : moments) {
        // An Ok point at command 40 leaves moment 40 to the old floor and raises it for moment 41.
        // Raising it sooner would blame the server for not yet holding a copy that was still on
        // its way.
        while (!okPoints.isEmpty() && okPoints.first().seq < m.seq)
            lastOkGen_ = std::max(lastOkGen_, okPoints.takeFirst().generation);
        for (const auto& [suffix, file] : m.files) {
            if (!allowedBeside(suffix))
                fail(u"a file beside the name that no backup should leave: "_s + suffix);
            if (file.kind != File::Kind::Whole)
                continue;
            if (!attempts_.contains(file.sha256))
                fail(u"a whole copy on the server of no version backed up (%1)"_s.arg(describeMoment(m)));
            // checkRestored() looks the generation up here, so the moments of a run have to be
            // taken in before its restored bytes are judged.
            generationOf_[file.sha256] = std::max(generationOf_.value(file.sha256, -1), file.generation);
            // Two computers may both seal the generation after the one they saw: one that cannot see
            // the other's copy (in flight, or left by a job that failed, and no listing shows it).
            // One computer never seals two versions alike.
            const QByteArray known = versionOf_.value(file.generation);
            // The two defaults differ on purpose: versions without a known maker do not count as
            // made by the same one. A and B may both have a g6, but two different g6 from A are a
            // failure.
            if (!known.isEmpty() && known != file.sha256 &&
                madeBy_.value(known, -1) == madeBy_.value(file.sha256, -2))
                fail(u"two versions of generation %1 from one computer (%2)"_s.arg(file.generation)
                         .arg(describeMoment(m)));
            versionOf_.insert(file.generation, file.sha256);
        }
        const qint64 newest = newestOf(m);
        // A computer acting alone must not lower the newest whole copy at any moment. With two at
        // work a step down is tolerated here as long as some whole copy remains, and the floor
        // below still catches the loss of one said Ok.
        if (alone && newest < newest_)
            fail(u"the newest whole copy went, g%1 → g%2, at %3"_s.arg(newest_).arg(newest).arg(
                describeMoment(m)));
        else if (newest < 0 && newest_ >= 0)
            fail(u"no whole copy left, at %1"_s.arg(describeMoment(m)));
        if (newest < lastOkGen_)
            fail(u"no copy as new as the newest backup said Ok (g%1) at %2"_s.arg(lastOkGen_)
                     .arg(describeMoment(m)));
        // Updated even after a failure, so the next moment is compared with the one just before it
        // and one loss is not reported again as a drop.
        newest_ = newest;
        state_ = m;
    }
    // Points after the last moment had nothing left to judge, but the restores that follow must be
    // held to them.
    for (const OkPoint& p : okPoints)
        lastOkGen_ = std::max(lastOkGen_, p.generation);
}

// Beside the name, besides the computers' own copies and the strays of an earlier version (which
// an account that may not delete keeps), at most two of the places.
void Walk::checkBeside() {
    const QStringList beside = rig_.beside();
    if (std::count_if(beside.begin(), beside.end(),
                      [this](const QString& s) { return !isTemporary(s) && !s.startsWith(u".old-"_s); }) > 2)
        fail(u"beside the name: "_s + beside.join(u' '));
}

// The floor comes from the caller because it depends on when the restore ran: a job running beside
// another may rightly have read the server before the other's Ok.
void Walk::checkRestored(const QString& who, const QByteArray& bytes, qint64 floor) {
    const int got = attemptOf(bytes);
    if (got < -1) {
        fail(who + u" put %1 bytes in place that are no version backed up"_s.arg(bytes.size()));
        return;
    }
    // Attempt numbers follow the order of the backups only while the computers take turns. After
    // the first step with both at once, the generation is the only measure left.
    if (!togetherSeen_ && got < lastOk_)
        fail(who +
             u" gave attempt %1, older than the last backup said Ok (attempt %2)"_s.arg(got).arg(lastOk_));
    // Bytes that were backed up but not seen whole on the server give -1, which fails as soon as
    // any backup has been said Ok.
    const qint64 generation = generationOf_.value(sha(bytes), -1);
    if (generation < floor)
        fail(who + u" gave attempt %1 of g%2, older than the newest backup said Ok (g%3)"_s.arg(got)
                       .arg(generation)
                       .arg(floor));
}

// The next restore, without a fault, from the other computer and then from this one.
void Walk::restoresAfter(const Computer& c) {
    // The other computer goes first, since it took no part in the step just played. What these
    // restores bring is only checked and not kept as the computer's record, so the two copies can
    // stay apart.
    for (const Computer* from : {static_cast<const Computer*>(&computers_[c.index == 0 ? 1 : 0]), &c}) {
        const BackupRig::Run next = rig_.restore({}, from->index);
        checkMoments(rig_.moments(), true);
        const QString who = u"a fault-free restore on computer "_s + from->name;
        if (next.ended == BackupRig::Run::Ended::Ok) {
            // A restore may fail only where nothing can be expected: no file of before, no backup
            // said Ok and no whole copy seen.
            checkRestored(who, next.restored, lastOkGen_);
        } else if (lastOk_ >= -1 || newest_ >= 0) {
            fail(who + u" failed (%1) while a whole copy lay on the server"_s.arg(next.outcome.error) +
                 u"\n  its log:\n    "_s + rig_.log().join(u"\n    "_s) +
                 commandsOf(rig_).replace(u"\n  "_s, u"\n  its "_s));
        }
        if (below(2) == 0)
            break; // one computer is enough most of the time
    }
}

namespace {

// Indexed by the value of Run::Ended, so the order has to match that enum.
const char* const kEnded[] = {"Ok", "NotFound", "Failed", "stopped"};

QString endedText(const BackupRig::Run& r) {
    QString out = QLatin1StringView(kEnded[int(r.ended)]);
    if (r.ended == BackupRig::Run::Ended::Failed && !r.outcome.error.isEmpty())
        out += u" ("_s + r.outcome.error + u')';
    return out;
}

// The files of the backup's folder with their bytes.
QMap<QString, QByteArray> folderOf(const BackupRig& rig) {
    // Taken straight from the disk, so it also works while the folder is closed to the FTP
    // account. Two of these maps are equal only if names and bytes all agree.
    QMap<QString, QByteArray> out;
    const QFileInfo name(rig.remote());
    for (const QFileInfo& f : name.dir().entryInfoList(QDir::Files | QDir::Hidden)) {
        QFile file(f.filePath());
        if (file.open(QIODevice::ReadOnly))
            out.insert(f.fileName(), file.readAll());
    }
    return out;
}

} // namespace

void Walk::step(int n) {
    step_ = n;
    failuresThisStep_ = 0;
    atOnce_ = false;
    if (o_.surveyFaults) {
        // Of 100 draws, 25 lead to both computers at once, 6 to a closed folder and the other 69
        // to a single job. A walk without the survey's faults does not draw here at all.
        const int kind = below(100);
        if (kind < 25) {
            together();
            return;
        }
        if (kind < 31) {
            closed(computers_[below(2)]);
            return;
        }
    }
    alone(computers_[below(2)]);
}

void Walk::alone(Computer& c) {
    // A computer that has no record yet can only restore, and in that case no number is drawn.
    const bool backup = c.record && below(100) < 55;
    const std::optional<Fault> fault = chooseFault(backup);
    // Kept aside because checkMoments() moves newest_ on, while the Ok below is measured against
    // the state before the run.
    const qint64 newestBefore = newest_;
    QByteArray payload;
    int attempt = -2;
    if (backup) {
        edit(c);
        payload = *c.record;
        // Registered before the run and whatever its end: a backup that fails or is killed may
        // still leave its copy whole on the server, and a later restore may rightly bring it.
        attempt = nextAttempt_++;
        attempts_.insert(sha(payload), attempt);
        madeBy_.insert(sha(payload), c.index);
    }
    QString what = u"%1: computer %2 %3"_s.arg(step_).arg(
        c.name,
        backup ? u"backs up %1 bytes (attempt %2)"_s.arg(payload.size()).arg(attempt) : u"restores"_s);
    what += fault ? u", fault "_s + BackupRig::describe(*fault) : u", no fault"_s;
    const QList<Fault> faults = fault ? QList<Fault>{*fault} : QList<Fault>{};
    const BackupRig::Run r = backup ? rig_.backup(payload, faults, c.index) : rig_.restore(faults, c.index);
    const QStringList struck = rig_.fired();
    // A stopped run sent only the beginning of its commands and would draw later faults towards
    // the early ones.
    if (r.ended != BackupRig::Run::Ended::Stopped)
        lastCommands_[backup ? 1 : 0] = rig_.commands();
    what += u" → "_s + endedText(r);
    if (!struck.isEmpty())
        what += u"; struck: "_s + struck.join(u", "_s);
    trace_.append(what);
    if (o_.verbose)
        std::printf("%s\n", qPrintable(what));
    report_.struck += struck.isEmpty() ? 0 : 1;
    if (!struck.isEmpty() && fault)
        ++report_.kinds[LocalServer::faultKindName(fault->kind)];
    const QList<Moment> moments = rig_.moments();
    stepLog_ = stepLogOf(rig_, moments, u"the program's log"_s);
    checkMoments(moments, true);

    const bool ok = r.ended == BackupRig::Run::Ended::Ok;
    if (r.ended == BackupRig::Run::Ended::Stopped)
        ++report_.stopped;
    if (backup && ok) {
        ++report_.backupsOk;
        qint64 generation = -1;
        const std::optional<QByteArray> under = rig_.wholeUnderName(&generation);
        // No whole copy gives an empty optional, which also differs from the payload, so both
        // cases end in this failure.
        if (under != payload)
            fail(u"a backup said Ok, yet the name does not hold its copy whole"_s);
        else if (generation <= newestBefore)
            fail(u"a backup said Ok as g%1, no newer than g%2 before it"_s.arg(generation).arg(newestBefore));
        // The floor rises only after the run's own moments were checked, since those came before
        // the job had said Ok.
        lastOk_ = attempt;
        lastOkGen_ = std::max(lastOkGen_, generation);
        // One leftover is tolerated after an Ok, a second is not. Accounts that may not delete are
        // spared the check.
        if (kAccounts[o_.account].mayDelete && rig_.beside().size() > 1)
            fail(u"a backup said Ok left beside the name: "_s + rig_.beside().join(u' '));
    }
    if (!backup && ok) {
        ++report_.restoresOk;
        checkRestored(u"a restore said Ok"_s, r.restored, lastOkGen_);
        c.record = r.restored;
    }
    // One fault cannot make every place read as no file: a listing is no proof of absence.
    if (!backup && r.ended == BackupRig::Run::Ended::NotFound && newestBefore >= 0 && newest_ >= 0)
        fail(u"a restore said there is no backup on the server while a whole copy lay there"_s);
    checkBeside();
    restoresAfter(c);
}

// A backup or a restore while the backup's folder is closed to the account: it fails, and the
// server's disk stays as it was.
void Walk::closed(Computer& c) {
    ++report_.closed;
    const bool backup = c.record && below(100) < 50;
    const bool asVsftpd = below(2) == 0;
    QByteArray payload;
    if (backup) {
        edit(c);
        payload = *c.record;
        // This backup has to fail, yet its version is registered: should its copy reach the server
        // all the same, the failure then names the changed disk and not unknown bytes.
        attempts_.insert(sha(payload), nextAttempt_++);
        madeBy_.insert(sha(payload), c.index);
    }
    const QMap<QString, QByteArray> before = folderOf(rig_);
    rig_.closeFolderForNextRun(asVsftpd);
    const BackupRig::Run r = backup ? rig_.backup(payload, {}, c.index) : rig_.restore({}, c.index);
    const QString what =
        u"%1: computer %2 %3 in a folder closed to the account (listing %4) → %5"_s.arg(step_).arg(
            c.name, backup ? u"backs up"_s : u"restores"_s,
            asVsftpd ? u"answered as vsftpd does"_s : u"refused"_s, endedText(r));
    trace_.append(what);
    if (o_.verbose)
        std::printf("%s\n", qPrintable(what));
    stepLog_ = u"  the program's log:\n    "_s + rig_.log().join(u"\n    "_s);
    checkMoments(rig_.moments(), true);
    // Read and thrown away, so that nothing recorded in this run is counted as struck in the next
    // step.
    rig_.fired();
    if (r.ended == BackupRig::Run::Ended::Failed && r.outcome.failure == platform::TransferFailure::NotWhole)
        fail(u"a restore in a folder closed to the account found copies, none whole"_s);
    if (r.ended != BackupRig::Run::Ended::Failed)
        fail(u"a %1 in a folder closed to the account ended %2, not Failed"_s.arg(
            backup ? u"backup"_s : u"restore"_s, QLatin1StringView(kEnded[int(r.ended)])));
    if (folderOf(rig_) != before)
        fail(u"the server's disk changed in a folder closed to the account"_s);
    // The closing lasted for one run, so these restores find the folder open and show that the
    // copies are still there.
    restoresAfter(c);
}

// Both computers at once: the first's job is held at a command chosen by the seed while the
// other's runs to its end or to its own hold, and so on (see BackupRig::together).
void Walk::together() {
    ++report_.together;
    togetherSeen_ = true;
    atOnce_ = true;
    // Side 0 starts and is held first, so this draw decides which computer has its job
    // interrupted. From here on side and computer are different numbers.
    const int first = below(2);
    BackupRig::Side sides[2];
    int attempts[2] = {-2, -2};
    QList<Fault> faults;
    QString what = u"%1: at once:"_s.arg(step_);
    for (int i : {0, 1}) {
        Computer& c = computers_[i == 0 ? first : 1 - first];
        sides[i].computer = c.index;
        sides[i].backup = c.record && below(100) < 75;
        if (sides[i].backup) {
            edit(c);
            sides[i].payload = *c.record;
            attempts[i] = nextAttempt_++;
            attempts_.insert(sha(sides[i].payload), attempts[i]);
            madeBy_.insert(sha(sides[i].payload), c.index);
        }
        what += u" computer %1 %2"_s.arg(
            c.name, sides[i].backup
                        ? u"backs up %1 bytes (attempt %2)"_s.arg(sides[i].payload.size()).arg(attempts[i])
                        : u"restores"_s);
        // The first is held once or twice; the second mostly too.
        const int holds = i == 0 ? 1 + (below(100) < 30) : below(100) < 60;
        for (int h = 0; h < holds; ++h)
            faults.append(holdFault(sides[i].backup, kUsers[c.index]));
        what += i == 0 ? u";"_s : QString();
    }
    // At times a fault of another kind strikes one of them, none that waits out a time-out or
    // stops the program.
    if (below(100) < 40) {
        const int side = below(2);
        std::optional<Fault> f = chooseFault(sides[side].backup);
        if (f) {
            // A silent server would use up the time-out that the holds depend on, and a stop would
            // need a separate process, while both jobs run in this one. The nearest kinds that end
            // quickly take their place.
            if (f->kind == FaultKind::Silent || f->kind == FaultKind::SilentAfter ||
                f->kind == FaultKind::Stopped)
                f->kind = FaultKind::Dropped;
            else if (f->kind == FaultKind::CutStopped || f->kind == FaultKind::CutDown)
                f->kind = FaultKind::Cut;
            f->user = kUsers[sides[side].computer];
            faults.append(*f);
        }
    }
    QStringList described;
    for (const Fault& f : faults)
        described << BackupRig::describe(f) + u" of "_s + f.user;
    what += u"; faults "_s + described.join(u", "_s);
    const qint64 newestBefore = newest_;
    const qint64 floorBefore = lastOkGen_;
    const Moment stateBefore = state_;
    // At least 6 seconds, even in a walk with a short time-out: a hold is released early after
    // half of it, which leaves the other job 3 seconds.
    const std::chrono::milliseconds timeout =
        std::max<std::chrono::milliseconds>(o_.timeout, std::chrono::seconds(6));
    const BackupRig::Together t = rig_.together(sides, faults, timeout);
    const QStringList struck = rig_.fired();
    for (const QString& s : struck)
        report_.held += s.contains(u" hold "_s);
    report_.struck += struck.isEmpty() ? 0 : 1;
    what += u" → "_s + endedText(t.runs[0]) + u", "_s + endedText(t.runs[1]) + u"\n      "_s +
            t.events.join(u"; "_s);
    trace_.append(what);
    if (o_.verbose)
        std::printf("%s\n", qPrintable(what));
    const QList<Moment> moments = rig_.moments();
    stepLog_ = stepLogOf(rig_, moments, u"the program's log (both computers)"_s);
    if (t.hung)
        fail(u"the two jobs did not end within a minute"_s);

    // What the server held after the command of that number.
    const auto stateAt = [&](qint64 seq) {
        // The moments come in order, so the last one that fits wins: with moments 10, 14 and 20,
        // command 17 saw the state of 14. Before the first moment the state left by the previous
        // step holds.
        Moment at = stateBefore;
        for (const Moment& m : moments)
            if (m.seq <= seq)
                at = m;
        return at;
    };
    // The generations of the versions this step put, for the restores' checks before the moments'.
    for (const Moment& m : moments)
        for (const auto& [suffix, file] : m.files)
            if (file.kind == File::Kind::Whole)
                generationOf_[file.sha256] = std::max(generationOf_.value(file.sha256, -1), file.generation);
    QList<OkPoint> okPoints;
    int lastOkSide = -1;
    for (int i : {0, 1}) {
        const BackupRig::Run& r = t.runs[i];
        const Computer& c = computers_[sides[i].computer];
        if (r.ended != BackupRig::Run::Ended::Ok)
            continue;
        if (!sides[i].backup) {
            ++report_.restoresOk;
            // Measured against the floor from before the step, because the other computer's backup
            // may have been said Ok after this restore had read its copy.
            checkRestored(u"a restore said Ok on computer "_s + c.name, r.restored, floorBefore);
            continue;
        }
        ++report_.backupsOk;
        // Judged at the job's own last command and not at the end of the step, when the other
        // computer may already have put its copy under the name.
        const Moment at = stateAt(t.lastSeq[i]);
        const auto name =
            std::find_if(at.files.begin(), at.files.end(), [](const auto& f) { return f.first.isEmpty(); });
        if (name == at.files.end() || name->second.kind != File::Kind::Whole ||
            name->second.sha256 != sha(sides[i].payload)) {
            fail(
                u"computer %1's backup said Ok, yet the name did not hold its copy whole at its last command (%2)"_s
                    .arg(c.name, describeMoment(at)));
            // Such a backup raises no floor, so the later checks do not report the same missing
            // copy once more.
            continue;
        }
        if (name->second.generation <= newestBefore)
            fail(u"computer %1's backup said Ok as g%2, no newer than g%3 before it"_s.arg(c.name)
                     .arg(name->second.generation)
                     .arg(newestBefore));
        okPoints.append({t.lastSeq[i], name->second.generation});
        // With two backups said Ok, the one whose last command came later is taken as the last.
        if (lastOkSide < 0 || t.lastSeq[i] > t.lastSeq[lastOkSide])
            lastOkSide = i;
        if (kAccounts[o_.account].mayDelete) {
            // Another computer's copy in flight is not counted.
            const QString others =
                u"."_s + QString::fromLatin1(rig_.computerId(sides[1 - i].computer)) + u".part"_s;
            QStringList beside;
            for (const auto& [suffix, file] : at.files)
                if (!suffix.isEmpty() && suffix != others)
                    beside << suffix;
            if (beside.size() > 1)
                fail(u"computer %1's backup said Ok left beside the name: %2"_s.arg(c.name,
                                                                                    beside.join(u' ')));
        }
    }
    // checkMoments() consumes the points from the front and needs them in the order of the
    // commands, which need not be the order of the sides.
    std::sort(okPoints.begin(), okPoints.end(),
              [](const OkPoint& a, const OkPoint& b) { return a.seq < b.seq; });
    checkMoments(moments, false, okPoints);
    if (lastOkSide >= 0)
        lastOk_ = attempts[lastOkSide];
    // The records change only now: the checks above compare with what the sides sent, and the
    // restored bytes are the basis for later edits.
    for (int i : {0, 1})
        if (!sides[i].backup && t.runs[i].ended == BackupRig::Run::Ended::Ok)
            computers_[sides[i].computer].record = t.runs[i].restored;
    checkBeside();
    restoresAfter(computers_[sides[0].computer]);
}

WalkReport Walk::run() {
    if (!rig_.error().isEmpty()) {
        report_.failures.append(u"no server: "_s + rig_.error());
        return report_;
    }
    // Each computer's id, from a generator of its own: the walk's draws stay as they were.
    std::mt19937_64 ids(o_.seed ^ 0x5eedc0de);
    // The top bit is set, so the number always has 16 hex digits: a draw of 5 gives
    // 8000000000000005. A shorter id would slip past the sixteen question marks in the pattern for
    // temporary copies.
    const auto id = [&ids] { return QByteArray::number(ids() | (quint64(1) << 63), 16); };
    // Drawn in a statement of its own because the order in which call arguments are evaluated is
    // not fixed; two calls side by side could swap the ids between builds.
    const QByteArray first = id();
    rig_.setComputerIds(first, id());
    // Computer A's record; on some walks a file of before lies under the name from the start.
    computers_[0].record = "[R A 0]\r\n" + lines(60 + below(60));
    if (below(2) == 0) {
        // Laid without a seal. The model takes it as attempt -1 of generation 0, so a restore has
        // to bring it until a backup replaces it, and the first backup said Ok must come out above
        // 0.
        rig_.lay({}, computers_[0].record);
        before_ = sha(*computers_[0].record);
        attempts_.insert(before_, -1);
        generationOf_.insert(before_, 0);
        lastOk_ = -1;
        newest_ = 0;
    }
    // With the survey's faults, on some walks an earlier version's aside lies beside the name: it
    // is kept while it may be needed, never restored, and goes once the name holds a newer copy.
    if (o_.surveyFaults && below(2) == 0) {
        QString stray = u".old-"_s;
        while (stray.size() < 11)
            stray += QChar(u'a' + below(26));
        // Not entered in attempts_, so a restore that brought these bytes would be reported as no
        // version backed up.
        rig_.lay(stray, "[R stray]\r\n" + lines(20));
    }
    // A failed check does not end the walk: the model goes on from what the server really holds,
    // and later steps may still show more.
    for (int n = 1; n <= o_.steps; ++n) {
        step(n);
        ++report_.steps;
    }
    return report_;
}

} // namespace

WalkReport runWalk(const WalkOptions& options) {
    // The walk is a temporary, so its rig is destroyed when this statement ends and only the
    // report outlives it.
    return Walk(options).run();
}

} // namespace backupwalk
