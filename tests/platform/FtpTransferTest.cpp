// FTP transfers against a real FTP server on 127.0.0.1: results, kinds of failure, whole-or-nothing
// downloads, names as bytes, the responsive wait, refusal of a second transfer and cancellation.
#include "platform/net/Transfer.h"
#include "support/NoRegularFiles.h"

#include "platform/ini/AtomicFile.h"
#include "platform/system/ProgramEnd.h"
#include "support/LocalServers.h"
#include "support/SlowLookup.h"
#include "support/Watchdog.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <ctime>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using platform::FtpOutcome;
using platform::FtpServer;
using platform::Transfer;
using platform::TransferFailure;
using platform::TransferResult;
using testsupport::LocalServer;

namespace {

// Runs uploads and downloads against a local FTP server and checks both ends: the outcome reported
// and the files really left on disk. SetUp() fills the server's folder, and each test that
// transfers then calls startServer() with its options before server() builds the address from the
// running port. Requests go out through Execute-style command lines or the typed calls, and
// RunTransfer() or WaitForTransfer() brings back the outcome. Slow, cut or silent servers hold a
// transfer in a chosen state long enough to cancel it, destroy it or end the program.
const QString kUser = u"tolvik"_s;
const QString kPassword = u"pa:ss@w/rd#1"_s; // would break an address if it ever went into one
const QString kReader = u"reader"_s;
const QString kNoRename = u"norename"_s; // may do all but rename
const QString kNoDelete = u"nodelete"_s; // may do all but delete
const QString kNeither = u"neither"_s;   // may do all but rename and delete
const QString kUnlisted = u"unlisted"_s; // may do all but rename and list: SIZE is answered 550

// The letters repeat every 23 bytes, which does not divide the usual power-of-two buffer sizes. A
// block lost, doubled or moved therefore shifts the letters and shows in a comparison: byte 1024
// is 'm', not 'a' again.
QByteArray pattern(qsizetype n) {
    QByteArray b(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        b[i] = char('a' + i % 23);
    return b;
}

// Every log line of the program, to check what never appears in one.
std::mutex logMutex;
// The list is a function's static, so it is built at first use and stays alive for a message
// handler that may be called from anywhere in the program.
QStringList& logLines() {
    static QStringList lines;
    return lines;
}
// Qt calls a message handler on whichever thread logs, so the append is done under the mutex.
void collectLog(QtMsgType, const QMessageLogContext&, const QString& text) {
    std::lock_guard lock(logMutex);
    logLines().append(text);
}

class FtpTransferTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        testsupport::LocalServer::ignoreProxies();
    }

