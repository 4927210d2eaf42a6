#include "platform/system/Launch.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcLaunch, "jgb.platform.launch")

namespace platform {
namespace {
LaunchHook& hook() {
    static LaunchHook h;
    return h;
}
// Hands the address or file to the desktop, which opens it with xdg-open (or the desktop's portal);
// where that fails, the log says why. xdg-open's own complaints, once it has started, go to the log
// as well: it writes them to the program's standard error.
bool openWithDesktop(const QUrl& url, const QString& what) {
    if (QDesktopServices::openUrl(url))
        return true;
    if (QStandardPaths::findExecutable(u"xdg-open"_s).isEmpty())
        qCWarning(lcLaunch).noquote()
            << "cannot open" << what << "- xdg-open is not installed (Debian package xdg-utils)";
    else
        qCWarning(lcLaunch).noquote() << "cannot open" << what << "- xdg-open did not start";
    return false;
}

bool hasBlankOrControl(const QString& s) {
    for (QChar c : s)
        if (c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return true;
    return false;
}
} // namespace

bool isWebAddress(const QString& url) {
    const QString u = url.trimmed();
    if (u.isEmpty() || hasBlankOrControl(u))
        return false;
    const QUrl parsed(u, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.isRelative() || parsed.host().isEmpty())
        return false;
    const QString scheme = parsed.scheme().toLower();
    return scheme == u"http"_s || scheme == u"https"_s;
}

bool openWebAddress(const QString& url) {
    if (!isWebAddress(url))
        return false;
    const QString u = url.trimmed();
    if (hook())
        return hook()({Launch::WebAddress, u, {}});
    const QUrl parsed(u, QUrl::StrictMode);
    return openWithDesktop(parsed, parsed.toDisplayString(QUrl::RemoveUserInfo));
}

bool openFile(const QString& path) {
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile())
        return false;
    const QString absolute = info.absoluteFilePath();
    if (hook())
        return hook()({Launch::File, absolute, {}});
    return openWithDesktop(QUrl::fromLocalFile(absolute), absolute);
}

bool startProcess(const QString& program, const QStringList& arguments) {
    if (program.isEmpty())
        return false;
    if (hook())
        return hook()({Launch::Process, program, arguments});
    return QProcess::startDetached(program, arguments);
}

void setLaunchHook(LaunchHook h) {
    hook() = std::move(h);
}

} // namespace platform
