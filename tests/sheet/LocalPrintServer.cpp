/*
 * Runs a private CUPS scheduler inside one folder, with a backend that saves each job as a PDF
 * file there, so that printing can be tested without a printer. start writes the folders, the
 * backend, the driver descriptions and the configuration, launches cupsd and returns once its
 * socket accepts a connection. A step that fails puts its reason in *error and gives back null.
 * While the server lives, pause and resume stop and continue the process by signals, and the
 * finished job of a queue is found at printedFile.
 */
#include "LocalPrintServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStandardPaths>

#include <chrono>
#include <csignal>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace printtest {
namespace {

// An empty mode leaves the permissions the system gave the new file. The file is closed before
// they are set, so its content is written out by then.
bool writeText(const QString& path, const QString& text, QFile::Permissions mode = {}) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text.toUtf8()) < 0)
        return false;
    f.close();
    return mode == QFile::Permissions{} || f.setPermissions(mode);
}

// Tries one real connection, since a socket file can exist with nobody listening on it. A path
// that does not fit counts as not accepting.
bool acceptsConnection(const QString& socketPath) {
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un sa{};
    // An equal size is refused too, because one byte must remain for the closing zero, which the
    // zeroed structure provides.
    if (path.size() >= qsizetype(sizeof sa.sun_path))
        return false;
    sa.sun_family = AF_UNIX;
    std::copy(path.begin(), path.end(), sa.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    ::close(fd);
    return ok;
}

// The lines of a driver description (PPD) for a paper: its size and where it can print.
struct PaperLines {
    QString size, region, area, dimension;
};
// A description gives the printable area as left, bottom, right and top, measured from the lower
// left corner, while edges are margin widths. Right and top are therefore subtracted from the
// size: Letter, 612 by 792 with margins of 18, gives "18 18 594 774".
PaperLines paperLines(const Paper& paper) {
    const QString n = paper.name;
    const QString dimension = u"%1 %2"_s.arg(paper.size.width()).arg(paper.size.height());
    const QString area = u"%1 %2 %3 %4"_s.arg(paper.edges.left())
                             .arg(paper.edges.bottom())
                             .arg(paper.size.width() - paper.edges.right())
                             .arg(paper.size.height() - paper.edges.top());
    const QString setup = u"\"<</PageSize[%1]>>setpagedevice\""_s.arg(dimension);
    return {u"*PageSize %1: %2\n"_s.arg(n, setup), u"*PageRegion %1: %2\n"_s.arg(n, setup),
            u"*ImageableArea %1: \"%2\"\n"_s.arg(n, area),
            u"*PaperDimension %1: \"%2\"\n"_s.arg(n, dimension)};
}

// A driver description whose default paper is `paper`, which offers Letter, A4 and A5 besides (as
// a generic printer's does), and which hands a PDF to the backend as it is.
QString ppd(const Paper& paper) {
    // The default paper goes in first, and a standard paper of the same name is left out, so no
    // paper is described twice.
    QList<Paper> papers{paper};
    for (const Paper& other : {Paper{.name = u"Letter"_s, .size = {612, 792}, .edges = {18, 18, 18, 18}},
                               Paper{.name = u"A4"_s, .size = {595, 842}, .edges = {18, 18, 18, 18}},
                               Paper{.name = u"A5"_s, .size = {421, 595}, .edges = {18, 18, 18, 18}}})
        if (other.name != paper.name)
            papers.append(other);
    // Collected by kind and not by paper, because the description lists all page sizes in one
    // block, then all regions, areas and dimensions.
    PaperLines all;
    for (const Paper& p : papers) {
        const PaperLines l = paperLines(p);
        all.size += l.size;
        all.region += l.region;
        all.area += l.area;
        all.dimension += l.dimension;
    }
    // The five texts are filled in by a single arg call, so a percent sign inside one of them is
    // not taken for another place. %1 appears four times, naming the same default paper for size,
    // region, area and dimension. The "-" in the cupsFilter2 line means that no filter program
    // runs.
    return uR"ppd(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "JGBTEST.PPD"
*Manufacturer: "JGB"
*Product: "(JGB Test)"
*ModelName: "JGB Test"
*ShortNickName: "JGB Test"
*NickName: "JGB Test"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsFilter2: "application/pdf application/vnd.cups-pdf 0 -"
*OpenUI *PageSize: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: %1
%2*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: %1
%3*CloseUI: *PageRegion
*DefaultImageableArea: %1
%4*DefaultPaperDimension: %1
%5)ppd"_s.arg(paper.name, all.size, all.region, all.area, all.dimension);
}

