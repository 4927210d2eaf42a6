#pragma once
// A command button. Its Click is QPushButton::clicked; calling the handler directly is the program's
// own way of "pressing" it.
//
// Enter on a focused command button presses that button. A form's default button (setDefault) is
// pressed by Enter anywhere else in its form, except in a multi-line text box, which takes the Enter
// as a new line; its cancel button (setCancel) is pressed by Esc anywhere in its form. A form has at
// most one of each: setting one clears the form's other. A hidden or disabled button is not pressed.
// Both are set once the button is on its form.
//
//     auto* login = new platform::CommandButton(body(), u"Command1"_s, u"登录"_s);
//     login->setDefault(true);
#include <QPushButton>

namespace platform {

class CommandButton : public QPushButton {
    Q_OBJECT
  public:
    CommandButton(QWidget* parent, const QString& name, const QString& caption = {});
    void setCaption(const QString& caption) { setText(caption); }
    QString caption() const { return text(); }

    // Shadows QPushButton's, which acts in dialogs only; drawn as the default button as well.
    void setDefault(bool on);
    bool isDefault() const { return default_; }
    void setCancel(bool on);
    bool isCancel() const { return cancel_; }

  protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    void watchForm();
    bool default_ = false;
    bool cancel_ = false;
    bool watching_ = false;
};

} // namespace platform