    // The folders are filled before any server starts, so a test may still choose its server
    // options. Data/Nowhere is deliberately not made here, as several cases need a folder that
    // does not exist.
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        ASSERT_TRUE(local_.isValid());
        ASSERT_TRUE(QDir(root_.path()).mkpath(u"Tolvik/Data/ID"_s));
        // The user may not read the files of Unreadable, nor enter Closed.
        ASSERT_TRUE(QDir(root_.path()).mkpath(u"Tolvik/Data/Unreadable"_s));
        ASSERT_TRUE(QDir(root_.path()).mkpath(u"Tolvik/Data/Closed"_s));
        write(remote(u"Data/Unreadable/abc.txt"_s), "line\r\n");
        write(remote(u"Data/Closed/abc.txt"_s), "line\r\n");
        write(remote(u"Data/ID/abc.txt"_s), "line\r\n");
        write(remote(u"Data/ID/empty.txt"_s), {});
        write(remote(u"Data/ID/big.bin"_s), pattern(64 * 1024));
    }

    // Takes the options by value and adds the users to its own copy. A test can therefore change
    // its options and start again without listing the users twice. The folder rules of the first
    // user differ from each other by one letter that matters here: Unreadable has no "r", Closed
    // has no "e".
    void startServer(LocalServer::FtpOptions options = {}) {
        options.users.append(
            {kUser,
             kPassword,
             false,
             {},
             {{u"Tolvik/Data/Unreadable"_s, u"elwadfmMT"_s}, {u"Tolvik/Data/Closed"_s, u"lradfmwMT"_s}}});
        options.users.append({kReader, kPassword, true});
        options.users.append({kNoRename, kPassword, false, u"elradmwMT"_s});
        options.users.append({kNoDelete, kPassword, false, u"elrafmwMT"_s});
        options.users.append({kNeither, kPassword, false, u"elramwMT"_s});
        options.users.append({kUnlisted, kPassword, false, u"eradmwMT"_s});
        QString error;
        server_ = LocalServer::startFtp(root_.path(), options, &error);
        ASSERT_TRUE(server_) << error.toStdString();
    }

    // The port is read at the moment of the call, so an address built before a restart points to
    // the old server. Call it after startServer(); with no server it falls back to 21, the
    // standard FTP port.
    FtpServer server(const QString& user = kUser, const QString& password = kPassword) const {
        FtpServer s;
        s.host = u"127.0.0.1"_s;
        s.port = server_ ? server_->port() : 21;
        s.user = user;
        s.password = password;
        s.baseFolder = u"/Tolvik/"_s;
        return s;
    }

    QString remote(const QString& path) const { return root_.path() + u"/Tolvik/"_s + path; }
    QString local(const QString& name) const { return local_.path() + u'/' + name; }

    static void write(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    // A file that cannot be opened gives "<missing>" and not an empty array, so that an empty
    // download and no download at all stay distinguishable in one comparison.
    static QByteArray read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // The local folder holds exactly these names (no temporary file left behind).
    QStringList localNames() const {
        // Hidden files are included because a partial download has a name that starts with a dot;
        // without that flag a leftover would go unnoticed.
        return QDir(local_.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Members are destroyed in reverse order: first the transfer, then the server it may be
    // talking to, and last the folders both of them use. Keep the folders declared first.
    QTemporaryDir root_;
    QTemporaryDir local_;
    std::unique_ptr<LocalServer> server_;
    Transfer inet_;
};

TEST_F(FtpTransferTest, DownloadsArriveWholeOrNotAtAll) {
    startServer();
    struct Case {
        QString remote;
        TransferResult result;
        TransferFailure failure;
        QByteArray content; // "<missing>": no local file
    };
    // A server answers 550 alike for a file that is not there and for one it may not send: only the
    // first is NotFound. A folder that cannot be entered (missing or closed) is a failure as well.
    const TransferFailure none = TransferFailure::None, refused = TransferFailure::Refused;
    // Unreadable appears twice to separate the two meanings of 550: its missing.txt is NotFound,
    // while its abc.txt exists and is Refused. Were both reported as NotFound, a caller would take
    // a file it may not read for one that was never there.
    const Case cases[] = {
        {u"Data/ID/abc.txt"_s, TransferResult::Ok, none, "line\r\n"},
        {u"Data/ID/empty.txt"_s, TransferResult::Ok, none, ""},
        {u"Data/ID/missing.txt"_s, TransferResult::NotFound, none, "<missing>"},
        {u"Data/Unreadable/missing.txt"_s, TransferResult::NotFound, none, "<missing>"},
        {u"Data/Unreadable/abc.txt"_s, TransferResult::Failed, refused, "<missing>"},
        {u"Data/Closed/abc.txt"_s, TransferResult::Failed, refused, "<missing>"},
        {u"Data/Nowhere/abc.txt"_s, TransferResult::Failed, refused, "<missing>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remote.toStdString());
        const QString target = local(u"got.txt"_s);
        // The target of the case before is removed first, otherwise a failed download would seem
        // to have delivered the earlier content.
        QFile::remove(target);
        const FtpOutcome r = platform::RunTransfer(inet_, server(), u"GET "_s + c.remote + u' ' + target);
        EXPECT_EQ(r.result, c.result) << r.error.toStdString();
        EXPECT_EQ(r.failure, c.failure);
        // The log has the server's own words.
        EXPECT_EQ(r.error.contains(u"550 "_s), c.result != TransferResult::Ok) << r.error.toStdString();
        EXPECT_EQ(read(target), c.content);
        // The whole folder is compared, not just the target, so a temporary file left by a failed
        // case shows up as an extra name.
        EXPECT_EQ(localNames(), c.content == "<missing>" ? QStringList() : QStringList{u"got.txt"_s});
    }
}

// A server that answers SIZE with 550 for the files it holds (to an account that may not list, or
// for every file): the RETR decides, into a file and into memory alike.
TEST_F(FtpTransferTest, ARefusedSizeSaysNothingTheDownloadDecides) {
    LocalServer::FtpOptions options;
    // The fault file and the command log lie in the local folder, which is why this test compares
    // the target's content and not localNames().
    options.faultFile = local_.path() + u"/faults"_s;
    options.commandLog = local_.path() + u"/commands"_s;
    startServer(options);
    const struct {
        QString user;
        bool size550; // every SIZE answered "550 Could not get file size."
    } servers[] = {{kUser, true}, {kUnlisted, false}};
    const struct {
        QString remote;
        TransferResult result;
        QByteArray content; // "<missing>": no local file
    } files[] = {
        {u"Data/ID/abc.txt"_s, TransferResult::Ok, "line\r\n"},
        {u"Data/ID/empty.txt"_s, TransferResult::Ok, ""},
        {u"Data/ID/big.bin"_s, TransferResult::Ok, pattern(64 * 1024)},
        {u"Data/ID/missing.txt"_s, TransferResult::NotFound, "<missing>"},
    };
    for (const auto& s : servers) {
        // The faults are set anew for each server. The empty list for the second one clears the
        // SIZE fault of the first, so there the refusal comes from the account's own rights.
        ASSERT_TRUE(LocalServer::setFtpFaults(
            options.faultFile, s.size550 ? QList<LocalServer::FtpFault>{{u"SIZE"_s, u"*"_s, 0,
                                                                         LocalServer::FtpFaultKind::Size550}}
                                         : QList<LocalServer::FtpFault>{}));
        for (const auto& f : files) {
            SCOPED_TRACE((s.user + u" "_s + f.remote).toStdString());
            // The log keeps growing over all cases. Its size before the transfer serves as the
            // starting offset, so the commands read afterwards are those of this download alone.
            const qint64 logged = QFileInfo(options.commandLog).size();
            const QString target = local(u"got.txt"_s);
            QFile::remove(target);
            FtpOutcome r = platform::RunTransfer(inet_, server(s.user), u"GET "_s + f.remote + u' ' + target);
            EXPECT_EQ(r.result, f.result) << r.error.toStdString();
            EXPECT_EQ(read(target), f.content);
            QStringList asked;
            for (const LocalServer::FtpCommand& c : LocalServer::readCommandLog(options.commandLog, logged))
                asked.append(c.command);
            // Both commands must have been sent: SIZE shows that the refusal really took place,
            // RETR that the download went on after it. Without these checks a client that never
            // asked for the size would pass too.
            EXPECT_TRUE(asked.contains(u"SIZE"_s)) << asked.join(u' ').toStdString();
            EXPECT_TRUE(asked.contains(u"RETR"_s)) << asked.join(u' ').toStdString();

            // The same file is fetched again into memory, since that way has no target file and
            // must come to the same result by itself.
            ASSERT_TRUE(inet_.GetData(server(s.user), f.remote));
            r = platform::WaitForTransfer(inet_);
            EXPECT_EQ(r.result, f.result) << r.error.toStdString();
            EXPECT_EQ(r.result == TransferResult::Ok ? r.data : QByteArray("<missing>"), f.content);
        }
    }
    QFile::remove(local(u"got.txt"_s));
}

TEST_F(FtpTransferTest, UploadsReportWhatTheServerDid) {
    startServer();
    write(local(u"up.txt"_s), "new\r\n");
    struct Case {
        QString user;
        QString remote;
        QString localFile;
        TransferResult result;
        TransferFailure failure;
        bool arrives;
    };
    // Two cases are refused by the server, for the account's rights and for a folder that is not
    // there; the last one breaks on our side because none.txt was never written. The failure kind
    // has to tell these apart.
    const Case cases[] = {
        {kUser, u"Data/ID/new.txt"_s, u"up.txt"_s, TransferResult::Ok, TransferFailure::None, true},
        {kReader, u"Data/ID/ro.txt"_s, u"up.txt"_s, TransferResult::Failed, TransferFailure::Refused, false},
        {kUser, u"Data/Nowhere/x.txt"_s, u"up.txt"_s, TransferResult::Failed, TransferFailure::Refused,
         false},
        {kUser, u"Data/ID/nolocal.txt"_s, u"none.txt"_s, TransferResult::Failed, TransferFailure::LocalFile,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remote.toStdString());
        const FtpOutcome r =
            platform::RunTransfer(inet_, server(c.user), u"PUT "_s + local(c.localFile) + u' ' + c.remote);
        EXPECT_EQ(r.result, c.result) << r.error.toStdString();
        EXPECT_EQ(r.failure, c.failure) << r.error.toStdString();
        // The server's disk is checked as well as the outcome: a refused or broken upload must not
        // leave an empty file under the name.
        EXPECT_EQ(QFile::exists(remote(c.remote)), c.arrives);
    }
    EXPECT_EQ(read(remote(u"Data/ID/new.txt"_s)), "new\r\n");
}

TEST_F(FtpTransferTest, FailuresSayTheirKindAndNameNoCredentials) {
    startServer();
    // This port belongs to the test and gives no answer. The object has to live until the loop is
    // over, or the hanging case would turn into a refused connection.
    testsupport::SilentPort silent;
    ASSERT_TRUE(silent.ok());
    // From here on the program's log goes into the list. The handler before it is kept so that it
    // can be put back.
    const QtMessageHandler previous = qInstallMessageHandler(collectLog);
    logLines().clear();

    // The wrong password contains a colon and an at sign, characters that have a meaning in an
    // address, so a password pasted into one would also disturb the host shown in the error.
    FtpServer wrong = server(kUser, u"wrong:pass@x"_s);
    FtpServer closed = server();
    closed.port = testsupport::closedPort();
    FtpServer hanging = server();
    hanging.port = silent.port();
    struct Case {
        const char* what;
        FtpServer server;
        TransferFailure failure;
    };
    const Case cases[] = {
        {"wrong password", wrong, TransferFailure::LoginRefused},
        {"closed port", closed, TransferFailure::Connection},
        {"server that never answers", hanging, TransferFailure::TimedOut},
    };
    // Only the server that never answers uses this up; it keeps that case to about a second.
    inet_.setRequestTimeout(1s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString target = local(u"got.txt"_s);
        const FtpOutcome r = platform::RunTransfer(inet_, c.server, u"GET Data/ID/abc.txt "_s + target);
        EXPECT_EQ(r.result, TransferResult::Failed);
        EXPECT_EQ(r.failure, c.failure) << r.error.toStdString();
        EXPECT_FALSE(QFile::exists(target));
        // The error must name host and port, so that a user can see which server was meant, yet
        // neither the password nor the user name.
        EXPECT_TRUE(r.error.contains(u"127.0.0.1:%1"_s.arg(c.server.port))) << r.error.toStdString();
        EXPECT_FALSE(r.error.contains(c.server.password));
        EXPECT_FALSE(r.error.contains(kUser)) << r.error.toStdString();
    }
    // The handler is put back before the list is read, so nothing is appended while the loop below
    // walks through it.
    qInstallMessageHandler(previous);
    // An empty list would let the checks for secrets pass without having looked at anything.
    ASSERT_FALSE(logLines().isEmpty()); // failures are logged ...
    for (const QString& line : logLines()) {
        EXPECT_FALSE(line.contains(u"wrong:pass"_s)) << line.toStdString(); // ... without secrets
        EXPECT_FALSE(line.contains(kPassword)) << line.toStdString();
    }
}

TEST_F(FtpTransferTest, CutDownloadLeavesTheOldTargetAndNoTemporaryFile) {
    LocalServer::FtpOptions options;
    // Far less than the 65536 bytes of big.bin, so the connection breaks when a part has already
    // arrived.
    options.cutAfter = 1000;
    startServer(options);
    const QString target = local(u"XData.qbx"_s);
    // An earlier file stands at the target, as it would in a real restore. It must survive, which
    // means that the download may replace it only once it is complete.
    write(target, "old records");
    FtpOutcome r = platform::RunTransfer(inet_, server(), u"GET Data/ID/big.bin "_s + target);
    EXPECT_EQ(r.result, TransferResult::Failed);
    EXPECT_EQ(r.failure, TransferFailure::CutShort) << r.error.toStdString();
    EXPECT_EQ(read(target), "old records");
    EXPECT_EQ(localNames(), QStringList{u"XData.qbx"_s});

    // An upload broken off the same way is no success either.
    write(local(u"big.bin"_s), pattern(64 * 1024));
    r = platform::RunTransfer(inet_, server(), u"PUT "_s + local(u"big.bin"_s) + u" Data/ID/up.bin"_s);
    EXPECT_EQ(r.result, TransferResult::Failed);
    EXPECT_EQ(r.failure, TransferFailure::CutShort) << r.error.toStdString();
}

TEST_F(FtpTransferTest, NamesArriveAsExactlyTheirCharacters) {
    startServer();
    // These characters have a meaning in a URL: "#" starts a fragment, "?" a query and "%" an
    // escape. If "%2e%2e.txt" were decoded on the way, it would arrive as "...txt".
    const QString names[] = {u"岚舟-岚舟记工表.qbx"_s, u"a#b.txt"_s,         u"100%.txt"_s,
                             u"with space.txt"_s,      u"semi;colon?.txt"_s, u"%2e%2e.txt"_s};
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        // Each file holds its own name, so content stored under or fetched from a wrong name is
        // noticed.
        const QByteArray content = name.toUtf8();
        inet_.PutData(server(), content, u"Data/ID/"_s + name);
        FtpOutcome r = platform::WaitForTransfer(inet_);
        ASSERT_EQ(r.result, TransferResult::Ok) << r.error.toStdString();
        // Looks into the folder itself: a name garbled the same way on upload and download would
        // still give the right bytes back, but would not be listed here.
        EXPECT_EQ(QDir(remote(u"Data/ID"_s)).entryList(QDir::Files).contains(name), true);
        EXPECT_EQ(read(remote(u"Data/ID/"_s + name)), content);

        ASSERT_TRUE(inet_.Get(server(), u"Data/ID/"_s + name, local(u"back"_s)));
        r = platform::WaitForTransfer(inet_);
        EXPECT_EQ(r.result, TransferResult::Ok) << r.error.toStdString();
        EXPECT_EQ(read(local(u"back"_s)), content);
    }
}

TEST_F(FtpTransferTest, Utf8NamesWhenTheServerSpeaksThem) {
    LocalServer::FtpOptions options;
    // Both sides must agree on the encoding of names: this sets the server's, the field of the
    // same name below sets the client's. With the client's left off, a Korean name is refused
    // before anything starts, as the test of malformed requests shows.
    options.utf8Names = true;
    startServer(options);
    FtpServer s = server();
    s.utf8Names = true;
    ASSERT_TRUE(inet_.PutData(s, "x", u"Data/ID/한국어.txt"_s)); // no CP936 form, fine in UTF-8
    const FtpOutcome r = platform::WaitForTransfer(inet_);
    EXPECT_EQ(r.result, TransferResult::Ok) << r.error.toStdString();
    EXPECT_EQ(read(remote(u"Data/ID/한국어.txt"_s)), "x");
}

TEST_F(FtpTransferTest, MemoryTransfersLeaveNoLocalFile) {
    startServer();
    ASSERT_TRUE(inet_.GetData(server(), u"Data/ID/abc.txt"_s));
    FtpOutcome r = platform::WaitForTransfer(inet_);
    EXPECT_EQ(r.result, TransferResult::Ok);
    EXPECT_EQ(r.data, "line\r\n");

    // One byte more than a transfer into memory may hold, the smallest size that must fail.
    write(remote(u"Data/ID/huge.bin"_s), pattern(Transfer::kMaxDataBytes + 1));
    ASSERT_TRUE(inet_.GetData(server(), u"Data/ID/huge.bin"_s));
    r = platform::WaitForTransfer(inet_);
    EXPECT_EQ(r.result, TransferResult::Failed);
    EXPECT_EQ(r.failure, TransferFailure::TooLarge) << r.error.toStdString();
    // No part of the data is handed out on failure, so a caller cannot mistake the beginning of a
    // file for the whole.
    EXPECT_TRUE(r.data.isEmpty());
    EXPECT_TRUE(localNames().isEmpty());
}

// A bounded download stops at its limit: nothing beyond it is written, no target appears, an old
// target stays, and the failure is told apart from a broken connection, whether the server told the
// size or not.
TEST_F(FtpTransferTest, ABoundedDownloadStopsAtItsLimit) {
    const QString target = local(u"XData.qbx"_s);
    const qint64 small = 64 * 1024;
    // Throttled to 32 KiB/s, the server sends 64 KiB at once, then waits two seconds: the first part
    // lies on disk a while before the rest passes the limit.
    const qint64 large = 4 * 32 * 1024;
    write(remote(u"Data/ID/large.bin"_s), pattern(large));
    struct Case {
        bool sizeTold;
        qint64 size;
        qint64 limit;
        TransferResult result;
    };
    // The limit is inclusive: 65536 bytes pass with a limit of 65536 and fail with 65535. In the
    // last row the first 64 KiB fit under the limit of 80 KiB, and what follows passes it, so the
    // stop has to come in the middle of the data.
    const Case cases[] = {
        {true, small, small, TransferResult::Ok},          {true, small, small - 1, TransferResult::Failed},
        {false, small, small, TransferResult::Ok},         {false, small, small - 1, TransferResult::Failed},
        {false, large, 80 * 1024, TransferResult::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.sizeTold ? "size told, " : "size not told, ") << c.size
                                        << " bytes, " << c.limit << " at most");
        // The old server is stopped before its successor starts, since each row needs other
        // options.
        server_.reset();
        LocalServer::FtpOptions options;
        options.bytesPerSecond = c.size == large ? 32 * 1024 : 0;
        options.noSize = !c.sizeTold;
        startServer(options);
        write(target, "old records");
        // The partial download beside the target, watched while the data comes in.
        qint64 largest = -1;
        // This timer fires while WaitForTransfer() keeps events running, and notes the largest
        // size the hidden partial file ever had.
        QTimer probe;
        QObject::connect(&probe, &QTimer::timeout, [&] {
            for (const QFileInfo& f :
                 QDir(local_.path()).entryInfoList({u".XData.qbx.part-*"_s}, QDir::Files | QDir::Hidden))
                largest = std::max(largest, f.size());
        });
        probe.start(5);
        ASSERT_TRUE(inet_.Get(server(), c.size == small ? u"Data/ID/big.bin"_s : u"Data/ID/large.bin"_s,
                              target, c.limit));
        const FtpOutcome r = platform::WaitForTransfer(inet_);
        probe.stop();
        EXPECT_EQ(r.result, c.result) << r.error.toStdString();
        EXPECT_EQ(r.failure,
                  c.result == TransferResult::Ok ? TransferFailure::None : TransferFailure::TooLarge)
            << r.error.toStdString();
        // Checks the file on disk and not just the result: a download that wrote everything and
        // compared sizes afterwards would fail here. If no partial file was ever seen, the value
        // is still -1 and passes.
        EXPECT_LE(largest, c.limit);
        if (c.size == large) {
            EXPECT_GT(largest, 0) << "the first part came in";
        }
        EXPECT_EQ(read(target), c.result == TransferResult::Ok ? pattern(c.size) : QByteArray("old records"));
        EXPECT_EQ(localNames(), QStringList{u"XData.qbx"_s});
    }
}

// The explicit end of the program exits at once; a download running then takes its partial file
// with it. The end is taken for real, in a child process.
TEST_F(FtpTransferTest, TheProgramsEndDuringADownloadLeavesNoPartialFile) {
    LocalServer::FtpOptions options;
    // Slow enough that the download is still under way when the child sees its first data and
    // ends.
    options.bytesPerSecond = 8 * 1024;
    startServer(options);
    const QString target = local(u"XData.qbx"_s);
    // The program's end cannot be tried in the test process itself. The child shares the folders'
    // paths with the parent, which can therefore look for leftovers after the child is gone.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // With the end hook cleared, endProgram() really ends the child instead of calling a
        // test's replacement.
        platform::setEndHook({});
        // The child makes its own Transfer and leaves the fixture's alone. Its error exits use
        // _exit, which runs no destructors, so the server and the temporary folders stay with the
        // parent.
        Transfer inet;
        if (!inet.Get(server(), u"Data/ID/big.bin"_s, target))
            ::_exit(2);
        // Until the partial download holds data, at most 10 s.
        for (int i = 0; i < 1000; ++i) {
            const QFileInfoList parts =
                QDir(local_.path()).entryInfoList({u".XData.qbx.part-*"_s}, QDir::Files | QDir::Hidden);
            // Waits for bytes, not just for the name, so that the end comes during the transfer of
            // data. The child runs no event loop here; the download has to move forward without
            // one.
            if (!parts.isEmpty() && parts.first().size() > 0)
                platform::endProgram();
            std::this_thread::sleep_for(10ms);
        }
        ::_exit(3);
    }
    // Both error paths of the child return other codes, so zero means that endProgram() was
    // reached with a partial file on disk.
    EXPECT_EQ(testsupport::waitForChildExit(child), 0)
        << "-2: it did not end; 2: not started; 3: no data came";
    EXPECT_TRUE(localNames().isEmpty()) << localNames().join(u' ').toStdString();
}

