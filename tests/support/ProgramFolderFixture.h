#pragma once
// A window test with a program folder and a system drive of its own, in a temporary folder:
// the record file, the password file and the pictures live there. The main window's online test
// answers "offline" unless a test sets its own.
//
//     class MyTest : public support::ProgramFolderFixture {};
//     writeFile(recordFile(), "...");
#include "platform/ini/AtomicFile.h"
#include "platform/ini/IniFile.h"
#include "platform/system/Paths.h"
#include "records/RecordFile.h"
#include "sheet/Form1.h"
#include "support/QtTestSupport.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

namespace support {

class ProgramFolderFixture : public FormsTest {
  protected:
    void SetUp() override {
        FormsTest::SetUp();
        ASSERT_TRUE(dir_.isValid());
        program_ = dir_.path() + QStringLiteral("/program");
        drive_ = dir_.path() + QStringLiteral("/drive");
        ASSERT_TRUE(QDir().mkpath(program_ + QStringLiteral("/Image")));
        ASSERT_TRUE(QDir().mkpath(program_ + QStringLiteral("/Ico/Signal")));
        ASSERT_TRUE(QDir().mkpath(drive_));
        platform::setProgramFolder(program_);
        qputenv("SystemDrive", drive_.toLocal8Bit());
        platform::IniFile::forgetAll();
        platform::AtomicFile::setFailureHook({});
        // The default splash: opaque red on the left half, fully transparent on the right.
        QImage splash(200, 100, QImage::Format_ARGB32);
        splash.fill(Qt::transparent);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                splash.setPixelColor(x, y, QColor(255, 0, 0, 255));
        ASSERT_TRUE(splash.save(program_ + QStringLiteral("/Image/login.png")));
        QImage back(64, 64, QImage::Format_RGB32);
        back.fill(QColor(200, 220, 240));
        ASSERT_TRUE(back.save(program_ + QStringLiteral("/Image/beijing.jpg")));
        sheet::Form1::services() = {};
        sheet::Form1::services().onlineTest = [] { return false; };
    }
    void TearDown() override {
        FormsTest::TearDown();
        sheet::Form1::services() = {};
        platform::AtomicFile::setFailureHook({});
        platform::setProgramFolder({});
        qunsetenv("SystemDrive");
        platform::IniFile::forgetAll();
    }

    QString recordFile() const { return records::recordFilePath(); }
    QString passwordFile() const { return records::passwordFilePath(); }
    QString program() const { return program_; }

    static QByteArray readFile(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void writeFile(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
        f.close();
        platform::IniFile::forgetAll();
    }
    // Texts of every message box shown so far.
    static QStringList shownTexts() {
        QStringList out;
        for (const auto& b : platform::script::shown())
            out.append(b.text);
        return out;
    }

  private:
    QTemporaryDir dir_;
    QString program_;
    QString drive_;
};

} // namespace support
