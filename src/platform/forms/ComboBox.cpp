/*
 * Routes Qt's activated, raised only by the user's choice, to Click; setText emits Click itself
 * because setCurrentIndex does not raise activated.
 */
#include "platform/forms/ComboBox.h"

namespace platform {

ComboBox::ComboBox(QWidget* parent, const QString& name) : QComboBox(parent) {
    setObjectName(name);
    setEditable(false);
    connect(this, &QComboBox::activated, this, [this](int) { Q_EMIT Click(); });
}

bool ComboBox::setText(const QString& text) {
    const int i = findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (i < 0)
        return false;
    setCurrentIndex(i);
    Q_EMIT Click();
    return true;
}

} // namespace platform
