#pragma once
// The forms runtime: windows with Load, Activate and Unload, shown modeless or modal.
//
// Usage:
//
//     class Form1 : public platform::Form {
//         Q_OBJECT
//     public:
//         Form1();                  // design time: caption, size, controls (children of body()), menus
//     protected:
//         void Load() override;     // runs once, on the first reference
//         void Activate() override; // each time the form becomes the program's active form
//         void Unload() override;   // when the form is unloaded (UnloadMe, close box, end of program)
//     };
//
//     platform::form<Form1>().Show();          // the first reference creates the form and runs its Load
//     platform::form<Form12>().Show(platform::Form::Modal);  // returns when Form12 is hidden or unloaded
//     if (auto* f = platform::loadedForm<Form13>()) ...       // no creation
//     UnloadMe();                              // inside a handler: the form goes; a later form<T>() makes
//                                              // a new one (Load runs again)
//
// Controls are placed on body() (the client area below the menu bar) in twips (platform/forms/Twips.h) and
// carry the names the windows define as object names: control<Label>(u"Label57"_s) finds one.
//
// Activate is delivered by the runtime itself, after the event loop picks up a Show and when a modal
// child closes (window managers do not reliably activate a window, and the offscreen platform never
// does), besides the window system's own activations; a form that already is the active form is not
// activated again.
//
// A form without a minimise button does not stay minimised: a window manager may minimise it all the
// same (openbox draws the button on every window), and it comes back at once.
//
// The program ends (platform::quitProgram) when a form has been unloaded and, once the event loop is
// back, no loaded form is visible: the hidden ones are unloaded with it. Hiding a form never ends the
// program, and neither does closing a message box (Qt's quit-on-last-window is off).
#include <QColor>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <typeindex>

class QMenu;
class QMenuBar;
class QVBoxLayout;

namespace platform {

class Form : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int ScaleMode READ ScaleMode WRITE setScaleMode)
  public:
    enum ShowMode { Modeless, Modal };
    enum class Border {
        None,         // no border, no title bar (the splash)
        FixedSingle,  // fixed size with a title bar and a close box (most windows)
        FixedNoTitle, // fixed size, thin border, no title bar (the password windows, the choosers)
        Sizable       // a title bar with a close box, minimise and maximise buttons
    };

    Form();
    ~Form() override;

    // Shows the form; one already open is restored when minimised, raised and given the focus. Modal:
    // waits (running the event loop) until the form is hidden or unloaded; the form that was active
    // gets its Activate afterwards.
    void Show(ShowMode mode = Modeless);
    void Hide();
    // Unloads the form: runs Unload, hides it and deletes it once the event loop is back.
    void UnloadMe();
    // False once the form has been unloaded (the object may still live until the event loop runs).
    bool isLoaded() const { return loaded_; }

    // The client area: parent of the controls, painted with the back colour and the picture.
    QWidget* body() const;
    // The menu bar, created on first use.
    QMenuBar* menuBar();
    // A top-level menu of the menu bar, and entries below it (see platform/forms/MenuItem.h).
    QMenu* addMenu(const QString& name, const QString& caption);

    void setCaption(const QString& caption) { setWindowTitle(caption); }
    QString caption() const { return windowTitle(); }
    // Size of the client area (below the menu bar) in twips.
    void setClientSizeTwips(int width, int height);
    // The border; it sets the title bar's buttons to the border's own, which the three calls after
    // it change. The buttons are the hints the window manager receives: without a title bar there
    // are none.
    void setBorder(Border border);
    void setControlBox(bool on);
    void setMinButton(bool on);
    void setMaxButton(bool on);
    void setTopmost(bool on);
    void setShowInTaskbar(bool on);
    // Opens centred on the screen (the default) or where it was put.
    void setStartCentred(bool on) { centred_ = on; }
    void setBackColor(const QColor& c);
    // The unit in which its controls' events give coordinates: 1 twips (the default), 2 points, 3
    // pixels, 4 characters, 5 inches, 6 millimetres, 7 centimetres. The client area answers it as
    // its "ScaleMode" too, since the controls sit on it.
    int ScaleMode() const { return scaleMode_; }
    void setScaleMode(int mode);
    // Per-pixel transparency: only the picture is drawn, with its alpha (the splash).
    void setTranslucent(bool on);
    // The picture is drawn at its own size from the client area's top-left, behind all controls.
    void setPicture(const QPixmap& picture);
    QPixmap picture() const;

    // For a shown window that stays up while a step that blocks the event loop runs: waits (running
    // the window system's events, no user input, at most two seconds) until the window is on the
    // screen, then draws it there at once.
    void drawOnScreenNow();

    // Pressing any mouse button on the area (the body, or a label) moves the window.
    void moveOnPress(QWidget* area);

    // The named child (control, menu entry) of the form, or null.
    template <class T = QWidget> T* control(const QString& name) const { return findChild<T*>(name); }

  protected:
    virtual void Load() {}
    virtual void Activate() {}
    virtual void Unload() {}

    void closeEvent(QCloseEvent* e) override;
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void hideEvent(QHideEvent* e) override;

  Q_SIGNALS:
    // The form was hidden or unloaded (ends a modal show).
    void hidden();

  private:
    friend struct FormsRuntime;
    void runUnload();
    void discard();

    QVBoxLayout* layout_ = nullptr;
    QWidget* body_ = nullptr;
    QMenuBar* menuBar_ = nullptr;
    bool loaded_ = true;
    bool centred_ = true;
    bool shownOnce_ = false;
    QPoint pressOffset_;
    bool pressMoving_ = false;
    int scaleMode_ = 1;
};

// The runtime's bookkeeping; used through the functions below.
struct FormsRuntime {
    static Form* find(std::type_index type);
    static void add(std::type_index type, Form* f);
    static void load(Form* f);
    static void activate(Form* f);
    static void queueActivate(Form* f);
    static void formGone(Form* f);
    static void queueEndCheck();
    static void discard(Form* f);
};

// The form's default instance: created and loaded on the first reference.
template <class T> T& form() {
    if (Form* f = FormsRuntime::find(typeid(T)))
        return *static_cast<T*>(f);
    T* f = new T();
    FormsRuntime::add(typeid(T), f);
    FormsRuntime::load(f);
    return *f;
}

// The default instance when it is loaded, else null. Creates nothing.
template <class T> T* loadedForm() {
    return static_cast<T*>(FormsRuntime::find(typeid(T)));
}

namespace forms {
// Every loaded form, in the order of loading.
QList<Form*> loaded();
// The form that last became active (null when none is).
Form* active();
// Hides and deletes every form without running their handlers (the explicit end; tests between cases).
void discardAll();
// The window, whenever it is minimised while it has no minimise button, is restored, raised and given
// the focus at once: else a window manager that minimises it anyway leaves it out of sight, often with
// the program waiting on it. Every form and every box of the program is kept so.
void keepFromMinimised(QWidget* window);
// Restores the window when it is minimised, raises it and gives it the focus.
void bringToFront(QWidget* window);
} // namespace forms

} // namespace platform
