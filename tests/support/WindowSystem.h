#pragma once
// What the X server and its window manager hold of the program's windows, for the checks under a
// real X server (xvfb-run, linked through jgb_xvfb_main).
//
//     ASSERT_NE(support::x11(), nullptr);
//     EXPECT_EQ(support::windowSystemTitle(box), u"提示"_s);
//     EXPECT_EQ(support::inputFocus(), box->winId());
//     const QImage screen = support::screenshot(u"d1"_s);   // also saved to /tmp/jgb-xvfb-d1.png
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

// The whole screen as the X server shows it; saved to /tmp/jgb-xvfb-<name>.png for a look by eye.
QImage screenshot(const QString& name);

} // namespace support
