#include "platform/forms/MenuItem.h"

using namespace Qt::StringLiterals;

namespace platform {

MenuItem::MenuItem(QMenu* menu, const QString& name, const QString& caption) : QAction(menu) {
    init(menu, name, caption, nullptr);
}

MenuItem::MenuItem(QMenu* menu, const QString& name, const QString& caption, QAction* before)
    : QAction(menu) {
    init(menu, name, caption, before);
}

void MenuItem::init(QMenu* menu, const QString& name, const QString& caption, QAction* before) {
    setObjectName(name);
    setCaption(caption);
    // Choosing a checkable action toggles it before triggered() is emitted: put the tick back.
    connect(this, &QAction::toggled, this, [this](bool on) {
        if (on != ticked_) {
            const QSignalBlocker block(this);
            setChecked(ticked_);
        }
    });
    menu->insertAction(before, this);
}

void MenuItem::setCaption(const QString& caption) {
    // A separator is a plain line: a text on it would be drawn by some styles.
    const bool separator = caption == u"-"_s;
    setSeparator(separator);
    setText(separator ? QString() : caption);
    if (separator)
        setCheckable(false);
}

QString MenuItem::caption() const {
    return isSeparator() ? u"-"_s : text();
}

void MenuItem::setTicked(bool on) {
    ticked_ = on;
    if (isSeparator())
        return;
    setCheckable(on);
    setChecked(on);
}

QMenu* MenuItem::addSubmenu(QMenu* menu, const QString& name, const QString& caption) {
    QMenu* sub = menu->addMenu(caption);
    sub->setObjectName(name);
    sub->menuAction()->setObjectName(name);
    return sub;
}

} // namespace platform
