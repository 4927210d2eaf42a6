/*
 * Holds program-wide settings made at start-up: the title, the Chinese translations with the
 * default locale, and the window icon. The translations and the icon need the application object
 * to exist first. Missing files are logged and reported as false, and the program can go on
 * without them. The icon is checked once when set, then read again from its path on each request,
 * so the file must stay in place.
 */
#include "platform/forms/Application.h"

#include "platform/system/BoundedFile.h"

#include <QApplication>
#include <QIcon>
#include <QIconEngine>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QPainter>
#include <QStringList>
#include <QStyle>
#include <QStyleOption>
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
    // Keyed by name alone: a second call with the same name succeeds without looking at its
    // folder.
    static QStringList installed;
    if (installed.contains(name))
        return true;
    auto* t = new QTranslator(QCoreApplication::instance());
    // Loading has to come before installing. On failure the translator is deleted and its name not
    // recorded, so a later call can try again.
    if (!t->load(name, folder) || !QCoreApplication::installTranslator(t)) {
        qCWarning(lcApplication) << "the Chinese translation" << name << "is not in" << folder;
        delete t;
        return false;
    }
    installed.append(name);
    return true;
}
// The program's icon, read from its file each time a window takes it (once, as the window opens),
// rather than held as a 256-pixel picture for the program's whole life.
class FileIconEngine final : public QIconEngine {
  public:
    FileIconEngine(QString path, QSize size) : path_(std::move(path)), size_(size) {}

    QIconEngine* clone() const override { return new FileIconEngine(*this); }
    QString key() const override { return u"FileIconEngine"_s; }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {size_}; }

    // The file's own size, or smaller to fit: an icon is never enlarged.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        QSize actual = size_;
        // Shrinks when either side is too long and keeps the proportions: a 256x256 icon asked for
        // at 32x16 becomes 16x16.
        if (actual.width() > size.width() || actual.height() > size.height())
            actual.scale(size, Qt::KeepAspectRatio);
        return actual;
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QImage picture = BoundedFile::readPicture(path_);
        // A file that has become unreadable since setProgramIcon gives an empty pixmap, not an
        // error.
        if (picture.isNull())
            return {};
        const QSize actual = actualSize(size, mode, state);
        if (picture.size() != actual)
            picture = picture.scaled(actual, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPixmap shown = QPixmap::fromImage(picture);
        // Only the disabled and selected looks are derived by the style; the normal and active
        // ones show the picture as read.
        if (mode != QIcon::Normal && mode != QIcon::Active) {
            const QStyleOption option;
            shown = QApplication::style()->generatedIconPixmap(mode, shown, &option);
        }
        return shown;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        const QPixmap shown = pixmap(rect.size(), mode, state);
        // The pixmap may be smaller than the rectangle, so it is centred: 16x16 in 20x20 is drawn
        // 2 pixels in from the left and top.
        const QSize actual = shown.size();
        painter->drawPixmap(QRect(rect.topLeft() + QPoint((rect.width() - actual.width()) / 2,
                                                          (rect.height() - actual.height()) / 2),
                                  actual),
                            shown);
    }

  private:
    QString path_;
    QSize size_;
};

} // namespace

void setApplicationTitle(const QString& t) {
    title() = t;
}

QString applicationTitle() {
    return title();
}

bool installChineseTranslation(const QString& programFolder) {
    // Both results are stored before they are combined, so a missing Qt translation does not keep
    // the program's own from being installed. The default locale is set in either case.
    const bool qt = installTranslation(u"qtbase_zh_CN"_s, QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    const bool own = installTranslation(u"jigongbiao_zh_CN"_s, programFolder + u"/translations"_s);
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    return qt && own;
}

bool setProgramIcon(const QString& path) {
    // Read here to validate the file and learn its size; the pixels are then dropped. If this
    // fails, the current window icon stays.
    const QImage picture = BoundedFile::readPicture(path);
    if (picture.isNull()) {
        qCWarning(lcApplication) << "the program's icon" << path << "is no picture file that can be read";
        return false;
    }
    // QIcon takes ownership of the engine.
    QApplication::setWindowIcon(QIcon(new FileIconEngine(path, picture.size())));
    return true;
}

} // namespace platform::forms
