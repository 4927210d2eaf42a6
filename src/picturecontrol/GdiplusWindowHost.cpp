#include "picturecontrol/GdiplusWindowHost.h"

#include "picturecontrol/SourceImage.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

namespace picturecontrol {

namespace {

int gShutdowns = 0;

// Lives as a child of the top-level widget: its destruction is that window's destruction.
class Marker : public QObject {
  public:
    Marker(QObject* window, std::int32_t token) : QObject(window), token_(token) {
        setObjectName(QString::fromLatin1(GdiplusWindowHostQt::markerName()));
    }
    ~Marker() override {
        // Queued after the destruction: the timer belongs to the application, not to the window.
        const std::int32_t token = token_;
        if (QCoreApplication* app = QCoreApplication::instance())
            QTimer::singleShot(50, app, [token] {
                source::shutdownGdiplus(token);
                ++gShutdowns;
            });
    }

  private:
    std::int32_t token_;
};

} // namespace

void GdiplusWindowHostQt::install() {
    static GdiplusWindowHostQt host;
    if (image::cCrossComm::windowHost() == nullptr)
        image::cCrossComm::setWindowHost(&host);
}

const char* GdiplusWindowHostQt::markerName() {
    return "GDI+Safe Patch";
}

int GdiplusWindowHostQt::shutdowns() {
    return gShutdowns;
}

void* GdiplusWindowHostQt::topLevelWindow(void* container) {
    QWidget* w = static_cast<QWidget*>(container);
    if (!w)
        return nullptr;
    // The parents up to the window, then its owners: a window's parent widget is its owner.
    w = w->window();
    while (QWidget* owner = w->parentWidget())
        w = owner->window();
    return w;
}

bool GdiplusWindowHostQt::hasMarker(void* topLevel) {
    auto* w = static_cast<QWidget*>(topLevel);
    return w && w->findChild<QObject*>(QString::fromLatin1(markerName()), Qt::FindDirectChildrenOnly);
}

std::int32_t GdiplusWindowHostQt::startGdiplus() {
    return source::startGdiplus();
}

bool GdiplusWindowHostQt::createMarker(void* topLevel, std::int32_t token) {
    auto* w = static_cast<QWidget*>(topLevel);
    if (!w)
        return false;
    new Marker(w, token);
    return true;
}

} // namespace picturecontrol
