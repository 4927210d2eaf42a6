#include "platform/forms/Application.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QTranslator>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcApplication, "jgb.platform.application")

namespace platform::forms {
namespace {
QString& title() {
    static QString t;
    return t;
}
} // namespace

void setApplicationTitle(const QString& t) {
    title() = t;
}

QString applicationTitle() {
    return title();
}

bool installChineseTranslation() {
    static QTranslator* translator = nullptr;
    if (translator)
        return true;
    auto* t = new QTranslator(QCoreApplication::instance());
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!t->load(u"qtbase_zh_CN"_s, folder) || !QCoreApplication::installTranslator(t)) {
        qCWarning(lcApplication) << "Qt's Chinese translation qtbase_zh_CN is not in" << folder;
        delete t;
        return false;
    }
    translator = t;
    // Sizes, dates and file kinds in the file dialogs follow the default locale.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    return true;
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