// The system's driver description `file` with `pageSize` its default paper, as lpadmin writes it
// for `-o PageSize=…`; empty where it cannot be read.
QString systemPpd(const QString& file, const QString& pageSize) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromLatin1(f.readAll());
    // Without a page size the file keeps its own defaults. With "A4", a line such as
    // "*DefaultPageSize: Letter" becomes "*DefaultPageSize: A4"; the multiline option lets ^ and $
    // match at each line instead of only at the ends of the text.
    if (!pageSize.isEmpty())
        for (const char* key : {"PageSize", "PageRegion", "ImageableArea", "PaperDimension"})
            text.replace(QRegularExpression(u"^\\*Default%1: .*$"_s.arg(QString::fromLatin1(key)),
                                            QRegularExpression::MultilineOption),
                         u"*Default%1: %2"_s.arg(QString::fromLatin1(key), pageSize));
    return text;
}

// The PWG name of a driver's paper, as the scheduler names a queue's default paper (media-default).
QString pwgName(const QString& ppdName) {
    // A paper missing from this table gives an empty name, and start then writes no media option
    // for the queue.
    static const QHash<QString, QString> names{{u"Letter"_s, u"na_letter_8.5x11in"_s},
                                               {u"Legal"_s, u"na_legal_8.5x14in"_s},
                                               {u"A4"_s, u"iso_a4_210x297mm"_s},
                                               {u"A5"_s, u"iso_a5_148x210mm"_s}};
    return names.value(ppdName);
}

// The default paper a driver description names.
QString defaultPageSize(const QString& description) {
    // "*DefaultPageSize: A4" gives "A4"; a description without such a line gives an empty string.
    const auto m = QRegularExpression(u"^\\*DefaultPageSize: *(\\S+)"_s, QRegularExpression::MultilineOption)
                       .match(description);
    return m.captured(1);
}

} // namespace

QString LocalPrintServer::scheduler() {
    // The folders are named because sbin is often absent from an ordinary user's PATH. The result
    // is empty where neither holds cupsd.
    return QStandardPaths::findExecutable(u"cupsd"_s, {u"/usr/sbin"_s, u"/usr/local/sbin"_s});
}

std::unique_ptr<LocalPrintServer> LocalPrintServer::start(const QString& folder, const QList<Queue>& queues,
                                                          const QString& defaultQueue, QString* error) {
    // Returning through fail also destroys the server made below, whose destructor ends a
    // scheduler that was already launched. The caller must pass a valid error pointer; it is
    // written on failure only.
    auto fail = [error](const QString& why) -> std::unique_ptr<LocalPrintServer> {
        *error = why;
        return nullptr;
    };
    std::unique_ptr<LocalPrintServer> server(new LocalPrintServer(folder));
    const QString sock = server->socket();
    // Checked up front because acceptsConnection answers false for such a path, which would
    // otherwise show up as a wait of 20 seconds and a misleading message.
    if (QFile::encodeName(sock).size() >= qsizetype(sizeof(sockaddr_un::sun_path)))
        return fail(u"the folder's path is too long for a domain socket: "_s + sock);

    // The scheduler runs the filters of a driver as its user lp, which must reach its programs
    // folder and the job's file: the folder is passed through, not listed or read.
    if (!QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ExeGroup | QFile::ExeOther))
        return fail(u"cannot open the folder to the scheduler's user"_s);
    QDir dir(folder);
    for (const char* sub : {"root", "bin", "bin/backend", "spool", "spool/tmp", "cache", "state", "log"})
        if (!dir.mkpath(QString::fromLatin1(sub)))
            return fail(u"cannot make the scheduler's folders"_s);
    // Its own programs folder: the system's helpers (cups-exec runs every backend) and our backend.
    for (const char* sub : {"daemon", "filter", "notifier"}) {
        const QString system = u"/usr/lib/cups/"_s + QString::fromLatin1(sub);
        // A helper folder the system lacks is skipped. Making a link fails where the name is
        // taken, so each start needs a folder without links from an earlier one.
        if (QFileInfo::exists(system) &&
            !QFile::link(system, dir.filePath(u"bin/"_s + QString::fromLatin1(sub))))
            return fail(u"cannot link "_s + system);
    }
    // Mode 0700: a scheduler run by root runs such a backend as root, so it may write in our folder.
    const QString backend = uR"(#!/bin/sh
