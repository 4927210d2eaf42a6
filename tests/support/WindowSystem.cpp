/*
 * Reads over Qt's own X connection what the server and the window manager hold of the program's
 * windows, and sends the requests that a user's clicks would cause. The readers fetch raw property
 * bytes, cut them into 32-bit words and turn these into Qt types. The waits build on each other: a
 * numbered marker message shows that earlier events came through Qt, the settling wait puts an
 * answer from the window manager between two markers, and the shown and minimised checks rest on
 * that. All of it needs a running QApplication on the xcb platform.
 */
#include "support/WindowSystem.h"

#include "support/QtTestSupport.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace Qt::StringLiterals;

namespace support {
namespace {

// The length is counted in 32-bit units, so 1 << 20 reads at most 4 MiB. A property that is
// missing or of another type has no value bytes, and a failed request gives no reply: the result
// is empty in each case.
QByteArray windowProperty(xcb_window_t id, const char* name, xcb_atom_t type) {
    auto cookie = xcb_get_property(x11(), 0, id, atom(name), type, 0, 1 << 20);
    xcb_get_property_reply_t* r = xcb_get_property_reply(x11(), cookie, nullptr);
    QByteArray out;
    if (r) {
        out =
            QByteArray(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
        free(r);
    }
    return out;
}

xcb_window_t root() {
    return xcb_setup_roots_iterator(xcb_get_setup(x11())).data->root;
}

xcb_window_t idOf(const QWidget* w) {
    // Properties sit on the top-level window, so a child widget is taken to its window() first.
    // winId() creates the X window when there is none yet, so even a widget not shown so far has
    // an id.
    return w ? static_cast<xcb_window_t>(w->window()->winId()) : root();
}

QList<quint32> words(const QByteArray& bytes) {
    QList<quint32> out;
    // Bytes that do not fill a whole word are dropped: 10 bytes give 2 words.
    for (qsizetype at = 0; at + 4 <= bytes.size(); at += 4)
        out.append(*reinterpret_cast<const quint32*>(bytes.constData() + at));
    return out;
}

} // namespace

xcb_connection_t* x11() {
    // Qt has this interface only on an X11 platform; elsewhere the result is null, which a test
    // must check before it calls the functions that send requests.
    auto* x = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x ? x->connection() : nullptr;
}

xcb_atom_t atom(const char* name) {
    // The 0 is only_if_exists: a name the server does not know yet becomes a new atom instead of
    // XCB_ATOM_NONE.
    auto cookie = xcb_intern_atom(x11(), 0, static_cast<uint16_t>(qstrlen(name)), name);
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(x11(), cookie, nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return a;
}

QString atomName(xcb_atom_t a) {
    xcb_get_atom_name_reply_t* r = xcb_get_atom_name_reply(x11(), xcb_get_atom_name(x11(), a), nullptr);
    QString out;
    if (r) {
        out = QString::fromLatin1(xcb_get_atom_name_name(r), xcb_get_atom_name_name_length(r));
        free(r);
    }
    return out;
}

QByteArray property(const QWidget* w, const char* name, xcb_atom_t type) {
    return windowProperty(idOf(w), name, type);
}

QString windowManager() {
    // By EWMH the root window's property holds the id of a small window of the manager's, and that
    // window carries the name. A manager that does not set both counts as none wherever this
    // result is tested for being empty.
    const QList<quint32> check = words(windowProperty(root(), "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW));
    if (check.isEmpty())
        return {};
    return QString::fromUtf8(windowProperty(check.first(), "_NET_WM_NAME", atom("UTF8_STRING")));
}

bool waitForWindowManager(const QString& name, int timeoutMs) {
    if (!runUntil([&] { return windowManager() == name; }, timeoutMs))
        return false;
    // The manager names itself before it manages new windows: a window mapped meanwhile may never be
    // shown. A probe window that comes up framed says it manages them.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Each attempt maps a new window, as one the manager missed may stay unframed for good.
        // isNull() is true for margins of all 0, so only a real frame ends the wait. The five
        // attempts of 2 s come on top of timeoutMs, up to 10 s more.
        QWidget probe;
        probe.setWindowTitle(u"probe"_s);
        probe.resize(50, 50);
        probe.show();
        if (runUntil([&] { return probe.windowHandle()->isExposed() && !frameExtents(&probe).isNull(); },
                     2000))
            return true;
    }
    return false;
}

QString windowSystemTitle(const QWidget* w) {
    return QString::fromUtf8(property(w, "_NET_WM_NAME", atom("UTF8_STRING")));
}

xcb_window_t inputFocus() {
    xcb_get_input_focus_reply_t* r = xcb_get_input_focus_reply(x11(), xcb_get_input_focus(x11()), nullptr);
    const xcb_window_t focus = r ? r->focus : xcb_window_t(XCB_NONE);
    free(r);
    return focus;
}

bool hasInputFocus(const QWidget* w) {
    return inputFocus() == idOf(w);
}

MotifHints motifHints(const QWidget* w) {
    const QList<quint32> v = words(property(w, "_MOTIF_WM_HINTS", atom("_MOTIF_WM_HINTS")));
    MotifHints h;
    // The first three words are flags, functions and decorations. With fewer, present stays false,
    // which tells a missing property from hints that are all 0.
    if (v.size() >= 3) {
        h = {v[0], v[1], v[2], true};
    }
    return h;
}

QSet<QString> allowedActions(const QWidget* w) {
    QSet<QString> out;
    // The property lists atoms, so each takes a further request for its name: _NET_WM_ACTION_CLOSE
    // comes out as CLOSE.
    for (quint32 a : words(property(w, "_NET_WM_ALLOWED_ACTIONS", XCB_ATOM_ATOM)))
        out.insert(atomName(a).remove(u"_NET_WM_ACTION_"_s));
    return out;
}

QMargins frameExtents(const QWidget* w) {
    const QList<quint32> v = words(property(w, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL));
    if (v.size() < 4)
        return {};
    // The property's order is left, right, top, bottom, while QMargins takes left, top, right,
    // bottom, hence the swapped indices: 1, 2, 20, 4 becomes QMargins(1, 20, 2, 4).
    return QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3]));
}

QRect screenGeometry(const QWidget* w) {
    const xcb_window_t id = idOf(w);
    // A window's own x and y are relative to its parent, which is the frame under a manager that
    // reparents. Translating the point 0, 0 to the root window gives the place on the screen; only
    // the size is taken from the geometry.
    xcb_translate_coordinates_reply_t* at =
        xcb_translate_coordinates_reply(x11(), xcb_translate_coordinates(x11(), id, root(), 0, 0), nullptr);
    xcb_get_geometry_reply_t* size = xcb_get_geometry_reply(x11(), xcb_get_geometry(x11(), id), nullptr);
    QRect out;
    if (at && size)
        out = QRect(at->dst_x, at->dst_y, size->width, size->height);
    free(at);
    free(size);
    return out;
}

void minimiseAsTheUserDoes(const QWidget* w) {
    constexpr quint32 kIconicState = 3;
    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = idOf(w);
    request.type = atom("WM_CHANGE_STATE");
    request.data.data32[0] = kIconicState;
    // The message goes to the root window with the substructure masks, since the window manager is
    // the client that selects these there; request.window tells it which window is meant.
    xcb_send_event(x11(), 0, root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&request));
    xcb_flush(x11());
}

