#include "platform/system/Launch.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace platform {
namespace {
LaunchHook& hook() {
    static LaunchHook h;
    return h;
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
    return QDesktopServices::openUrl(QUrl(u, QUrl::StrictMode));
}

bool openFile(const QString& path) {
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile())
        return false;
    const QString absolute = info.absoluteFilePath();
    if (hook())
        return hook()({Launch::File, absolute, {}});
    return QDesktopServices::openUrl(QUrl::fromLocalFile(absolute));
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
