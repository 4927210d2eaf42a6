#pragma once
// A drop-down list without typing. Click runs when the user picks an item and when the program sets
// the text to one of the items (also to the item already shown); setting a text that is no item
// changes nothing.
#include <QComboBox>

namespace platform {

class ComboBox : public QComboBox {
    Q_OBJECT
  public:
    ComboBox(QWidget* parent, const QString& name);

    // The shown item's text ("" when none is chosen).
    QString text() const { return currentIndex() < 0 ? QString() : currentText(); }
    // Chooses the item with exactly this text and runs Click; false when there is none.
    bool setText(const QString& text);
    // The chosen item's position, -1 for none.
    int listIndex() const { return currentIndex(); }

  Q_SIGNALS:
    void Click();
};

} // namespace platform