// What a program killed mid-download left is removed by the next start when older than a minute.
TEST_F(FtpTransferTest, PartialDownloadsOfAKilledProgramAreRemovedLater) {
    const QString target = local(u"XData.qbx"_s);
    struct Case {
        QString name;
        int ageSeconds;
        bool removed;
    };
    // To be removed, a file must bear the target's own name, the ".part-" mark with six characters
    // after it, and be older than a minute. Each other row misses one of these: ten seconds of age
    // may mean a download still running, "abc" is too short, and Other.qbx is somebody else's. The
    // target itself must stay whatever its age.
    const Case cases[] = {
        {u".XData.qbx.part-Ab12Cd"_s, 120, true},  {u".XData.qbx.part-xyz789"_s, 10, false},
        {u".XData.qbx.part-abc"_s, 120, false},    {u".XData.qbx.Ab12Cd"_s, 120, false},
        {u".Other.qbx.part-Ab12Cd"_s, 120, false}, {u"XData.qbx"_s, 120, false},
    };
    for (const Case& c : cases) {
        write(local(c.name), "partial");
        const struct timespec old = {::time(nullptr) - c.ageSeconds, 0};
        const struct timespec times[2] = {old, old};
        // Sets the file's times back instead of waiting. This has to come after the write, which
        // would set the modification time to now again.
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(local(c.name)).constData(), times, 0), 0);
    }
    // All files lie there before this one call, so the count of 1 also shows that it passed over
    // the others.
    EXPECT_EQ(Transfer::removeLeftovers(target), 1);
    for (const Case& c : cases)
        EXPECT_EQ(QFile::exists(local(c.name)), !c.removed) << c.name.toStdString();
}

