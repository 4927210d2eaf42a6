#pragma once
// A menu entry: caption "-" is a separator line. Ticking is set by the program only; choosing the
// entry does not toggle its tick. Only a ticked entry shows a mark: an unticked one is not checkable,
// since Qt's styles draw an empty check box beside every checkable entry. A separator never shows
// one. Its Click is QAction::triggered.
//
//     QMenu* file = form->addMenu(u"WenJian"_s, u"文件"_s);
//     auto* exit = new platform::MenuItem(file, u"Exit"_s, u"退出"_s);
//     connect(exit, &QAction::triggered, this, &Form1::Exit_Click);
//     QMenu* duoRen = platform::MenuItem::addSubmenu(file, u"DuoRen"_s, u"多人记工"_s);
#include <QAction>
#include <QMenu>

namespace platform {

class MenuItem : public QAction {
    Q_OBJECT
  public:
    // Appends the entry to the menu.
    MenuItem(QMenu* menu, const QString& name, const QString& caption);
    // Inserts the entry before another entry of the menu (null: at the end).
    MenuItem(QMenu* menu, const QString& name, const QString& caption, QAction* before);

    void setCaption(const QString& caption);
    QString caption() const;
    void setTicked(bool on);
    bool ticked() const { return ticked_; }

    // A submenu entry of menu: the returned menu and its entry carry the name.
    static QMenu* addSubmenu(QMenu* menu, const QString& name, const QString& caption);

  private:
    void init(QMenu* menu, const QString& name, const QString& caption, QAction* before);
    bool ticked_ = false;
};

} // namespace platform
