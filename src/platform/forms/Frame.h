#pragma once
// A frame: a captioned border that groups controls (its children).
#include <QGroupBox>

namespace platform {

class Frame : public QGroupBox {
    Q_OBJECT
  public:
    Frame(QWidget* parent, const QString& name, const QString& caption = {});
    void setCaption(const QString& caption) { setTitle(caption); }
    QString caption() const { return title(); }
};

} // namespace platform
