// Every file someone names is read through here: a regular file only, within a cap, never waiting.
#include "files/RegularFile.h"
#include "support/NoRegularFiles.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using Vector = std::vector<std::uint8_t>;

QByteArray pattern(qsizetype n, int seed = 0) {
    QByteArray b(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        b[i] = char((i * 131 + seed) % 251);
    return b;
}

void write(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode = QIODevice::Truncate) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | mode));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

template <class Bytes> std::optional<QByteArray> readAs(const QString& path, std::int64_t cap) {
    const std::optional<Bytes> bytes = files::readWholeFile<Bytes>(QFile::encodeName(path).constData(), cap);
    if (!bytes)
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char*>(bytes->data()), qsizetype(bytes->size()));
}

// The file as both byte containers read it; they must agree.
std::optional<QByteArray> readBoth(const QString& path, std::int64_t cap) {
    const std::optional<QByteArray> viaVector = readAs<Vector>(path, cap);
    EXPECT_EQ(readAs<QByteArray>(path, cap), viaVector) << path.toStdString();
    return viaVector;
}

// What the reader does with path, run aside: whether it came back within 2 s and what it read. A
// reader caught in the open of a FIFO is released by a writer, so the test ends either way.
struct Outcome {
    bool atOnce = false;
    int fd = -1;
    std::optional<QByteArray> bytes;
};
Outcome readAside(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    auto opened = std::async(std::launch::async, [&] { return files::openForReading(name.constData()); });
    auto read = std::async(std::launch::async, [&] { return readAs<Vector>(path, 1 << 20); });
    Outcome o;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    o.atOnce = opened.wait_until(until) == std::future_status::ready &&
               read.wait_until(until) == std::future_status::ready;
    if (!o.atOnce) {
        while (opened.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready ||
               read.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            files::closeFile(::open(name.constData(), O_WRONLY | O_NONBLOCK));
    }
    o.fd = opened.get();
    o.bytes = read.get();
    files::closeFile(o.fd);
    return o;
}

// Set while a test runs: the first time the reader sizes its container (after it took the file's size,
// before it reads) the file grows by `by` bytes.
struct Growth {
    QString path;
    qsizetype by = 0;
};
Growth growth;

struct GrowingBytes {
    using size_type = std::size_t;
    Vector bytes;
    void resize(size_type n) {
        if (growth.by > 0) {
            write(growth.path, pattern(growth.by, 7), QIODevice::Append);
            growth.by = 0;
        }
        bytes.resize(n);
    }
    std::uint8_t* data() { return bytes.data(); }
    size_type size() const { return bytes.size(); }
};

} // namespace

// The cap holds at, below and above a file's size, for small files and for those read in many parts.
TEST(RegularFile, ReadWholeWithinTheCap) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        qsizetype size;
        std::int64_t cap;
        bool read;
    } cases[] = {
        {0, 0, true},
        {0, 10, true},
        {1, 0, false},
        {10, 10, true},
        {10, 9, false},
        {10, 11, true},
        {300'000, 300'000, true},
        {300'000, 299'999, false},
        {300'000, 1 << 30, true},
        {5, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes, cap " << c.cap);
        const QString path = dir.filePath(u"file"_s);
        const QByteArray bytes = pattern(c.size);
        write(path, bytes);
        const std::optional<QByteArray> got = readBoth(path, c.cap);
        EXPECT_EQ(got.has_value(), c.read);
        if (got && c.read) {
            EXPECT_TRUE(*got == bytes);
        }
    }
}

// A file that grows after its size was taken is read as it is now, or refused when it has grown past
// the cap.
TEST(RegularFile, AFileThatGrowsWhileReadKeepsTheCap) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        qsizetype size, by;
        std::int64_t cap;
        bool read;
    } cases[] = {
        {100, 40, 150, true}, {100, 50, 150, true},           {100, 51, 150, false},
        {150, 1, 150, false}, {10, 200'000, 1'000'000, true}, {10, 200'000, 150'000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes and " << c.by << " more, cap " << c.cap);
        const QString path = dir.filePath(u"growing"_s);
        write(path, pattern(c.size));
        growth = {path, c.by};
        const std::optional<GrowingBytes> got =
            files::readWholeFile<GrowingBytes>(QFile::encodeName(path).constData(), c.cap);
        EXPECT_EQ(growth.by, 0) << "the file did not grow";
        ASSERT_EQ(got.has_value(), c.read);
        if (got) {
            const QByteArray now = pattern(c.size) + pattern(c.by, 7);
            EXPECT_TRUE(
                QByteArray(reinterpret_cast<const char*>(got->bytes.data()), qsizetype(got->size())) == now);
        }
    }
    growth = {};
}

