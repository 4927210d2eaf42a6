#pragma once
// A command button. Its Click is QPushButton::clicked; calling the handler directly is the program's
// own way of "pressing" it.
#include <QPushButton>

namespace platform {

class CommandButton : public QPushButton {
    Q_OBJECT
  public:
    CommandButton(QWidget* parent, const QString& name, const QString& caption = {});
    void setCaption(const QString& caption) { setText(caption); }
    QString caption() const { return text(); }
};

} // namespace platform
