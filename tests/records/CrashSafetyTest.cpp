// A process killed in the middle of a long run of record writes leaves a record file that parses,
// with every key holding its old or its new value.
#include "records/RecordFile.h"

#include "platform/ini/AtomicFile.h"
#include "platform/ini/Codepage.h"
#include "platform/ini/IniDocument.h"
#include "platform/ini/IniFile.h"
#include "platform/system/Paths.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QString section(int worker) {
    return worker == 0 ? u"【默认员工】-记工"_s : u"工人"_s + QString::number(worker) + u"-记工"_s;
}
QString dayKey(int month, int day) {
    return QString::number(month) + u"月"_s + QString::number(day) + u"日情况"_s;
}
constexpr int kWorkers = 4;

QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(CrashSafety, KilledWriterLeavesOldOrNewValues) {
    QTemporaryDir program;
    ASSERT_TRUE(program.isValid());
    platform::setProgramFolder(program.path());
    const QString path = records::recordFilePath();

    const QByteArray banner = platform::encodeGbk(u"*** 警告：请勿修改 ***\r\n"_s).value();
    platform::IniDocument start(banner);
    for (int w = 0; w < kWorkers; ++w)
        for (int m = 1; m <= 12; ++m)
            for (int d = 1; d <= 31; ++d)
                start.set(*platform::IniDocument::makeEntry(section(w), dayKey(m, d), u"全天"_s));
    ASSERT_TRUE(platform::AtomicFile::replace(path, start.toBytes()));

    // Each round kills the writer at another moment; the next round goes on from what it left.
    const QString values[] = {u"半天"_s, u"休假"_s, u"全天"_s, QString(), u"半天"_s};
    QString old = u"全天"_s;
    for (int round = 0; round < int(std::size(values)); ++round) {
        const QString next = values[round];
        const QByteArray before = contents(path);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            platform::IniFile::forgetAll();
            for (int w = 0; w < kWorkers; ++w)
                for (int m = 1; m <= 12; ++m)
                    for (int d = 1; d <= 31; ++d)
                        records::WriteToINI(section(w), dayKey(m, d), next);
            ::_exit(0);
        }
        // Wait for the first changes to land, then kill it at a moment that differs per round.
        for (int i = 0; i < 2000 && contents(path) == before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(3 + 11 * round));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer finished before it was killed; round " << round;

        const QByteArray now = contents(path);
        ASSERT_TRUE(now.startsWith(banner));
        ASSERT_TRUE(platform::decodeGbk(now).has_value());
        const platform::IniDocument doc(now);
        // Writes run in order, so the new values form a prefix of that order.
        bool stillNew = true;
        int changed = 0;
        for (int w = 0; w < kWorkers; ++w)
            for (int m = 1; m <= 12; ++m)
                for (int d = 1; d <= 31; ++d) {
                    const auto raw = doc.rawValue(section(w), dayKey(m, d));
                    ASSERT_TRUE(raw.has_value()) << "key lost: " << dayKey(m, d).toStdString();
                    const QString v = platform::decodeGbk(*raw).value_or(u"<bad>"_s);
                    ASSERT_TRUE(v == old || v == next) << v.toStdString();
                    const bool isNew = v == next && v != old;
                    ASSERT_FALSE(isNew && !stillNew) << "a later write landed before an earlier one";
                    if (!isNew)
                        stillNew = false;
                    changed += isNew;
                }
        EXPECT_GT(changed, 0) << "round " << round;
        // Finish the run in this process so the next round starts from one value everywhere.
        platform::IniFile::forgetAll();
        {
            platform::IniFile::beginBatch();
            for (int w = 0; w < kWorkers; ++w)
                for (int m = 1; m <= 12; ++m)
                    for (int d = 1; d <= 31; ++d)
                        ASSERT_EQ(platform::IniFile::write(path, section(w), dayKey(m, d), next),
                                  platform::IniFile::WriteResult::Ok);
            ASSERT_TRUE(platform::IniFile::endBatch());
        }
        old = next;
    }
}