TEST_F(FtpTransferTest, MalformedRequestsAreRefusedBeforeAnythingStarts) {
    startServer();
    FtpServer unset = server();
    unset.host.clear();
    // An at sign in the host would make everything before it look like a user name, and the
    // connection would go to the part after it.
    FtpServer withAt = server();
    withAt.host = u"evil@127.0.0.1"_s;
    const QString target = local(u"got.txt"_s);
    struct Case {
        const char* what;
        FtpServer server;
        QString command;
    };
    // Each row breaks one rule of a request. A carriage return, for instance, ends a command on
    // the control connection, so the rest of such a name would be read as a command of its own.
    const Case cases[] = {
        {"no server address", unset, u"GET Data/ID/abc.txt "_s + target},
        {"an address with credentials", withAt, u"GET Data/ID/abc.txt "_s + target},
        {"one path only", server(), u"GET Data/ID/abc.txt"_s},
        {"another verb", server(), u"DELE Data/ID/abc.txt x"_s},
        {"a dot-dot segment", server(), u"GET Data/../../etc/passwd "_s + target},
        {"a control character", server(), u"GET Data/ID/a\rb.txt "_s + target},
        {"a folder, not a file", server(), u"GET Data/ID/ "_s + target},
        {"a name CP936 cannot hold", server(), u"GET Data/ID/한.txt "_s + target},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A refused request returns false, leaves nothing running and explains itself in
        // lastRefusal(). No outcome needs to be waited for.
        EXPECT_FALSE(inet_.Execute(c.server, c.command));
        EXPECT_FALSE(inet_.StillExecuting());
        EXPECT_FALSE(inet_.lastRefusal().isEmpty());
        // RunTransfer() turns the same refusal into a failed outcome, so callers of the one-call
        // form need not check separately whether the start succeeded.
        const FtpOutcome r = platform::RunTransfer(inet_, c.server, c.command);
        EXPECT_EQ(r.result, TransferResult::Failed);
        EXPECT_EQ(r.failure, TransferFailure::Refused);
    }
    EXPECT_TRUE(localNames().isEmpty());
}