namespace {

// The program's own messages to itself through the X server, seen as Qt takes them from the server.
class XMarkers : public QAbstractNativeEventFilter {
  public:
    XMarkers() : window_(std::make_unique<QWidget>()) {
        window_->setAttribute(Qt::WA_DontShowOnScreen);
        id_ = static_cast<xcb_window_t>(window_->winId()); // an X window of Qt's, never mapped
        type_ = atom("_JGB_TEST_MARKER");
        qApp->installNativeEventFilter(this);
    }
    quint32 send() {
        xcb_client_message_event_t m{};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = id_;
        m.type = type_;
        m.data.data32[0] = ++sent_;
        // With no event mask it goes to the window's owner: this program.
        xcb_send_event(x11(), 0, id_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
        xcb_flush(x11());
        return sent_;
    }
    quint32 seen() const { return seen_; }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* e = static_cast<const xcb_generic_event_t*>(message);
        // The top bit marks an event that came through xcb_send_event, as the markers do. Without
        // the mask, 0x80 | 33 would not equal XCB_CLIENT_MESSAGE, which is 33.
        if ((e->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        const auto* m = static_cast<const xcb_client_message_event_t*>(message);
        if (m->window != id_ || m->type != type_)
            return false;
        seen_ = m->data.data32[0];
        // True ends the event here, so Qt does not handle the marker further.
        return true;
    }

  private:
    std::unique_ptr<QWidget> window_;
    xcb_window_t id_ = 0;
    xcb_atom_t type_ = 0;
    quint32 sent_ = 0, seen_ = 0;
};

// Made at the first call rather than at program start, because the constructor needs qApp and its
// X connection.
XMarkers& markers() {
    static XMarkers m;
    return m;
}

// A top-level window of ours that is never mapped: the window manager is asked for its frame.
xcb_window_t frameProbe() {
    static const xcb_window_t probe = [] {
        const xcb_window_t id = xcb_generate_id(x11());
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x11())).data;
        xcb_create_window(x11(), XCB_COPY_FROM_PARENT, id, screen->root, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_flush(x11());
        return id;
    }();
    return probe;
}

// An X round trip: the server has handled every request the program made before.
void serverRoundTrip() {
    free(xcb_get_input_focus_reply(x11(), xcb_get_input_focus(x11()), nullptr));
}

// Viewable means that the window and all its ancestors are mapped: a window inside an unmapped
// frame does not count.
bool viewable(const QWidget* w) {
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(x11(), xcb_get_window_attributes(x11(), idOf(w)), nullptr);
    const bool yes = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    free(a);
    return yes;
}

bool bypassesWindowManager(const QWidget* w) {
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(x11(), xcb_get_window_attributes(x11(), idOf(w)), nullptr);
    const bool bypasses = a && a->override_redirect;
    free(a);
    return bypasses;
}

} // namespace

bool xEventsDelivered(int timeoutMs) {
    const quint32 marker = markers().send();
    // Numbers only grow, so a marker left over from a wait that timed out cannot end this one:
    // when 7 arrives late during the wait for 8, 7 >= 8 is false.
    return runUntil([&] { return markers().seen() >= marker; }, timeoutMs);
}

bool windowSystemSettled(int timeoutMs) {
    QElapsedTimer t;
    t.start();
    // The steps share one time limit. Of 5000 ms with 1200 gone, 3800 are left; once the time is
    // used up, the next step still gets 1 ms to look at its condition.
    const auto left = [&] { return std::max<int>(1, timeoutMs - int(t.elapsed())); };
    if (!xEventsDelivered(left()))
        return false;
    if (!windowManager().isEmpty()) {
        const xcb_window_t probe = frameProbe();
        const xcb_atom_t extents = atom("_NET_FRAME_EXTENTS");
        // The probe is reused, so the answer to an earlier request must go first, or the wait
        // below would end at once on the old value.
        xcb_delete_property(x11(), probe, extents);
        xcb_client_message_event_t request{};
        request.response_type = XCB_CLIENT_MESSAGE;
        request.format = 32;
        request.window = probe;
        request.type = atom("_NET_REQUEST_FRAME_EXTENTS");
        xcb_send_event(x11(), 0, root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&request));
        xcb_flush(x11());
        if (!runUntil(
                [&] { return !windowProperty(probe, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL).isEmpty(); },
                left()))
            return false;
    } else {
        serverRoundTrip();
    }
    // What the manager did before it answered has caused events of its own; this second marker
    // comes after them.
    return xEventsDelivered(left());
}

