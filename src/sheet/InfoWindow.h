#pragma once
// The common look of the help, about, credits and error-code windows: a fixed single border with a
// close box and no minimise or maximise button, centred, 宋体 9 pt; helpers to place their labels.
#include "platform/forms/Form.h"

#include <QString>

namespace platform {
class Label;
}

namespace sheet {

class InfoWindow : public platform::Form {
    Q_OBJECT
  public:
    InfoWindow(const QString& caption, const QColor& back, int clientWidth, int clientHeight);

  protected:
    // A label sized to its text at left, top (twips).
    platform::Label* autoLabel(const QString& name, const QString& text, int left, int top);
    // A label of a given size (twips) whose text wraps inside it (set smaller when it would not fit).
    platform::Label* boxLabel(const QString& name, const QString& text, int left, int top, int width,
                              int height);
    // Sets a wrapped label's font smaller until its text fits its height. Call again after a
    // font change.
    static void fitText(platform::Label* label);
};

} // namespace sheet