TEST_F(FtpTransferTest, LocalPathsMayHoldSpaces) {
    startServer();
    const QString spaced = local(u"a folder"_s);
    ASSERT_TRUE(QDir().mkpath(spaced));
    // The local path holds spaces and comes second in GET but first in PUT. A GET line therefore
    // has to be divided at the first space after the verb, and a PUT line at the last one; a
    // single rule for both would tear one of the paths apart.
    FtpOutcome r =
        platform::RunTransfer(inet_, server(), u"GET Data/ID/abc.txt "_s + spaced + u"/got it.txt"_s);
    ASSERT_EQ(r.result, TransferResult::Ok) << r.error.toStdString();
    r = platform::RunTransfer(inet_, server(), u"PUT "_s + spaced + u"/got it.txt Data/ID/copy.txt"_s);
    ASSERT_EQ(r.result, TransferResult::Ok) << r.error.toStdString();
    EXPECT_EQ(read(remote(u"Data/ID/copy.txt"_s)), "line\r\n");
}

TEST_F(FtpTransferTest, TargetThatCannotBeWrittenIsALocalFailure) {
    startServer();
    const QString target = local(u"got.txt"_s);
    // Makes writing fail for exactly this path, while the server and the rest of the transfer work
    // normally. The lambda holds its own copy of the path.
    platform::AtomicFile::setFailureHook([target](const QString& p) { return p == target; });
    const FtpOutcome r = platform::RunTransfer(inet_, server(), u"GET Data/ID/abc.txt "_s + target);
    // The hook is static and outlives this test, so it is cleared right after the transfer, before
    // anything else writes a file.
    platform::AtomicFile::setFailureHook({});
    EXPECT_EQ(r.failure, TransferFailure::LocalFile);
    EXPECT_TRUE(localNames().isEmpty());
    // A target in a folder that does not exist is the same kind of failure; the download does not
    // create the folder.
    const FtpOutcome missingFolder =
        platform::RunTransfer(inet_, server(), u"GET Data/ID/abc.txt "_s + local(u"no/such/got.txt"_s));
    EXPECT_EQ(missingFolder.failure, TransferFailure::LocalFile);
}

