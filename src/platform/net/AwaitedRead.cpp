#include "platform/net/AwaitedRead.h"

#include "platform/net/CurlInit.h"
#include "platform/system/ProgramEnd.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace platform {
namespace {

// Holds the mouse and key input that reaches the program's windows while it is installed, to hand
// it on afterwards in its order; everything else, a window's close request among it, goes on at once.
class HeldInput : public QObject {
  public:
    HeldInput() { QCoreApplication::instance()->installEventFilter(this); }
    ~HeldInput() override { QCoreApplication::instance()->removeEventFilter(this); }
    HeldInput(const HeldInput&) = delete;
    HeldInput& operator=(const HeldInput&) = delete;

    // Hands the held input to its windows (those still there), as it would have come.
    void release() {
        QCoreApplication::instance()->removeEventFilter(this);
        for (auto& [window, event] : held_)
            if (window)
                QCoreApplication::postEvent(window, event.release());
        held_.clear();
    }

  protected:
    bool eventFilter(QObject* target, QEvent* e) override {
        // Input enters through its window, which passes it on to the widget it is for.
        if (!target->isWindowType())
            return e->type() == QEvent::Shortcut; // a menu's shortcut waits with its key
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
            held_.emplace_back(QPointer<QObject>(target), std::unique_ptr<QEvent>(e->clone()));
            return true;
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            return true; // a drag wants its answer now: refused
        default:
            return false;
        }
    }

  private:
    std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> held_;
};

} // namespace

std::optional<UrlReply> openUrlAwaited(const Transfer& transfer, const QString& url) {
    curlReady(); // libcurl's global start belongs on the window thread
    UrlReply reply;
    std::atomic<bool> done{false}, stop{false};
    QEventLoop loop;
    HeldInput input;
    // The end is posted to the loop, so a read that ends before exec() starts still stops it.
    std::thread reader([&] {
        reply = transfer.OpenURL(url, &stop);
        done.store(true);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    // Left before the read ended: the program is ending (its last window was closed).
    const bool brokenOff = !done.load();
    stop.store(true);
    reader.join();
    if (programEnded())
        endProgram(); // an explicit end during the wait: nothing of the caller runs on
    if (brokenOff)
        return std::nullopt;
    input.release();
    return reply;
}

} // namespace platform
