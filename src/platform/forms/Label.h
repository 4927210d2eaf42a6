#pragma once
// A label: plain text only (never rich text), transparent over the form's picture by default.
#include "platform/forms/ClickableLabel.h"

#include <QColor>

namespace platform {

class Label : public ClickableLabel {
    Q_OBJECT
  public:
    Label(QWidget* parent, const QString& name, const QString& caption = {});

    void setCaption(const QString& caption);
    QString caption() const { return text(); }
    // The label takes the size of its text at every caption change.
    void setAutoSize(bool on);
    // Not transparent: the label fills its rectangle with the back colour.
    void setTransparent(bool on);
    void setBackColor(const QColor& c);
    void setForeColor(const QColor& c);
    void setBorder(bool on);
    // Centred text (the default is left-aligned).
    void setCentred(bool on);

  private:
    bool autoSize_ = false;
};

} // namespace platform