// An upload's source that is no regular file fails at once as a local failure: a FIFO no one writes
// to is not waited on.
TEST_F(FtpTransferTest, AnUploadFromNoRegularFileIsALocalFailureAtOnce) {
    startServer();
    support::forEachNoRegularFile(local_.path(), [&](const QString& source) {
        // The request itself is well formed, so Put() accepts it. That the source is unusable
        // comes out in the outcome.
        ASSERT_TRUE(inet_.Put(server(), source, u"Data/ID/copy.txt"_s));
        const FtpOutcome r = platform::WaitForTransfer(inet_);
        EXPECT_EQ(r.failure, TransferFailure::LocalFile) << r.error.toStdString();
        EXPECT_FALSE(QFile::exists(remote(u"Data/ID/copy.txt"_s)));
    });
}

// The wait keeps the program's events flowing; a second request while one runs is refused and the
// running one still ends whole.
TEST_F(FtpTransferTest, ThrottledTransferKeepsEventsFlowingAndRefusesASecond) {
    LocalServer::FtpOptions options;
    options.bytesPerSecond = 32 * 1024;
    startServer(options);
    int ticks = 0;
    bool secondRefused = false;
    bool stillExecutingSeen = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        // The second request comes once, on the fifth tick, from within the wait of the first. At
        // 32 KiB/s the 64 KiB file is still on its way by then.
        if (ticks == 5) {
            stillExecutingSeen = inet_.StillExecuting();
            secondRefused = !inet_.Execute(server(), u"GET Data/ID/abc.txt "_s + local(u"second.txt"_s));
        }
    });
    timer.start(10);
    const FtpOutcome r =
        platform::RunTransfer(inet_, server(), u"GET Data/ID/big.bin "_s + local(u"big.bin"_s));
    timer.stop();
    ASSERT_EQ(r.result, TransferResult::Ok) << r.error.toStdString();
    EXPECT_EQ(read(local(u"big.bin"_s)), pattern(64 * 1024));
    // Without events during the wait the timer would never fire, and neither flag below would have
    // been set.
    EXPECT_GE(ticks, 5);
    EXPECT_TRUE(stillExecutingSeen);
    EXPECT_TRUE(secondRefused);
    EXPECT_FALSE(QFile::exists(local(u"second.txt"_s)));
    EXPECT_GT(r.elapsedMs, 0);
}