// A /proc file says it holds nothing and yet has content: it is read whole, within the cap.
TEST(RegularFile, AProcFileOfSizeZeroIsReadToItsEnd) {
    const QString path = u"/proc/self/cmdline"_s;
    struct stat st {};
    ASSERT_EQ(::stat("/proc/self/cmdline", &st), 0);
    ASSERT_EQ(st.st_size, 0);
    QByteArray expected;
    {
        const int fd = ::open("/proc/self/cmdline", O_RDONLY);
        ASSERT_GE(fd, 0);
        char buffer[256];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            expected.append(buffer, n);
        ::close(fd);
    }
    ASSERT_FALSE(expected.isEmpty());
    const std::int64_t length = expected.size();
    EXPECT_EQ(readBoth(path, 1 << 20), expected);
    EXPECT_EQ(readBoth(path, length), expected);
    EXPECT_EQ(readBoth(path, length - 1), std::nullopt);
    EXPECT_EQ(readBoth(path, 0), std::nullopt);
}

// What is no regular file, or names nothing, fails at once: a FIFO without a writer, devices, a folder,
// a socket, links to them, a missing file, an empty path.
TEST(RegularFile, OnlyARegularFileIsOpenedAndNothingWaits) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = support::fifoIn(dir.path());
    const QString socketPath = dir.filePath(u"socket"_s);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketName = QFile::encodeName(socketPath);
    ASSERT_LT(std::size_t(socketName.size()), sizeof address.sun_path);
    std::copy(socketName.begin(), socketName.end(), address.sun_path);
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const QString regular = dir.filePath(u"regular"_s);
    write(regular, "text");
    ASSERT_TRUE(QFile::link(fifo, dir.filePath(u"to-fifo"_s)));
    ASSERT_TRUE(QFile::link(regular, dir.filePath(u"to-regular"_s)));

    QStringList refused{dir.filePath(u"to-fifo"_s), u"/dev/null"_s, u"/dev/urandom"_s, socketPath,
                        dir.filePath(u"missing"_s), QString()};
    for (const support::NoRegularFile& n : support::noRegularFiles(dir.path()))
        refused.append(n.path);
    if (QFileInfo(u"/dev/loop0"_s).exists())
        refused.append(u"/dev/loop0"_s); // a block device
    for (const QString& path : refused) {
        SCOPED_TRACE(path.toStdString());
        const Outcome o = readAside(path);
        EXPECT_TRUE(o.atOnce) << "the reader waited";
        EXPECT_EQ(o.fd, -1);
        EXPECT_EQ(o.bytes, std::nullopt);
    }
    EXPECT_EQ(files::openForReading(nullptr), -1);
    EXPECT_EQ(files::readWholeFile<Vector>(nullptr, 10), std::nullopt);
    for (const QString& path : {regular, dir.filePath(u"to-regular"_s)}) {
        const Outcome o = readAside(path);
        EXPECT_TRUE(o.atOnce);
        EXPECT_GE(o.fd, 0) << path.toStdString();
        EXPECT_EQ(o.bytes, QByteArray("text")) << path.toStdString();
    }
    ::close(sock);

    // A descriptor of something else is refused by the reader too, and a regular one reads as blocking.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    EXPECT_EQ(files::regularFileSize(pipeEnds[0]), -1);
    EXPECT_EQ(files::readAll<Vector>(pipeEnds[0], 10), std::nullopt);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    EXPECT_EQ(files::regularFileSize(-1), -1);
    const int fd = files::openForReading(QFile::encodeName(regular).constData());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(files::regularFileSize(fd), 4);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    files::closeFile(fd);
}
