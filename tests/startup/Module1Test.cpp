/*
 * Checks what happens before the first window: which image formats have a reader, how a missing
 * one ends the program, and whether Qt's platform plugin can be found. A list of readable formats
 * is turned into the names that are lacking, and CheckComponents turns those into one message box
 * and the end of the program. The function given to setFirstWindow is state shared by the process,
 * so tests that set it must set it back to nullptr. The last test runs the real program as a
 * process of its own and judges it by exit code and error output.
 */
#include "startup/Module1.h"
#include "support/QtTestSupport.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

class ComponentCheck : public support::FormsTest {};

TEST_F(ComponentCheck, NamesTheImageFormatsThatAreMissing) {
    // The missing names come in a fixed order, not that of the input. A lacking bmp is not
    // reported, as the case with only png shows, and jpg does not count as jpeg.
    struct Case {
        QList<QByteArray> supported;
        QStringList missing;
    } cases[] = {
        {{"bmp", "gif", "ico", "jpeg", "jpg", "png"}, {}},
        {{"png"}, {u"jpeg"_s, u"gif"_s, u"ico"_s}},
        {{}, {u"jpeg"_s, u"png"_s, u"gif"_s, u"ico"_s}},
        {{"jpg", "png", "gif", "ico"}, {u"jpeg"_s}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(startup::missingImageFormats(c.supported), c.missing)
            << c.supported.join(',').toStdString();
}

// Each format is asked of its own reader only: the built-in ones and the installed plugins' are
// readable, a format without a reader is not.
TEST_F(ComponentCheck, ReadableFormatsAreThoseWithAReader) {
    const QList<QByteArray> supported = QImageReader::supportedImageFormats();
    const QStringList asked{u"png"_s, u"bmp"_s, u"jpeg"_s, u"gif"_s, u"ico"_s, u"no-such-format"_s};
    QList<QByteArray> expected;
    for (const QString& f : asked)
        if (supported.contains(f.toLatin1()))
            expected.append(f.toLatin1());
    // Guards the comparison below, which would also hold if both lists were empty.
    EXPECT_TRUE(expected.contains("png"));
    EXPECT_EQ(startup::readableImageFormats(asked), expected);
}

TEST_F(ComponentCheck, AMissingImageFormatGivesAClearBoxAndEndsBeforeAnyWindow) {
    bool handedOver = false;
    startup::setFirstWindow([&] { handedOver = true; });
    EXPECT_TRUE(support::endsProgram([] { startup::CheckComponents({"jpeg", "png"}); }));
    // The lambda refers to a local variable, so it must not stay installed after the test returns.
    startup::setFirstWindow(nullptr);
    EXPECT_FALSE(handedOver);
    ASSERT_EQ(platform::script::shown().size(), 1);
    const auto& box = platform::script::shown().first();
    EXPECT_TRUE(box.text.contains(u"缺少图片格式组件：gif、ico"_s)) << box.text.toStdString();
    EXPECT_EQ(box.title, u"提示"_s);
    EXPECT_EQ(box.icon, platform::MsgIcon::Critical);
    EXPECT_TRUE(platform::forms::loaded().isEmpty());
}

TEST_F(ComponentCheck, MainHandsOverToTheFirstWindowWhenEverythingIsThere) {
    int handedOver = 0;
    startup::setFirstWindow([&] { ++handedOver; });
    startup::Main();
    startup::setFirstWindow(nullptr);
    EXPECT_EQ(handedOver, 1);
    EXPECT_TRUE(platform::script::shown().isEmpty());
    EXPECT_FALSE(support::programEnded());
}

TEST(PlatformPlugin, FoundOnlyWhereOneOfTheAlternativesLies) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(u"platforms"_s));
    QFile plugin(dir.filePath(u"platforms/libqoffscreen.so"_s));
    ASSERT_TRUE(plugin.open(QIODevice::WriteOnly));
    plugin.close();
    // The first folder does not exist, so the search has to go on to the second. The plugin there
    // is an empty file, because only its presence is tested.
    const QStringList folders{dir.filePath(u"nowhere"_s), dir.path()};
    struct Case {
        QString platform;
        bool present;
    } cases[] = {
        {u"offscreen"_s, true},
        {u"xcb"_s, false},
        {u"wayland;offscreen"_s, true},
        {u"offscreen:fontengine=freetype"_s, true},
        {u""_s, false},
        {u";"_s, false},
    };
    // Alternatives are separated by semicolons and one hit is enough; options after a colon are
    // cut off before the name is looked up. An empty name, alone or on either side of a semicolon,
    // never counts as present.
    for (const auto& c : cases)
        EXPECT_EQ(startup::platformPluginPresent(c.platform, folders), c.present) << c.platform.toStdString();
    EXPECT_TRUE(startup::platformPluginPresent(u"offscreen"_s, startup::pluginFolders()))
        << "the installation's own plugin folder is searched";
}

TEST(PlatformPlugin, TheProgramSaysSoAndEndsWhenThePluginIsMissing) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"nosuchplatform"_s);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(JGB_PROGRAM_PATH), {});
    ASSERT_TRUE(p.waitForFinished(20000));
    // Qt itself aborts when it cannot load a platform plugin, which would be a crash exit. A
    // normal exit with code 1 shows that the program noticed first.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1);
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_TRUE(err.contains(u"nosuchplatform"_s)) << err.toStdString();
}

} // namespace