bool drawnOnScreen(QWidget* w) {
    if (!w->isVisible())
        return false;
    const QImage own = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Only what lies on the screen is compared.
    const QRect onScreen = QRect(w->mapToGlobal(QPoint(0, 0)), own.size())
                               .intersected(QGuiApplication::primaryScreen()->geometry());
    if (own.isNull() || onScreen.isEmpty())
        return false;
    xcb_flush(x11());
    const QImage screen = QGuiApplication::primaryScreen()
                              ->grabWindow(0, onScreen.x(), onScreen.y(), onScreen.width(), onScreen.height())
                              .toImage()
                              .convertToFormat(QImage::Format_RGB32);
    // The loops below index both images by the size of the screen's part, so a grab of another
    // size is turned down before.
    if (screen.size() != onScreen.size())
        return false;
    // Where the visible part begins within the widget: for a widget at x = -20 the visible part
    // begins at 0, so from.x() is 20 and screen column 0 is compared with the widget's column 20.
    const QPoint from = onScreen.topLeft() - w->mapToGlobal(QPoint(0, 0));
    qsizetype differing = 0;
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x) {
            const QRgb a = own.pixel(from.x() + x, from.y() + y), b = screen.pixel(x, y);
            // The comparison binds last, so each pixel adds 0 or 1: channel differences of 30, 20
            // and 10 sum to 60 and still count as equal, a sum of 61 does not.
            differing += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                             std::abs(qBlue(a) - qBlue(b)) >
                         60;
        }
    // At most one pixel in a hundred may differ: 200 of the 20000 in a part of 200 by 100.
    return differing * 100 <= qsizetype(screen.width()) * screen.height();
}

