/*
 * Keeps a list of lines in twips and draws them all, converted to pixels, at each paint, on a
 * child widget stacked beneath the body's other children.
 */
#include "PageRules.h"

#include "platform/forms/Twips.h"

#include <QPainter>

namespace sheet {

PageRules::PageRules(QWidget* body) : QWidget(body) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The size is taken once, so the body should have its final size before this is built.
    setGeometry(body->rect());
    lower();
}

void PageRules::add(int x1, int y1, int x2, int y2, int width, const QColor& color) {
    rules_.append({QLine(x1, y1, x2, y2), width, color});
    update();
}

void PageRules::paintEvent(QPaintEvent*) {
    using platform::px;
    QPainter p(this);
    for (const Rule& r : rules_) {
        QPen pen(r.color);
        pen.setWidth(r.width);
        // A square cap runs half the pen's width past each end, which fills the corner where two
        // wide lines meet.
        pen.setCapStyle(Qt::SquareCap);
        p.setPen(pen);
        p.drawLine(px(r.twips.x1()), px(r.twips.y1()), px(r.twips.x2()), px(r.twips.y2()));
    }
}

} // namespace sheet
