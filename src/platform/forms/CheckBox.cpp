/*
 * Turns Qt's clicked into Click; setChecked does not raise clicked, so setValue stays silent.
 */
#include "platform/forms/CheckBox.h"

namespace platform {

CheckBox::CheckBox(QWidget* parent, const QString& name, const QString& caption)
    : QCheckBox(caption, parent) {
    setObjectName(name);
    connect(this, &QAbstractButton::clicked, this, [this] { Q_EMIT Click(); });
}

} // namespace platform
