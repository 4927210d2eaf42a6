#pragma once
// Paths that name no regular file, on which a plain open or read would hang or never end: every
// reader of a file someone named must refuse each at once.
//
//     support::forEachNoRegularFile(dir.path(), [&](const QString& path) {
//         EXPECT_FALSE(forms::setProgramIcon(path));
//     });
#include "support/Watchdog.h"

#include <QFile>
#include <QList>
#include <QString>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>

#include <sys/stat.h>

namespace support {

struct NoRegularFile {
    const char* kind; // "FIFO", "device", "folder"
    QString path;
};

// A FIFO nobody writes to (an open waits for a writer for ever) in folder, as 管道.png; made once
// per folder, so a test may ask again. The test fails when it cannot be made.
inline QString fifoIn(const QString& folder) {
    const QString fifo = folder + QStringLiteral("/管道.png");
    const QByteArray name = QFile::encodeName(fifo);
    struct stat st {};
    const bool made = ::mkfifo(name.constData(), 0600) == 0 ||
                      (errno == EEXIST && ::stat(name.constData(), &st) == 0 && S_ISFIFO(st.st_mode));
    EXPECT_TRUE(made) << "no FIFO at " << fifo.toStdString();
    return fifo;
}

// fifoIn(folder), a device that never ends, and the folder itself.
inline QList<NoRegularFile> noRegularFiles(const QString& folder) {
    return {{"FIFO", fifoIn(folder)}, {"device", QStringLiteral("/dev/zero")}, {"folder", folder}};
}

// Runs check on each of noRegularFiles(folder), traced with its kind and path, under a watchdog that
// ends the test program when one does not return within limit: a blocking open cannot be stopped
// any other way.
inline void forEachNoRegularFile(const QString& folder, const std::function<void(const QString& path)>& check,
                                 std::chrono::seconds limit = std::chrono::seconds(10)) {
    for (const NoRegularFile& n : noRegularFiles(folder)) {
        const std::string what = std::string(n.kind) + " " + n.path.toStdString();
        SCOPED_TRACE(what);
        const Watchdog watchdog(what, limit);
        check(n.path);
    }
}

} // namespace support