[ $# -eq 0 ] && { echo 'direct jgbtest "Unknown" "Test file"'; exit 0; }
out="%1/printed-$PRINTER.pdf"
if [ $# -ge 6 ]; then cat "$6" > "$out.part"; else cat > "$out.part"; fi || exit 1
mv "$out.part" "$out"
)"_s.arg(folder);
    // CUPS calls a backend without arguments to list devices, and with a sixth argument when the
    // job is in a file; otherwise the job comes on standard input. The script writes to a .part
    // file and renames it at the end, so the PDF never appears under its final name half written.
    if (!writeText(dir.filePath(u"bin/backend/jgbtest"_s), backend,
                   QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return fail(u"cannot write the backend"_s);

    // Apart from the shared data, everything points into the test's folder, so the system's own
    // queues, spool and logs stay out of it.
    const QString files = uR"(ServerRoot %1/root
ServerBin %1/bin
DataDir /usr/share/cups
RequestRoot %1/spool
TempDir %1/spool/tmp
CacheDir %1/cache
StateDir %1/state
ErrorLog %1/log/error_log
AccessLog %1/log/access_log
PageLog %1/log/page_log
)"_s.arg(folder);
    // The domain socket is the only address listened on, so no network port is opened and a
    // scheduler already running on the machine does not get in the way.
    const QString conf = uR"(Listen %1
LogLevel info
Browsing No
WebInterface No
<Location />
Order allow,deny
Allow all
</Location>
<Policy default>
<Limit All>
Order deny,allow
</Limit>
</Policy>
)"_s.arg(sock);
    QString printers;
    for (const Queue& q : queues) {
        // A paper given for the queue wins and gets a generated description; a named driver is
        // read from the system; with neither, the queue has no description at all.
        const QString description = q.paper              ? ppd(*q.paper)
                                    : q.driver.isEmpty() ? QString()
                                                         : systemPpd(q.driver, q.pageSize);
        // An empty text for a named driver means that its file could not be read, so the start
        // stops here instead of setting up a queue without a driver.
        if (!q.driver.isEmpty() && description.isEmpty())
            return fail(u"cannot read the driver description "_s + q.driver);
        if (!description.isEmpty() && !dir.mkpath(u"root/ppd"_s))
            return fail(u"cannot make the folder of the driver descriptions"_s);
        if (!description.isEmpty() &&
            !writeText(dir.filePath(u"root/ppd/"_s + q.name + u".ppd"_s), description))
            return fail(u"cannot write the driver description of "_s + q.name);
        // A queue with a description has its default paper as its default media, as lpadmin leaves
        // it (libcups then fills the queue's "media" option with it).
        const QString media = description.isEmpty() ? QString() : pwgName(defaultPageSize(description));
        // The jgbtest in the device address is what makes CUPS pick the backend file of that name.
        // Stopped and accepting are separate: a stopped queue that accepts takes jobs and holds
        // them. The opening and closing tags both depend on the default queue's name and must
        // agree.
        printers += (q.name == defaultQueue ? u"<DefaultPrinter "_s : u"<Printer "_s) + q.name +
                    u">\nDeviceURI jgbtest:/\nState "_s + (q.stopped ? u"Stopped"_s : u"Idle"_s) +
                    u"\nAccepting "_s + (q.accepting ? u"Yes"_s : u"No"_s) + u"\nShared No\n"_s +
                    (media.isEmpty() ? QString() : u"Option media "_s + media + u'\n') +
                    (q.name == defaultQueue ? u"</DefaultPrinter>\n"_s : u"</Printer>\n"_s);
    }
    // All three files must be there before the launch, as cupsd reads them when it starts.
    if (!writeText(dir.filePath(u"cups-files.conf"_s), files) ||
        !writeText(dir.filePath(u"root/cupsd.conf"_s), conf) ||
        !writeText(dir.filePath(u"root/printers.conf"_s), printers))
        return fail(u"cannot write the scheduler's configuration"_s);

    QProcess& p = server->process_;
    p.setProgram(scheduler());
    // With -f the scheduler stays in the foreground, so the process id held by QProcess is the
    // scheduler's own. pause, resume and the destructor send their signals to that id.
    p.setArguments(
        {u"-f"_s, u"-c"_s, dir.filePath(u"root/cupsd.conf"_s), u"-s"_s, dir.filePath(u"cups-files.conf"_s)});
    p.setStandardOutputFile(dir.filePath(u"log/stdout"_s));
    p.setStandardErrorFile(dir.filePath(u"log/stdout"_s));
    // None outlives the test, a paused one neither (it would hold a SIGTERM until resumed).
    p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    p.start();
    if (!p.waitForStarted(10000))
        return fail(u"the scheduler did not start: "_s + p.errorString());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // A started process is not yet a listening one, so the socket is tried every 20 ms until it
    // answers.
    while (!acceptsConnection(sock)) {
        if (p.state() != QProcess::Running)
            return fail(u"the scheduler ended: "_s + server->logTail());
        if (std::chrono::steady_clock::now() > deadline)
            return fail(u"the scheduler did not listen within 20 s: "_s + server->logTail());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return server;
}

LocalPrintServer::~LocalPrintServer() {
    if (process_.state() == QProcess::NotRunning)
        return;
    // A stopped process does not act on SIGTERM until it is continued, so without this a paused
    // scheduler would sit out the five seconds and be killed.
    resume();
    process_.terminate(); // SIGTERM to its process id
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

// Returns true only when the process is seen to be stopped: the signal is sent at once, but the
// stop may take effect a little later, so the state is polled for up to ten seconds.
bool LocalPrintServer::pause() {
    const qint64 pid = process_.processId();
    // The id is 0 when nothing runs, and kill with 0 would stop the whole process group, the test
    // included.
    if (pid <= 0 || ::kill(pid_t(pid), SIGSTOP) != 0)
        return false;
    // Stopped once its state (the field after the parenthesised name) says so.
    const QString stat = u"/proc/%1/stat"_s.arg(pid);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        QFile f(stat);
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray line = f.readAll();
            // The last parenthesis is searched for because the name itself may contain some. From
            // "123 (cupsd) T 1" the rest is " T 1", which starts with T once trimmed.
            const qsizetype end = line.lastIndexOf(')');
            if (end >= 0 && line.mid(end + 1).trimmed().startsWith('T'))
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Continuing a process that is not stopped changes nothing, so this may be called without a pause
// before it. The check on the id keeps the signal from going to the test's own process group.
void LocalPrintServer::resume() {
    const qint64 pid = process_.processId();
    if (pid > 0)
        ::kill(pid_t(pid), SIGCONT);
}

QString LocalPrintServer::printedFile(const QString& queue) const {
    // Must match the name the backend script builds from $PRINTER. The file is missing until the
    // queue's first job is complete, and a later job of that queue replaces it.
    return folder_ + u"/printed-"_s + queue + u".pdf"_s;
}

QString LocalPrintServer::logTail() const {
    QString tail;
    // Up to 3000 bytes from the end of each file, the process's output first and the error log
    // after it. A file that does not exist yet is passed over, so this also works when the
    // scheduler fails early.
    for (const char* name : {"log/stdout", "log/error_log"}) {
        QFile f(folder_ + u'/' + QString::fromLatin1(name));
        if (f.open(QIODevice::ReadOnly))
            tail += QString::fromUtf8(f.readAll().right(3000));
    }
    return tail;
}

} // namespace printtest
