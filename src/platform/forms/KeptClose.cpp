/*
 * Holds back X11 close requests while a modal window is up and repeats them later. The first
 * KeptClose creates one shared Keeper, a native event filter that notes the windows asked to
 * close; nested ones only raise the depth count. When the last one goes, the filter is removed and
 * each noted window that is still visible gets a posted close event.
 */
#include "platform/forms/KeptClose.h"

#include <QAbstractNativeEventFilter>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

Q_LOGGING_CATEGORY(lcKeptClose, "jgb.forms.close")

namespace platform {
namespace {

// Waits for the server's reply, since the atom is needed at once. The 0 lets the server create a
// name it does not know yet; a failed request gives XCB_ATOM_NONE. The reply belongs to the
// caller, hence the free.
xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, uint16_t(qstrlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// Qt hands a window blocked by a modal one no close request of the window system: it drops it
// before any filter of the application. This filter sees the X11 request (ICCCM WM_DELETE_WINDOW,
// a client message of the type WM_PROTOCOLS) before Qt does.
class Keeper : public QAbstractNativeEventFilter {
  public:
    Keeper() {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        // Without an X11 connection no filter is installed, so the list stays empty and the last
        // KeptClose posts nothing.
        if (x11 == nullptr || x11->connection() == nullptr)
            return;
        protocols_ = internAtom(x11->connection(), "WM_PROTOCOLS");
        deleteWindow_ = internAtom(x11->connection(), "WM_DELETE_WINDOW");
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~Keeper() override {
        if (QCoreApplication::instance() != nullptr)
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }
    Keeper(const Keeper&) = delete;
    Keeper& operator=(const Keeper&) = delete;

    QList<QPointer<QWindow>> kept;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* e = static_cast<const xcb_generic_event_t*>(message);
        // The top bit marks an event sent by another client, as a window manager's requests are,
        // so it is masked off before the type is compared.
        if ((e->response_type & ~0x80) != XCB_CLIENT_MESSAGE)
            return false;
        const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e);
        if (m->format != 32 || m->type != protocols_ || m->data.data32[0] != deleteWindow_ ||
            deleteWindow_ == XCB_ATOM_NONE)
            return false;
        QWindow* modal = QGuiApplication::modalWindow();
        if (modal == nullptr)
            return false;
        for (QWindow* w : QGuiApplication::topLevelWindows()) {
            // The handle is tested first because winId() would create a native window for one that
            // has none. The modal window itself is skipped: its close request goes on to Qt.
            if (w->handle() == nullptr || w->winId() != m->window || w == modal)
                continue;
            // Repeated clicks on the same close box leave one entry, hence one close event later.
            if (!kept.contains(w))
                kept.append(QPointer<QWindow>(w));
            qCInfo(lcKeptClose) << "a close request for" << w->title()
                                << "waits until the step under way has ended";
            // True ends the handling here, so Qt does not see the request.
            return true;
        }
        return false;
    }

  private:
    xcb_atom_t protocols_ = xcb_atom_t(XCB_ATOM_NONE);
    xcb_atom_t deleteWindow_ = xcb_atom_t(XCB_ATOM_NONE);
};

int depth = 0;
std::unique_ptr<Keeper>& keeper() {
    static std::unique_ptr<Keeper> k;
    return k;
}

} // namespace

KeptClose::KeptClose() {
    if (depth++ == 0)
        keeper() = std::make_unique<Keeper>();
}

KeptClose::~KeptClose() {
    if (--depth > 0)
        return;
    // The list is copied first because the reset destroys the Keeper that owns it. The pointers
    // turn null when their window is destroyed meanwhile.
    const QList<QPointer<QWindow>> kept = keeper()->kept;
    keeper().reset();
    // Posted, so that the close comes once the step's own windows and loops are gone, as the
    // window system's would.
    for (const QPointer<QWindow>& w : kept)
        if (w && w->isVisible())
            QCoreApplication::postEvent(w.data(), new QCloseEvent);
}

QList<QWindow*> KeptClose::kept() {
    QList<QWindow*> out;
    if (keeper())
        for (const QPointer<QWindow>& w : keeper()->kept)
            if (w)
                out.append(w.data());
    return out;
}

} // namespace platform
