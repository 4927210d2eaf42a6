#pragma once
// What the X server and its window manager hold of the program's windows, for the checks under a
// real X server (xvfb-run, linked through jgb_xvfb_main).
//
//     ASSERT_NE(support::x11(), nullptr);
//     EXPECT_EQ(support::windowSystemTitle(box), u"提示"_s);
//     EXPECT_EQ(support::inputFocus(), box->winId());
//     const QImage screen = support::screenshot(u"d1"_s);   // also saved as d1.png in the test's folder
//     support::minimiseAsTheUserDoes(box);
//     EXPECT_TRUE(support::runUntil([&] { return support::shownNormally(box); }));
#include <QByteArray>
#include <QImage>
#include <QMargins>
#include <QRect>
#include <QSet>
#include <QString>

#include <xcb/xcb.h>

class QWidget;

namespace support {

xcb_connection_t* x11();
xcb_atom_t atom(const char* name);
QString atomName(xcb_atom_t a);
// The bytes of a property of the widget's window (or, with window 0, of the root window).
QByteArray property(const QWidget* w, const char* name, xcb_atom_t type);

// The window manager that manages the screen ("Openbox"), empty without one.
QString windowManager();
// Waits up to timeoutMs for a window manager named name to manage the screen, then until it frames a
// new window.
bool waitForWindowManager(const QString& name, int timeoutMs = 10000);

// The title a window manager shows: _NET_WM_NAME (UTF-8).
QString windowSystemTitle(const QWidget* w);
// The window that has the keyboard focus.
xcb_window_t inputFocus();
// True when the keyboard focus is in the widget's window.
bool hasInputFocus(const QWidget* w);

// _MOTIF_WM_HINTS as the window manager reads it.
struct MotifHints {
    quint32 flags = 0, functions = 0, decorations = 0;
    bool present = false;
};
MotifHints motifHints(const QWidget* w);
// _NET_WM_ALLOWED_ACTIONS, set by the window manager: "CLOSE", "MINIMIZE", "MAXIMIZE_HORZ", ...
QSet<QString> allowedActions(const QWidget* w);
// _NET_FRAME_EXTENTS: the window manager's frame around the window (the title bar is its top).
QMargins frameExtents(const QWidget* w);
// Where the X server has the window's client area on the screen now.
QRect screenGeometry(const QWidget* w);

// The waits of the checks: on what the window system has done, each with a time limit, never a fixed
// time.
//
// Waits until every X event the server sent the program before the call has come through Qt: a
// message the program sends itself comes back after them. False when it did not within timeoutMs.
bool xEventsDelivered(int timeoutMs = 5000);
// Runs the program's pending events, then waits until the window manager has handled everything the
// program sent before (it answers a request for the frame of a window of ours that is never mapped,
// _NET_REQUEST_FRAME_EXTENTS, after the requests and events before it), and until what it did
// meanwhile has come through Qt. Without a window manager, the X server's answer does. After it, a
// window's state as the window manager leaves it can be read: a check that it stays is no guess.
bool windowSystemSettled(int timeoutMs = 5000);
// The screen shows the widget as it draws itself (its grab), but for a few pixels (a blinking cursor).
bool drawnOnScreen(QWidget* w);
// Waits until the window is mapped and not minimised, under a window manager framed by it (unless the
// window bypasses it, as menus do), and the window system settled. False when that did not come
// within timeoutMs.
bool shownAndSettled(QWidget* w, int timeoutMs = 5000);
// shownAndSettled, and the screen showing the window as it draws itself: up as the user sees it.
bool upOnScreen(QWidget* w, int timeoutMs = 5000);

// Asks the window manager to minimise the window, as a click on the minimise button of its title bar
// does: the ICCCM request WM_CHANGE_STATE to IconicState. Without a window manager nothing happens.
void minimiseAsTheUserDoes(const QWidget* w);
// Once the window is up as the user sees it, with its mapping and activation handled (a request in
// the middle of them may be undone by them), minimiseAsTheUserDoes; then the event loop until Qt
// learns that the window was minimised (at most three seconds); false when it never was.
bool minimiseAndSeeIt(QWidget* w);
// Asks for the window to be closed as a click on the close button of its title bar does: with a
// window manager, the EWMH request _NET_CLOSE_WINDOW to the root window, which the manager answers by
// sending the window WM_DELETE_WINDOW; without one, WM_DELETE_WINDOW to the window itself, as a
// manager would send it. The window may belong to another process.
void closeAsTheUserDoes(xcb_window_t window);

// Sends the window the key of `keysym` (0xff1b Escape) pressed and released, as the X server
// delivers a key to the window with the keyboard focus (as events sent by a client, which Qt takes
// like the server's own). The window may belong to another process.
void sendKey(xcb_window_t window, quint32 keysym);

// True when the top-level window that holds `upper` (its frame under a window manager) lies above
// the one that holds `lower` in the screen's stacking order. The windows may belong to another
// process.
bool stackedAbove(xcb_window_t upper, xcb_window_t lower);
// Asks the window manager to activate the window as a click on it does (_NET_ACTIVE_WINDOW from the
// user), which raises it; without a window manager nothing happens.
void activateAsTheUserDoes(xcb_window_t window);

// WM_STATE as the window manager set it: 1 normal, 3 iconic (minimised), 0 when it set none.
int wmState(const QWidget* w);
// The window as the user sees it: not minimised (WM_STATE normal) and mapped on the screen.
bool shownNormally(const QWidget* w);

// The path of a screenshot name.png in the running test's own folder for screenshots: a QTemporaryDir
// under $TMPDIR made at the test's first screenshot. The folder goes when the test passes; it is kept,
// and its path printed, when the test fails or JGB_KEEP_SHOTS is set.
QString shotPath(const QString& name);
// Keeps the folders of the tests as shotPath says: installed once by the checks' main.
void installShotFolders();
// The whole screen as the X server shows it; saved as shotPath(name) for a look by eye.
QImage screenshot(const QString& name);

} // namespace support
