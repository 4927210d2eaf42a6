/*
 * Gives window tests a private record file and drive, and resets the process-wide state that the
 * record functions share. Derived fixtures call this SetUp first and then write their own record
 * file, because the paths are valid only from that point on.
 */
#pragma once
// A window test with its own program folder (record file, settings) and system drive.
#include "support/QtTestSupport.h"

#include "platform/ini/AtomicFile.h"
#include "platform/ini/Codepage.h"
#include "platform/ini/IniFile.h"
#include "platform/system/Launch.h"
#include "platform/system/Paths.h"
#include "records/Globals.h"
#include "records/RecordFile.h"

#include <QFile>
#include <QTemporaryDir>

namespace commandstest {

class CommandsTest : public support::FormsTest {
  protected:
    void SetUp() override {
        support::FormsTest::SetUp();
        ASSERT_TRUE(program.isValid() && drive.isValid());
        platform::setProgramFolder(program.path());
        qputenv("SystemDrive", QFile::encodeName(drive.path()));
        platform::IniFile::forgetAll();
        // Has to follow setProgramFolder, from which the path is built.
        records::IniFilePath = records::recordFilePath();
        records::DaysWorked = 0;
        records::CurrentWorker = QStringLiteral("【默认员工】");
        platform::script::clearShown();
    }
    // Undoes the hooks and environment before the base class closes down, the reverse of SetUp.
    void TearDown() override {
        platform::AtomicFile::setFailureHook({});
        platform::setLaunchHook({});
        platform::IniFile::forgetAll();
        qunsetenv("SystemDrive");
        support::FormsTest::TearDown();
    }

    static QByteArray contents(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void writeFile(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // Writes a whole INI file given as text (LF line ends become CR LF), in GBK.
    static void writeGbk(const QString& path, const QString& text) {
        // The text must hold bare LF only; a CR LF already in it would become CR CR LF.
        QString crlf = text;
        crlf.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
        // The result is used unchecked, so the text must consist of characters that GBK has.
        writeFile(path, *platform::encodeGbk(crlf));
        // Makes the next read take the new bytes, not values remembered from before.
        platform::IniFile::forgetAll();
    }
    QString path(const QString& name) const { return program.path() + u'/' + name; }

    QTemporaryDir program;
    QTemporaryDir drive;
};

} // namespace commandstest
