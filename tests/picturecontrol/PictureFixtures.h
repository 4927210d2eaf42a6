#pragma once
// Small synthetic pictures and a host window for the picture control's tests.
#include "image/qt/GdiplusQt.h"
#include "image/qt/Install.h"
#include "picturecontrol/PngImage.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace pctest {

// An opaque picture in one colour, with a differently coloured top-left pixel.
inline QImage opaque(int w, int h, const QColor& fill = QColor(200, 40, 40),
                     const QColor& corner = QColor(0, 0, 255)) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(fill);
    img.setPixelColor(0, 0, corner);
    return img;
}

// A picture with transparent margins of `margin` pixels around an opaque green core.
inline QImage framed(int w, int h, int margin) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    for (int y = margin; y < h - margin; ++y)
        for (int x = margin; x < w - margin; ++x)
            img.setPixelColor(x, y, QColor(0, 180, 0));
    return img;
}

inline std::vector<std::uint8_t> pngBytes(const QImage& img) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return {bytes.begin(), bytes.end()};
}

// A parent window painted in one colour, holding controls.
class Host {
  public:
    explicit Host(const QColor& background = QColor(10, 20, 230)) : window(std::make_unique<QWidget>()) {
        static const bool installed = [] {
            image::qt::install();
            return true;
        }();
        (void)installed;
        window->resize(400, 300);
        window->setAutoFillBackground(true);
        QPalette pal = window->palette();
        pal.setColor(QPalette::Window, background);
        window->setPalette(pal);
    }
    picturecontrol::PngImage* control(int x, int y, int w, int h, const QString& name = {}) {
        auto* c = new picturecontrol::PngImage(window.get(), name);
        c->setGeometry(x, y, w, h);
        return c;
    }
    std::unique_ptr<QWidget> window;
};

// What Qt delivers to a widget itself, not what a child passed on: mouse presses and releases
// ("press 1", "release 2") and key releases ("key release", or "repeat" with the auto-repeat mark).
class Delivered : public QObject {
  public:
    explicit Delivered(QWidget* w) { w->installEventFilter(this); }
    QStringList events;

  protected:
    bool eventFilter(QObject*, QEvent* e) override {
        using namespace Qt::StringLiterals;
        if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonRelease) {
            const auto* m = static_cast<QMouseEvent*>(e);
            events << (e->type() == QEvent::MouseButtonPress ? u"press %1"_s : u"release %1"_s)
                          .arg(int(m->button()));
        } else if (e->type() == QEvent::KeyRelease) {
            events << (static_cast<QKeyEvent*>(e)->isAutoRepeat() ? u"repeat"_s : u"key release"_s);
        }
        return false;
    }
};

// Runs body with GDI+ present and with it absent, restoring it after.
template <class F> void withAndWithoutGdiplus(F body) {
    for (bool present : {true, false}) {
        SCOPED_TRACE(present ? "GDI+ present" : "GDI+ absent");
        image::qt::setGdiplusPresent(present);
        body();
    }
    image::qt::setGdiplusPresent(true);
}

} // namespace pctest