bool shownAndSettled(QWidget* w, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    // Qt's own state is asked first, as it costs no round trip and a widget never shown has no
    // windowHandle(). A window that bypasses the manager gets neither WM_STATE nor a frame, so
    // waiting for these would only run into the time limit.
    const auto mapped = [w] {
        if (!w->isVisible() || !w->windowHandle() || !w->windowHandle()->isExposed() || !viewable(w))
            return false;
        if (bypassesWindowManager(w) || windowManager().isEmpty())
            return true;
        // The frame's extents are set once the window manager framed it (all 0 around a title-less one).
        return wmState(w) == 1 && !property(w, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL).isEmpty();
    };
    return runUntil(mapped, timeoutMs) && windowSystemSettled(std::max<int>(1, timeoutMs - int(t.elapsed())));
}

bool upOnScreen(QWidget* w, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    return shownAndSettled(w, timeoutMs) &&
           runUntil([w] { return drawnOnScreen(w); }, std::max<int>(1, timeoutMs - int(t.elapsed())));
}

bool minimiseAndSeeIt(QWidget* w) {
    // Records that the window became minimised at some moment instead of reading its state later,
    // so a window restored right afterwards still counts. The filter returns false, so the widget
    // gets its events as usual.
    struct SeenMinimised : QObject {
        bool seen = false;
        bool eventFilter(QObject* o, QEvent* e) override {
            seen = seen || (e->type() == QEvent::WindowStateChange &&
                            static_cast<QWidget*>(o)->windowState().testFlag(Qt::WindowMinimized));
            return false;
        }
    } minimised;
    w->installEventFilter(&minimised);
    shownAndSettled(w);
    windowSystemSettled(); // the activation that followed
    minimiseAsTheUserDoes(w);
    runUntil([&] { return minimised.seen; }, 3000);
    w->removeEventFilter(&minimised);
    return minimised.seen;
}

void closeAsTheUserDoes(xcb_window_t window) {
    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = window;
    if (windowManager().isEmpty()) {
        // Here the message type is WM_PROTOCOLS and the wanted protocol is its first data word.
        // Sent with no event mask, it goes to the client that created the window, which may be
        // another process.
        request.type = atom("WM_PROTOCOLS");
        request.data.data32[0] = atom("WM_DELETE_WINDOW");
        request.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(x11(), 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&request));
    } else {
        constexpr quint32 kFromTheUser = 2; // the source indication of a pager or the user's click
        request.type = atom("_NET_CLOSE_WINDOW");
        request.data.data32[0] = XCB_CURRENT_TIME;
        request.data.data32[1] = kFromTheUser;
        xcb_send_event(x11(), 0, root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&request));
    }
    xcb_flush(x11());
}

void sendKey(xcb_window_t window, quint32 keysym) {
    // The key code the keyboard mapping gives the symbol.
    const xcb_setup_t* setup = xcb_get_setup(x11());
    // Both ends of the range are valid key codes: 8 to 255 makes 248.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
        x11(), xcb_get_keyboard_mapping(x11(), setup->min_keycode, uint8_t(count)), nullptr);
    // A failed ASSERT returns from this function, so no key is sent without a mapping or a code.
    ASSERT_NE(mapping, nullptr);
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping);
    xcb_keycode_t code = 0;
    // The table has one row of keysyms_per_keycode symbols for each key code. With 7 per row and a
    // lowest code of 8, index 15 lies in row 2 and gives code 10. The first match ends the loop;
    // valid codes start at 8, so 0 can stand for not found.
    for (int i = 0; i < count * mapping->keysyms_per_keycode && code == 0; ++i)
        if (symbols[i] == keysym)
            code = xcb_keycode_t(setup->min_keycode + i / mapping->keysyms_per_keycode);
    std::free(mapping);
    ASSERT_NE(code, 0) << "no key for the symbol " << keysym;
    for (const uint8_t type : {uint8_t(XCB_KEY_PRESS), uint8_t(XCB_KEY_RELEASE)}) {
        // Press and release events have the same layout in X, so one struct serves for both.
        xcb_key_press_event_t key{};
        key.response_type = type;
        key.detail = code;
        key.time = XCB_CURRENT_TIME;
        key.root = root();
        key.event = window;
        key.same_screen = 1;
        xcb_send_event(x11(), 0, window,
                       type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                       reinterpret_cast<const char*>(&key));
    }
    xcb_flush(x11());
}

