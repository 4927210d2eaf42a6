#include "Module1.h"

#include "Form4.h"
#include "ImagePlatform.h"
#include "online/CloudBackup.h"
#include "platform/forms/Application.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Form.h"
#include "platform/system/Paths.h"
#include "platform/system/ProgramEnd.h"
#include "records/RecordFile.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QLibraryInfo>
#include <QLoggingCategory>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace startup {
namespace {
Q_LOGGING_CATEGORY(lcStartup, "jgb.startup")

std::function<void()>& firstWindow() {
    static std::function<void()> f;
    return f;
}

// The one place where the start-up chain begins after the component check.
void ShowFirstWindow() {
    if (firstWindow()) {
        firstWindow()();
        return;
    }
    platform::form<Form4>().Show();
}
} // namespace

QStringList requiredImageFormats() {
    return {u"jpeg"_s, u"png"_s, u"gif"_s, u"ico"_s};
}

QStringList missingImageFormats(const QList<QByteArray>& supported) {
    QStringList missing;
    for (const QString& f : requiredImageFormats())
        if (!supported.contains(f.toLatin1()))
            missing.append(f);
    return missing;
}

QList<QByteArray> readableImageFormats(const QStringList& formats) {
    QList<QByteArray> readable;
    for (const QString& f : formats) {
        // With the format given and no detection, the reader is made for that format alone; only
        // when there is none does it fail with "unsupported format" (the empty data it then
        // cannot read are no such failure).
        QBuffer none;
        none.open(QIODevice::ReadOnly);
        QImageReader reader(&none, f.toLatin1());
        reader.setAutoDetectImageFormat(false);
        if (reader.canRead() || reader.error() != QImageReader::UnsupportedFormatError)
            readable.append(f.toLatin1());
    }
    return readable;
}

QString requestedPlatform() {
    const QString env = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (!env.isEmpty())
        return env;
    const QString session = qEnvironmentVariable("XDG_SESSION_TYPE");
    if (session == u"wayland"_s)
        return u"wayland"_s;
    return u"xcb"_s;
}

QStringList pluginFolders() {
    QStringList folders;
    for (const QString& p : qEnvironmentVariable("QT_PLUGIN_PATH").split(u':', Qt::SkipEmptyParts))
        folders.append(p);
    folders.append(QLibraryInfo::path(QLibraryInfo::PluginsPath));
    const QFileInfo exe(u"/proc/self/exe"_s);
    if (exe.exists())
        folders.append(QFileInfo(exe.canonicalFilePath()).absolutePath());
    return folders;
}

bool platformPluginPresent(const QString& platform, const QStringList& folders) {
    for (const QString& alternative : platform.split(u';', Qt::SkipEmptyParts)) {
        // "name:option=value,..." names the plugin before the colon.
        const QString name = alternative.section(u':', 0, 0).trimmed();
        if (name.isEmpty())
            continue;
        // The file names are matched as QDir's name filter "libq<name>*.so" matches them (case
        // ignored), but by hand: a name filter is a regular expression, and nothing else of the
        // start-up needs the expression engine.
        const QString prefix = u"libq"_s + name;
        for (const QString& folder : folders) {
            const QStringList files = QDir(folder + u"/platforms"_s).entryList(QDir::Files);
            if (std::any_of(files.begin(), files.end(), [&](const QString& file) {
                    return file.startsWith(prefix, Qt::CaseInsensitive) &&
                           file.endsWith(u".so"_s, Qt::CaseInsensitive);
                }))
                return true;
        }
    }
    return false;
}

QString missingPlatformMessage(const QString& platform) {
    return u"岚舟记工表无法启动：找不到窗口系统组件（Qt 平台插件 “%1”）。\n"
           "请安装 Qt 6 的平台插件（Debian 软件包 libqt6gui6）后再启动本程序。"_s.arg(platform);
}

void CheckComponents(const QList<QByteArray>& supportedImageFormats) {
    const QStringList missing = missingImageFormats(supportedImageFormats);
    if (missing.isEmpty())
        return;
    qCWarning(lcStartup) << "missing image formats:" << missing;
    platform::msgBox(
        u"程序缺少必需的组件，无法启动！\r\n缺少图片格式组件：%1\r\n"
        "请安装 Qt 6 的图片格式插件（Debian 软件包 libqt6gui6）后再启动本程序。"_s.arg(missing.join(u"、"_s)),
        platform::MsgButtons::Ok, u"提示"_s, platform::MsgIcon::Critical);
    platform::endProgram();
}

void Main() {
    InstallImagePlatform();
    // Every window of the program, and the desktop, show the program's icon from the program folder.
    platform::forms::setProgramIcon(platform::programFolder() + u"/Ico/jigongbiao.png"_s);
    CheckComponents(readableImageFormats(requiredImageFormats()));
    // Writes and downloads cut short by a crash leave their temporary files; nothing has been
    // written yet.
    records::removeLeftoverTemporaryFiles();
    online::CloudBackup::removeLeftovers();
    ShowFirstWindow();
}

void setFirstWindow(std::function<void()> show) {
    firstWindow() = std::move(show);
}

} // namespace startup
