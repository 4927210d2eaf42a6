#pragma once
// The ruled lines of a printed-looking window (the print page, the error-code table): straight
// lines between points in twips, each thin or 2 pixels wide, drawn behind the labels over the whole
// client area. It takes no mouse input.
#include <QColor>
#include <QLine>
#include <QList>
#include <QWidget>

namespace sheet {

class PageRules : public QWidget {
  public:
    explicit PageRules(QWidget* body);

    // A line from (x1, y1) to (x2, y2) in twips; width in pixels (1 thin, 2 wide).
    void add(int x1, int y1, int x2, int y2, int width = 1, const QColor& color = Qt::black);

    struct Rule {
        QLine twips;
        int width;
        QColor color;
    };
    const QList<Rule>& rules() const { return rules_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QList<Rule> rules_;
};

} // namespace sheet