namespace {
// The child of the root window that holds `window`, or 0.
xcb_window_t topLevelOf(xcb_window_t window) {
    // Climbs from parent to parent: for a client window inside a frame it returns the frame, for
    // an unframed one the window itself. The root window has parent 0, so starting from it ends in
    // 0, as does a window that is gone.
    while (window != 0) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(x11(), xcb_query_tree(x11(), window), nullptr);
        if (tree == nullptr)
            return 0;
        const xcb_window_t parent = tree->parent;
        std::free(tree);
        if (parent == root())
            return window;
        window = parent;
    }
    return 0;
}
} // namespace

bool stackedAbove(xcb_window_t upper, xcb_window_t lower) {
    const xcb_window_t up = topLevelOf(upper), low = topLevelOf(lower);
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(x11(), xcb_query_tree(x11(), root()), nullptr);
    if (tree == nullptr || up == 0 || low == 0) {
        std::free(tree);
        return false;
    }
    // The root's children come bottom first.
    const xcb_window_t* children = xcb_query_tree_children(tree);
    // -1 stands for not found among the root's children. As upAt must exceed a lowAt of at least
    // 0, both have to be found; two windows in the same top-level window get equal places and give
    // false.
    int upAt = -1, lowAt = -1;
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        upAt = children[i] == up ? i : upAt;
        lowAt = children[i] == low ? i : lowAt;
    }
    std::free(tree);
    return upAt > lowAt && lowAt >= 0;
}

void activateAsTheUserDoes(xcb_window_t window) {
    if (windowManager().isEmpty())
        return;
    constexpr quint32 kFromTheUser = 2;
    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = window;
    request.type = atom("_NET_ACTIVE_WINDOW");
    // The source comes first and the time second here, the reverse of _NET_CLOSE_WINDOW.
    request.data.data32[0] = kFromTheUser;
    request.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(x11(), 0, root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&request));
    xcb_flush(x11());
}

int wmState(const QWidget* w) {
    const QList<quint32> v = words(property(w, "WM_STATE", atom("WM_STATE")));
    // The first word is the state; the one after it names an icon window and is not used.
    return v.isEmpty() ? 0 : int(v.first());
}

bool shownNormally(const QWidget* w) {
    return viewable(w) && wmState(w) == 1;
}

namespace {
// The running test's folder, shared by shotPath, which fills it, and the listener, which empties
// it; null as long as the test has taken no screenshot.
std::unique_ptr<QTemporaryDir>& shotFolder() {
    static std::unique_ptr<QTemporaryDir> folder;
    return folder;
}

class ShotFolders : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& test) override {
        // Moving the pointer out leaves the shared one null, so the next test makes a folder of
        // its own. This one is deleted with its files when the function returns, unless
        // setAutoRemove(false) was called.
        std::unique_ptr<QTemporaryDir> folder = std::move(shotFolder());
        if (!folder || !folder->isValid())
            return;
        if (test.result()->Failed() || qEnvironmentVariableIsSet("JGB_KEEP_SHOTS")) {
            folder->setAutoRemove(false);
            std::printf("screenshots of %s.%s: %s\n", test.test_suite_name(), test.name(),
                        qPrintable(QDir::toNativeSeparators(folder->path())));
        }
    }
};
} // namespace

QString shotPath(const QString& name) {
    auto& folder = shotFolder();
    if (!folder)
        folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + u"/jgb-shots-XXXXXX"_s);
    return folder->filePath(name + u".png"_s);
}

// The listener list takes ownership of the object. A second call would add a second listener,
// which would find the folder already taken.
void installShotFolders() {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ShotFolders);
}

QImage screenshot(const QString& name) {
    // Sends the requests still buffered on the connection, so that they reach the server before
    // the picture is taken.
    xcb_flush(x11());
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    shot.save(shotPath(name));
    return shot;
}

} // namespace support
