/*
 * Keeps the entries in a map ordered by index, which also decides where a new entry goes among the
 * menu's other actions. add and remove change the map and the menu together, and each entry's
 * triggered signal is passed on as Click with its index.
 */
#include "platform/forms/MenuArray.h"

#include "platform/forms/MenuItem.h"

using namespace Qt::StringLiterals;

namespace platform {

MenuArray::MenuArray(QMenu* menu, const QString& name, QObject* parent) : QObject(parent), menu_(menu) {
    setObjectName(name);
}

MenuItem* MenuArray::add(int index, const QString& caption) {
    if (auto* existing = item(index))
        return existing;
    // Insert before the action that follows the array's nearest lower entry.
    QAction* before = nullptr;
    // With 0, 1 and 5 present, index 3 goes before entry 5. Index 7 goes before whatever action
    // follows entry 5 in the menu; if none does, before stays null and the entry is appended.
    auto next = items_.upper_bound(index);
    if (next != items_.end()) {
        before = next->second;
    } else if (!items_.empty()) {
        const QList<QAction*> actions = menu_->actions();
        const qsizetype at = actions.indexOf(items_.rbegin()->second);
        if (at >= 0 && at + 1 < actions.size())
            before = actions[at + 1];
    }
    auto* m = new MenuItem(menu_, u"%1(%2)"_s.arg(objectName()).arg(index), caption, before);
    items_[index] = m;
    connect(m, &QAction::triggered, this, [this, index] { Q_EMIT Click(index); });
    return m;
}

void MenuArray::remove(int index) {
    auto it = items_.find(index);
    if (it == items_.end())
        return;
    MenuItem* m = it->second;
    items_.erase(it);
    menu_->removeAction(m);
    // Deletion waits for the event loop, so a Click handler may remove its own entry. The cleared
    // name keeps searches by name from finding it meanwhile.
    m->setObjectName(QString());
    m->deleteLater();
}

MenuItem* MenuArray::item(int index) const {
    auto it = items_.find(index);
    return it == items_.end() ? nullptr : it->second;
}

QList<int> MenuArray::indexes() const {
    QList<int> out;
    for (auto& [i, m] : items_)
        out.append(i);
    return out;
}

} // namespace platform