TEST_F(FtpTransferTest, CancelAndDestructionEndATransferAtOnce) {
    LocalServer::FtpOptions options;
    options.bytesPerSecond = 8 * 1024;
    startServer(options);
    const QString target = local(u"big.bin"_s);

    // The call comes from a timer because RunTransfer() does not return before the transfer is
    // over; its event loop is what lets the cancel run.
    QTimer::singleShot(200, &inet_, [this] { inet_.Cancel(); });
    const FtpOutcome r = platform::RunTransfer(inet_, server(), u"GET Data/ID/big.bin "_s + target);
    EXPECT_EQ(r.result, TransferResult::Failed);
    EXPECT_EQ(r.failure, TransferFailure::Cancelled);
    EXPECT_FALSE(inet_.StillExecuting());
    EXPECT_TRUE(localNames().isEmpty());

    // The window that owns a transfer goes away while its caller waits.
    auto* owned = new Transfer;
    QTimer::singleShot(200, owned, [owned] { delete owned; });
    const FtpOutcome gone = platform::RunTransfer(*owned, server(), u"GET Data/ID/big.bin "_s + target);
    EXPECT_EQ(gone.failure, TransferFailure::Cancelled);
    // Delivers what may still be queued from the deleted transfer, so that a late event would do
    // its harm here and not in a later test.
    QCoreApplication::processEvents();
    EXPECT_TRUE(localNames().isEmpty());

    // A slow replacing upload whose bytes all sit in the kernel's buffers already: libcurl waits for
    // the server's reply then. It ends at once all the same, and its temporary name goes with it.
    server_.reset();
    // At this rate the 1536 KiB sent below would take over a minute, so the end after 1.5 seconds
    // comes well before the server has taken everything.
    options.bytesPerSecond = 20 * 1024;
    startServer(options);
    const QString name = u"Data/ID/backup.qbx"_s;
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "cancelled");
        // Written anew for each round, so that the second does not depend on what the first left
        // under the name.
        write(remote(name), "old backup");
        auto* uploading = new Transfer;
        ASSERT_TRUE(uploading->PutDataReplacing(server(), pattern(1536 * 1024), name));
        QElapsedTimer ending;
        QTimer::singleShot(1500, uploading, [&ending, uploading, destroy] {
            // Started just before the end, so the measured time covers the ending and not the
            // upload before it.
            ending.start();
            if (destroy)
                delete uploading;
            else
                uploading->Cancel();
        });
        const FtpOutcome r = platform::WaitForTransfer(*uploading);
        EXPECT_EQ(r.failure, TransferFailure::Cancelled);
        EXPECT_LE(ending.elapsed(), 2000);
        // In the other round the timer has deleted the object already.
        if (!destroy)
            delete uploading;
        // A replacing upload must not touch the old copy before the new one is complete, so ending
        // it halfway leaves the earlier backup as it was.
        EXPECT_EQ(read(remote(name)), "old backup");
        EXPECT_FALSE(QFile::exists(remote(name + u".part"_s)));
    }

    // A new transfer on a control whose last one was cancelled runs normally.
    ASSERT_TRUE(inet_.GetData(server(), u"Data/ID/abc.txt"_s));
    EXPECT_EQ(platform::WaitForTransfer(inet_).data, "line\r\n");
}

