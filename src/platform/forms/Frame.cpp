/*
 * Builds a captioned group box that can be found by its object name.
 */
#include "platform/forms/Frame.h"

namespace platform {

Frame::Frame(QWidget* parent, const QString& name, const QString& caption) : QGroupBox(caption, parent) {
    setObjectName(name);
}

} // namespace platform
