// The image platform installed at start-up, with the pixel-memory limit from the installation
// setting PixelMemoryLimitMB handed to the component and to Qt's image reader.
#include "startup/ImagePlatform.h"
#include "image/core/modParsers.h"
#include "image/pixels/PixelMemoryLimit.h"
#include "image/system/GdiplusPlatform.h"
#include "image/system/ImageServices.h"
#include "platform/forms/Dialogs.h"
#include "platform/ini/IniFile.h"
#include "platform/system/Paths.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(ImagePlatform, PixelMemoryLimitComesFromTheSetting) {
    QTemporaryDir dir;
    // Settings.ini is looked up in the program folder, so pointing that at the temporary folder
    // lets each case supply its own file.
    platform::setProgramFolder(dir.path());
    struct Case {
        QString line; // nothing: no settings file
        std::uint64_t mb;
    } cases[] = {
        {QString(), 256},
        {u"PixelMemoryLimitMB="_s, 256},
        {u"PixelMemoryLimitMB=64"_s, 64},
        {u"PixelMemoryLimitMB= 12 "_s, 12},
        {u"PixelMemoryLimitMB=0"_s, 256},
        {u"PixelMemoryLimitMB=-5"_s, 256},
        {u"PixelMemoryLimitMB=lots"_s, 256},
        {u"PixelMemoryLimitMB=99999999999999"_s, 256},
    };
    // Blanks around the number are ignored, so " 12 " gives 12. An empty, zero, negative,
    // non-numeric or far too large value falls back to 256.
    for (const Case& c : cases) {
        QFile::remove(dir.filePath(u"Settings.ini"_s));
        // Tests for null and not for empty: only the first case, a null string, goes without a
        // settings file.
        if (!c.line.isNull()) {
            QFile f(dir.filePath(u"Settings.ini"_s));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write((u"[Settings]\r\n"_s + c.line + u"\r\n"_s).toLatin1());
        }
        // The file was replaced behind IniFile's back, so its cached copy must go before the
        // setting is read again.
        platform::IniFile::forgetAll();
        startup::InstallImagePlatform();
        // The component counts in bytes and Qt in megabytes: 64 becomes 64 << 20 = 67108864 here
        // and stays 64 for QImageReader.
        EXPECT_EQ(image::pixelMemoryLimit(), c.mb << 20) << c.line.toStdString();
        EXPECT_EQ(QImageReader::allocationLimit(), static_cast<int>(c.mb)) << c.line.toStdString();
    }
    EXPECT_TRUE(image::gdiplusPlatform());

    // The installed picture loader opens a BMP, and refuses one beyond the limit.
    QImage bitmap(700, 700, QImage::Format_RGB32);
    // 700 × 700 pixels at 4 bytes each are 1,960,000 bytes, above the 1,048,576 of a 1 MB limit
    // and far below 256 MB.
    bitmap.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(bitmap.save(&buffer, "BMP"));
    const std::span<const std::uint8_t> span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                             static_cast<std::size_t>(bytes.size()));
    EXPECT_TRUE(image::modParsers::PictureFromBytes(span, 0, bytes.size())); // 1.9 MB of 256
    QFile f(dir.filePath(u"Settings.ini"_s));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Settings]\r\nPixelMemoryLimitMB=1\r\n");
    // Closed explicitly because the file object lives on to the end of the test, and its buffered
    // text must be on disk before it is read.
    f.close();
    platform::IniFile::forgetAll();
    startup::InstallImagePlatform();
    EXPECT_FALSE(image::modParsers::PictureFromBytes(span, 0, bytes.size()));
    // The limit is shared by the whole process, so the default is put back for later tests.
    image::setPixelMemoryLimit(image::DefaultPixelMemoryLimit);
}

TEST(ImagePlatform, AReadersErrorIsAPlainMessageBox) {
    QTemporaryDir dir;
    platform::setProgramFolder(dir.path());
    platform::IniFile::forgetAll();
    startup::InstallImagePlatform();
    platform::script::clearShown();
    // The answer is queued beforehand, since the box is shown and answered within the next call.
    platform::script::answer(platform::MsgResult::Ok);
    image::showLoaderMessage("Failed to locate function: <b>uncompress</b>");
    ASSERT_EQ(platform::script::shown().size(), 1);
    EXPECT_EQ(platform::script::shown().front().text, u"Failed to locate function: <b>uncompress</b>"_s);
}
