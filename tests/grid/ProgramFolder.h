/*
 * Gives a test its own files and puts the program's global state back to a known start. The
 * constructor does both, so one object has to exist before code that reads icons or records runs.
 * Tests then write whole record files and compare the bytes that come back.
 */
#pragma once
// A program folder for window tests: a temporary folder with the cell and signal icons and the
// default background picture, made the program folder; the record file written and read as bytes.
#include "platform/ini/Codepage.h"
#include "platform/ini/IniFile.h"
#include "platform/system/Paths.h"
#include "records/Globals.h"
#include "records/RecordFile.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <QTemporaryDir>

namespace testfolder {

using namespace Qt::StringLiterals;

inline QImage disc(const QColor& fill, int size = 16) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setPen(Qt::black);
    p.setBrush(fill);
    // For size 16 the ellipse is 13 wide from (1, 1), which leaves a transparent rim around the
    // outline.
    p.drawEllipse(1, 1, size - 3, size - 3);
    return image;
}

class ProgramFolder {
  public:
    ProgramFolder() {
        QDir(dir_.path()).mkpath(u"Ico/Signal"_s);
        QDir(dir_.path()).mkpath(u"Image"_s);
        disc(QColor(255, 255, 0)).save(dir_.path() + u"/Ico/No.ico"_s, "ICO");
        disc(QColor(0, 255, 0)).save(dir_.path() + u"/Ico/Yes.ico"_s, "ICO");
        disc(Qt::gray).save(dir_.path() + u"/Ico/Signal/1.ico"_s, "ICO");
        QImage back(457, 620, QImage::Format_RGB32);
        back.fill(QColor(230, 240, 250));
        back.save(dir_.path() + u"/Image/beijing.jpg"_s, "JPG");
        platform::setProgramFolder(dir_.path());
        // Drops what IniFile holds from an earlier test before the record path and the globals are
        // set for this folder.
        platform::IniFile::forgetAll();
        records::IniFilePath = records::recordFilePath();
        records::DaysWorked = 0;
        records::CurrentWorker = u"【默认员工】"_s;
    }
    // Runs before dir_ is destroyed and removes the folder.
    ~ProgramFolder() { platform::IniFile::forgetAll(); }

    QString path() const { return dir_.path(); }
    QString recordFile() const { return dir_.path() + u"/Data.qbx"_s; }

    // The lines in GBK, each ended by CR LF.
    static QByteArray gbk(const QStringList& lines) {
        QByteArray out;
        // A line that GBK cannot encode becomes an empty line, with no error.
        for (const QString& l : lines)
            out += platform::encodeGbk(l).value_or(QByteArray()) + "\r\n";
        return out;
    }
    void writeRecordFile(const QStringList& lines) const {
        QFile f(recordFile());
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(gbk(lines));
        f.close();
        // The file was written past IniFile, which must therefore forget what it knew of the old
        // content.
        platform::IniFile::forgetAll();
    }
    QByteArray recordBytes() const {
        QFile f(recordFile());
        // A missing file and an empty one both give no bytes; recordFileExists tells them apart.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    bool recordFileExists() const { return QFile::exists(recordFile()); }

  private:
    QTemporaryDir dir_;
};

} // namespace testfolder
