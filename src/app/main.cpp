#include "platform/forms/Application.h"
#include "platform/forms/Form.h"
#include "platform/system/Fonts.h"
#include "platform/system/LogFormat.h"
#include "platform/system/Paths.h"
#include "platform/system/ProgramEnd.h"
#include "startup/Module1.h"

#include <QApplication>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QProxyStyle>
#include <QStyleOption>
#include <QThreadPool>

#include <cstdio>
#include <malloc.h>

using namespace Qt::StringLiterals;

namespace {

// The application's style (as Qt chose it), but for the menu bars' overflow button, whose icon is read from
// Qt's own PNG files by the PNG reader alone. Qt reads a style icon file by asking every image plugin whether
// it reads PNG, which loads each plugin and its libraries (TIFF, WebP, MNG and theirs) at the first menu bar,
// for an icon these fixed-size windows never show.
class MenuBarIconStyle : public QProxyStyle {
  public:
    using QProxyStyle::QProxyStyle;
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option,
                       const QWidget* widget) const override {
        if (icon != SP_ToolBarHorizontalExtensionButton)
            return QProxyStyle::standardIcon(icon, option, widget);
        const bool rtl = (option ? option->direction : QGuiApplication::layoutDirection()) == Qt::RightToLeft;
        QIcon read;
        for (const int size : {8, 16, 32}) {
            QImageReader reader(u":/qt-project.org/styles/commonstyle/images/toolbar-ext-h-%1%2.png"_s
                                    .arg(rtl ? u"rtl-"_s : QString())
                                    .arg(size),
                                "png");
            reader.setAutoDetectImageFormat(false);
            if (const QImage picture = reader.read(); !picture.isNull())
                read.addPixmap(QPixmap::fromImage(picture));
        }
        return read.isNull() ? QProxyStyle::standardIcon(icon, option, widget) : read;
    }
};

} // namespace

int main(int argc, char** argv) {
    // One malloc arena for every thread: the few threads of the program (Qt's event and pool threads)
    // allocate little, and an arena of its own for each keeps pages resident for nothing.
    mallopt(M_ARENA_MAX, 1);
    platform::useLogFormat();
    // Without the platform plugin no window can open, not even a message box: say so on the terminal.
    const QString platformName = startup::requestedPlatform();
    if (!startup::platformPluginPresent(platformName, startup::pluginFolders())) {
        std::fprintf(stderr, "%s\n", startup::missingPlatformMessage(platformName).toLocal8Bit().constData());
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setStyle(new MenuBarIconStyle(QApplication::style()->name()));
    platform::forms::setApplicationTitle(u"岚舟记工表"_s);
    platform::forms::installChineseTranslation(platform::programFolder());
    platform::useUnhintedFonts();
    // Qt hands large image operations (drawing the splash picture, the main window's background) to
    // its global pool in bands. One pool thread is enough for these one-off drawings, where a thread
    // per core would each leave a stack and thread data behind; the program's own picture drawing
    // has its own threads. The thread ends a second after its last task rather than thirty.
    QThreadPool::globalInstance()->setExpiryTimeout(1000);
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    // The desktop entry the window system matches the program's windows with.
    QGuiApplication::setDesktopFileName(u"jigongbiao"_s);
    QApplication::setQuitOnLastWindowClosed(false);
    startup::Main();
    if (platform::forms::loaded().isEmpty())
        return 0; // no window came up: nothing to wait for
    const int status = QApplication::exec();
    platform::finishBeforeExit();
    return status;
}