// A name server that does not answer: a transfer cancelled, or whose Transfer goes away, while libcurl
// waits for the server's name ends within about a second, leaving the lookup behind; nothing arrives
// anywhere.
TEST_F(FtpTransferTest, AnEndDuringANameLookupDoesNotWaitForIt) {
    startServer();
    FtpServer slowServer = server();
    // The address is otherwise the running server's, so the name lookup alone decides whether the
    // transfer can go on.
    slowServer.host = QString::fromLatin1(support::kSlowHost);
    write(local(u"upload.txt"_s), "new");
    write(remote(u"Data/ID/backup.qbx"_s), "old backup");
    // Each way of starting is tried with both ways of ending, six rounds in all. The functions
    // return whether the request was accepted.
    const struct {
        const char* what;
        std::function<bool(Transfer&)> start;
    } transfers[] = {
        {"download",
         [&](Transfer& t) { return t.Get(slowServer, u"Data/ID/abc.txt"_s, local(u"abc.txt"_s)); }},
        {"upload",
         [&](Transfer& t) { return t.Put(slowServer, local(u"upload.txt"_s), u"Data/ID/up.txt"_s); }},
        {"replacing upload",
         [&](Transfer& t) { return t.PutDataReplacing(slowServer, "new backup", u"Data/ID/backup.qbx"_s); }},
    };
    for (const auto& transfer : transfers) {
        for (const bool destroy : {false, true}) {
            SCOPED_TRACE(std::string(transfer.what) + (destroy ? ", destroyed" : ", cancelled"));
            // Slows the lookup for this round by 8 seconds, well above the 2 seconds allowed
            // below: an ending that waited for the lookup could not pass.
            const support::SlowLookups slow(8s);
            auto* inet = new Transfer;
            ASSERT_TRUE(transfer.start(*inet));
            // The transfer has to be inside the lookup before it is ended; ended earlier, it might
            // never have begun one and the round would prove nothing.
            ASSERT_TRUE(slow.waitForLookup(5s)) << "no lookup of the name";
            QElapsedTimer ending;
            ending.start();
            if (destroy) {
                delete inet;
            } else {
                inet->Cancel();
                // The outcome is there as soon as Cancel() returns, without any further events.
                EXPECT_EQ(inet->outcome().failure, TransferFailure::Cancelled);
                delete inet;
            }
            EXPECT_LT(ending.elapsed(), 2000);
            QCoreApplication::processEvents();
            // The upload's source is the one file expected here. The download's abc.txt, or a
            // partial file of it, would appear as a further name.
            EXPECT_EQ(localNames(), QStringList{u"upload.txt"_s});
            EXPECT_FALSE(QFile::exists(remote(u"Data/ID/up.txt"_s)));
            EXPECT_EQ(read(remote(u"Data/ID/backup.qbx"_s)), "old backup");
        }
    }

    // Once the name answers, the same transfer runs.
    EXPECT_EQ(
        platform::RunTransfer(inet_, slowServer, u"GET Data/ID/abc.txt "_s + local(u"abc.txt"_s)).result,
        TransferResult::Ok);
    EXPECT_EQ(read(local(u"abc.txt"_s)), "line\r\n");
}

} // namespace
