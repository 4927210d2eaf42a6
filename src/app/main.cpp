#include "platform/forms/Application.h"
#include "platform/forms/Form.h"
#include "platform/system/Paths.h"
#include "startup/Module1.h"

#include <QApplication>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char** argv) {
    // Without the platform plugin no window can open, not even a message box: say so on the terminal.
    const QString platformName = startup::requestedPlatform();
    if (!startup::platformPluginPresent(platformName, startup::pluginFolders())) {
        std::fprintf(stderr, "%s\n", startup::missingPlatformMessage(platformName).toLocal8Bit().constData());
        return 1;
    }
    QApplication app(argc, argv);
    platform::forms::setApplicationTitle(u"岚舟记工表"_s);
    platform::forms::installChineseTranslation(platform::programFolder());
    // The desktop entry the window system matches the program's windows with.
    QGuiApplication::setDesktopFileName(u"jigongbiao"_s);
    QApplication::setQuitOnLastWindowClosed(false);
    startup::Main();
    if (platform::forms::loaded().isEmpty())
        return 0; // no window came up: nothing to wait for
    return QApplication::exec();
}
