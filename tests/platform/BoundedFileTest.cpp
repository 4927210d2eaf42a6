// Pictures named by the user or the record file are read whole within a cap, each by the reader of
// the format its first bytes name.
#include "platform/system/BoundedFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A 2 x 2 icon (type 1) or cursor (type 2) of 32-bit pixels: red, green over blue, white.
QByteArray iconBytes(quint8 type) {
    QByteArray b;
    const auto u16 = [&b](quint16 v) { b.append(char(v & 0xff)).append(char(v >> 8)); };
    const auto u32 = [&](quint32 v) { u16(quint16(v & 0xffff)), u16(quint16(v >> 16)); };
    u16(0), u16(type), u16(1);                                         // directory: reserved, type, count
    b.append(char(2)).append(char(2)).append(char(0)).append(char(0)); // 2 x 2, no palette
    u16(type == 1 ? 1 : 0), u16(type == 1 ? 32 : 0);                   // planes, bits (a cursor's hot spot)
    const quint32 imageBytes = 40 + 2 * 2 * 4 + 2 * 4;
    u32(imageBytes), u32(6 + 16);
    u32(40), u32(2), u32(4), u16(1), u16(32), u32(0), u32(0), u32(0), u32(0), u32(0), u32(0);
    for (quint32 bgra : {0xff0000ffu, 0xffffffffu, 0xffff0000u, 0xff00ff00u}) // bottom row first
        u32(bgra);
    u32(0), u32(0); // the AND mask: every pixel shown
    return b;
}

QStringList loadedImagePlugins() {
    QFile maps(u"/proc/self/maps"_s);
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    QStringList plugins;
    static const QRegularExpression plugin(u"/imageformats/(lib[^/\\s]+\\.so)"_s);
    for (const QString& line : QString::fromLatin1(maps.readAll()).split(u'\n'))
        if (const auto m = plugin.match(line); m.hasMatch() && !plugins.contains(m.captured(1)))
            plugins.append(m.captured(1));
    return plugins;
}

} // namespace

// An icon or cursor has no letters in its signature: it used to be read by asking every image
// plugin (and loading each, with libraries such as MNG's, WebP's and TIFF's) for the indicator's
// pictures at every start.
TEST(BoundedFile, IconsAndCursorsAreReadByTheIconReaderAlone) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto& [name, type] : {std::pair{u"1.ico"_s, quint8(1)}, std::pair{u"arrow.cur"_s, quint8(2)},
                                     std::pair{u"named-otherwise.png"_s, quint8(1)}}) {
        const QString path = dir.filePath(name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(iconBytes(type));
        file.close();
        const QImage picture = platform::BoundedFile::readPicture(path);
        ASSERT_EQ(picture.size(), QSize(2, 2)) << name.toStdString();
        EXPECT_EQ(picture.pixel(0, 0), 0xffff0000u) << name.toStdString();
        EXPECT_EQ(picture.pixel(1, 1), 0xffffffffu) << name.toStdString();
        // Every picture of the file, as the day cells take their 16 x 16 one from an icon file.
        const QList<QImage> pictures = platform::BoundedFile::readPictures(path);
        ASSERT_EQ(pictures.size(), 1) << name.toStdString();
        EXPECT_EQ(pictures.first(), picture) << name.toStdString();
    }
    EXPECT_EQ(loadedImagePlugins().join(u' ').toStdString(), "libqico.so");
}

TEST(BoundedFile, PicturesOfEveryKindAndRefusals) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage source(3, 2, QImage::Format_RGB32);
    source.fill(Qt::blue);
    // A picture is read by its bytes, whatever its name says.
    for (const char* format : {"png", "bmp", "jpeg"}) {
        const QString path = dir.filePath(u"picture.ico"_s);
        ASSERT_TRUE(source.save(path, format)) << format;
        EXPECT_EQ(platform::BoundedFile::readPicture(path).size(), QSize(3, 2)) << format;
    }
    const QString text = dir.filePath(u"text.jpg"_s);
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    EXPECT_TRUE(platform::BoundedFile::readPicture(text).isNull());
    EXPECT_TRUE(platform::BoundedFile::readPicture(dir.path()).isNull()) << "a folder";
    EXPECT_TRUE(platform::BoundedFile::readPicture(dir.filePath(u"missing.png"_s)).isNull());
    EXPECT_TRUE(platform::BoundedFile::readPicture(QString()).isNull());
    EXPECT_TRUE(platform::BoundedFile::readPictures(text).isEmpty());
    EXPECT_TRUE(platform::BoundedFile::readPictures(dir.path()).isEmpty()) << "a folder";
}
