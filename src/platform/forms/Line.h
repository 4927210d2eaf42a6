#pragma once
// A thin line between two points of its parent, given in twips. It takes no mouse input.
#include <QColor>
#include <QWidget>

namespace platform {

class Line : public QWidget {
    Q_OBJECT
  public:
    Line(QWidget* parent, const QString& name, int x1, int y1, int x2, int y2);

    void setEnds(int x1, int y1, int x2, int y2);
    // The end points in twips, as given.
    QLine ends() const { return ends_; }
    void setColor(const QColor& c);

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QLine ends_;
    QColor color_{Qt::black};
};

} // namespace platform
