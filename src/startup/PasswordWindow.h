#pragma once
// What the two password windows share: their look (light grey, thin border, no title bar) and the
// "暗"/"明" toggle that unmasks and masks their boxes.
#include <QList>
#include <QString>

class QWidget;

namespace platform {
class Form;
class Label;
class TextBox;
} // namespace platform

namespace startup {

class PasswordWindow {
  public:
    // Light grey, fixed thin border without a title bar, centred; moved by pressing on its body.
    static void style(platform::Form& form, int widthTwips, int heightTwips);

    // The toggle label: "暗", blue, underlined 宋体 9, a hand cursor.
    static platform::Label* toggleLabel(QWidget* body, const QString& name, int left, int top);

    // The toggle's Click: "暗" shows the boxes' text plainly and reads "明"; otherwise masks them
    // with "*" again and reads "暗".
    static void toggle(platform::Label& label, const QList<platform::TextBox*>& boxes);
};

} // namespace startup
