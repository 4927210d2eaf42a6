#pragma once
// A menu array: entries of one menu that share a name and a Click handler and are told apart by an
// index (the worker menu MenuFenye2). The entry with index i is named "<name>(i)".
//
//     auto* workers = new platform::MenuArray(duoRen, u"MenuFenye2"_s, this);
//     workers->add(0, u"-"_s);                  // design time
//     workers->add(1, u"【默认员工】"_s);
//     connect(workers, &platform::MenuArray::Click, this, &Form1::MenuFenye2_Click);
//     workers->add(2, name);                    // Load: after the array's entries made before it
//     workers->remove(2);
#include <QMenu>
#include <QObject>

#include <map>

namespace platform {

class MenuItem;

class MenuArray : public QObject {
    Q_OBJECT
  public:
    MenuArray(QMenu* menu, const QString& name, QObject* parent);

    // Creates the entry with this index, placed after the array's entry with the next lower index
    // present (at the end of the array when it has the highest index). An index already present is
    // kept and returned as it is.
    MenuItem* add(int index, const QString& caption);
    // Removes the entry; an index not present does nothing.
    void remove(int index);
    // The entry, or null.
    MenuItem* item(int index) const;
    bool contains(int index) const { return items_.count(index) != 0; }
    // The indexes present, ascending.
    QList<int> indexes() const;
    QString name() const { return objectName(); }

  Q_SIGNALS:
    void Click(int index);

  private:
    QMenu* menu_;
    std::map<int, MenuItem*> items_;
};

} // namespace platform
