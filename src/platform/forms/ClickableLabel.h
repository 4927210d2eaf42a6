#pragma once
// What the label and the image controls share: MouseDown at every press, and Click when a press is
// released inside the control.
#include <QLabel>

namespace platform {

class ClickableLabel : public QLabel {
    Q_OBJECT
  public:
    using QLabel::QLabel;

  Q_SIGNALS:
    void Click();
    void MouseDown(Qt::MouseButton button);

  protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

  private:
    bool pressed_ = false;
};

} // namespace platform
