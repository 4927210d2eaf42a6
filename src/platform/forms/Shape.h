#pragma once
// A shape: rectangle, rounded rectangle or circle, with a border and an optional fill. It takes no
// mouse input (clicks go to what lies below).
#include <QColor>
#include <QWidget>

namespace platform {

class Shape : public QWidget {
    Q_OBJECT
  public:
    enum Kind { Rectangle, Square, Oval, Circle, RoundedRectangle, RoundedSquare };
    Shape(QWidget* parent, const QString& name, Kind kind = Rectangle);

    void setKind(Kind k);
    Kind kind() const { return kind_; }
    void setBorderColor(const QColor& c);
    // An invalid colour: not filled (transparent inside).
    void setFillColor(const QColor& c);
    QColor fillColor() const { return fill_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    Kind kind_;
    QColor border_{Qt::black};
    QColor fill_;
};

} // namespace platform
