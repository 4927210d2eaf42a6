#include "platform/forms/CommandButton.h"

namespace platform {

CommandButton::CommandButton(QWidget* parent, const QString& name, const QString& caption)
    : QPushButton(caption, parent) {
    setObjectName(name);
    setAutoDefault(false);
}

} // namespace platform
