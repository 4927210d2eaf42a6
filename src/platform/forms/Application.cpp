#include "platform/forms/Application.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QStringList>
#include <QTranslator>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcApplication, "jgb.platform.application")

namespace platform::forms {
namespace {
QString& title() {
    static QString t;
    return t;
}
// Installs the translation NAME from FOLDER once, for the rest of the program's life.
bool installTranslation(const QString& name, const QString& folder) {
    static QStringList installed;
    if (installed.contains(name))
        return true;
    auto* t = new QTranslator(QCoreApplication::instance());
    if (!t->load(name, folder) || !QCoreApplication::installTranslator(t)) {
        qCWarning(lcApplication) << "the Chinese translation" << name << "is not in" << folder;
        delete t;
        return false;
    }
    installed.append(name);
    return true;
}
} // namespace

void setApplicationTitle(const QString& t) {
    title() = t;
}

QString applicationTitle() {
    return title();
}

bool installChineseTranslation(const QString& programFolder) {
    const bool qt = installTranslation(u"qtbase_zh_CN"_s, QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    const bool own = installTranslation(u"jigongbiao_zh_CN"_s, programFolder + u"/translations"_s);
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    return qt && own;
}

bool setProgramIcon(const QString& path) {
    // The suffix names the format, which alone is tried: no other image plugin is loaded to be asked.
    QImageReader reader(path, QFileInfo(path).suffix().toLower().toLatin1());
    reader.setAutoDetectImageFormat(false);
    const QImage picture = reader.read();
    if (picture.isNull()) {
        qCWarning(lcApplication) << "the program's icon" << path << "cannot be read:" << reader.errorString();
        return false;
    }
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(picture)));
    return true;
}

} // namespace platform::forms
