#include "platform/net/AwaitedRead.h"

#include "platform/net/CurlInit.h"
#include "platform/system/ProgramEnd.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <QWindow>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace platform {
namespace {

// Holds the mouse and key input that reaches the program's windows while it is installed, to hand
// it on afterwards in its order; everything else, a window's close request among it, goes on at once.
// A key that is a shortcut reaches no window: Qt hands its action the shortcut instead, and that is
// held in its place.
class HeldInput : public QObject {
  public:
    HeldInput() { QCoreApplication::instance()->installEventFilter(this); }
    ~HeldInput() override { QCoreApplication::instance()->removeEventFilter(this); }
    HeldInput(const HeldInput&) = delete;
    HeldInput& operator=(const HeldInput&) = delete;

    // Hands the held input to its windows and actions (those still there), as it would have come. It
    // is posted, so a window that a box opened meanwhile blocks takes none of it, as it takes no
    // input then; a held shortcut likewise goes to its action only while no modal window but the one
    // its key came through is up.
    void release() {
        QCoreApplication::instance()->removeEventFilter(this);
        for (Held& h : held_) {
            if (!h.target)
                continue;
            if (h.event->type() != QEvent::Shortcut) {
                QCoreApplication::postEvent(h.target, h.event.release());
                continue;
            }
            QMetaObject::invokeMethod(
                h.target,
                [target = h.target, through = h.through,
                 event = std::shared_ptr<QEvent>(std::move(h.event))] {
                    QWindow* modal = QGuiApplication::modalWindow();
                    if (target && (!modal || modal == through))
                        QCoreApplication::sendEvent(target, event.get());
                },
                Qt::QueuedConnection);
        }
        held_.clear();
    }

  protected:
    bool eventFilter(QObject* target, QEvent* e) override {
        // Input enters through its window, which passes it on to the widget it is for.
        if (!target->isWindowType()) {
            if (e->type() != QEvent::Shortcut)
                return false;
            hold(target, e, QGuiApplication::focusWindow());
            return true;
        }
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
            hold(target, e, nullptr);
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
    struct Held {
        QPointer<QObject> target;
        std::unique_ptr<QEvent> event;
        QPointer<QWindow> through; // a shortcut's: the window its key came through
    };
    void hold(QObject* target, const QEvent* e, QWindow* through) {
        held_.push_back(
            {QPointer<QObject>(target), std::unique_ptr<QEvent>(e->clone()), QPointer<QWindow>(through)});
    }

    std::vector<Held> held_;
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
