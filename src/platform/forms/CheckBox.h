#pragma once
// A check box: value 0 (clear) or 1 (ticked). Click follows every change of the value by the user.
#include <QCheckBox>

namespace platform {

class CheckBox : public QCheckBox {
    Q_OBJECT
  public:
    CheckBox(QWidget* parent, const QString& name, const QString& caption = {});
    int value() const { return isChecked() ? 1 : 0; }
    void setValue(int v) { setChecked(v != 0); }

  Q_SIGNALS:
    void Click();
};

} // namespace platform
