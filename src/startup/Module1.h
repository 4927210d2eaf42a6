#pragma once
// The start-up procedure: the component check, then the chain of start-up windows.
//
// On Linux the windows host no ActiveX components; what stands in for them are Qt's platform plugin
// (without it no window can open) and the image-format plugins the program folder's pictures need
// (jpeg, png, gif, ico). The check only looks: it copies nothing and registers nothing.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace startup {

// The image formats the pictures need, in the order of the check.
QStringList requiredImageFormats();
// Those of them that the image readers lack.
QStringList missingImageFormats(const QList<QByteArray>& supported);
// Those of the given formats that an image reader reads. Asks only each format's own reader: asking
// Qt for every supported format would load every image plugin and its libraries.
QList<QByteArray> readableImageFormats(const QStringList& formats);

// The platform the application will ask for: QT_QPA_PLATFORM (its ";" alternatives kept), else the
// desktop session's ("wayland" or "xcb"), else "xcb".
QString requestedPlatform();
// Where Qt looks for plugins: QT_PLUGIN_PATH, the Qt installation's plugin folder, the executable's
// folder.
QStringList pluginFolders();
// Whether a plugin for one of the platform's alternatives is in one of the folders'
// "platforms" subfolder. Runs before the application object exists.
bool platformPluginPresent(const QString& platform, const QStringList& folders);
// The message for a missing platform plugin (printed: no window can show it).
QString missingPlatformMessage(const QString& platform);

// The image-format check: when a format is missing it shows a box saying which and ends the program
// (platform::endProgram); otherwise it returns.
void CheckComponents(const QList<QByteArray>& supportedImageFormats);

// The program's entry after the application object exists: the program's icon (Ico/jigongbiao.png of
// the program folder) for every window, the component check, the removal of the temporary files that
// writes cut short left beside the INI files, then the hand-over to the first window of the start-up
// chain, the password prompt Form4 in start-up mode (unless a
// test handed over another with setFirstWindow). Returns once that window is up; the program then runs
// on window events.
void Main();

// Another first window in place of the password prompt (tests); empty restores the prompt.
void setFirstWindow(std::function<void()> show);

} // namespace startup
