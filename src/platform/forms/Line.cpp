/*
 * Draws a line as a child widget covering just its bounding box. The ends stay in twips of the
 * parent, so the line's slope survives the sorting of the corners.
 */
#include "platform/forms/Line.h"

#include "platform/forms/Twips.h"

#include <QPainter>

#include <algorithm>

namespace platform {

Line::Line(QWidget* parent, const QString& name, int x1, int y1, int x2, int y2) : QWidget(parent) {
    setObjectName(name);
    // The box of a slanted line covers more than the line; clicks there reach what lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setEnds(x1, y1, x2, y2);
}

void Line::setEnds(int x1, int y1, int x2, int y2) {
    ends_ = QLine(x1, y1, x2, y2);
    const int left = std::min(px(x1), px(x2)), top = std::min(px(y1), px(y2));
    const int right = std::max(px(x1), px(x2)), bottom = std::max(px(y1), px(y2));
    // Both end pixels count: a vertical line at x 10 is 1 wide, not 0.
    setGeometry(left, top, right - left + 1, bottom - top + 1);
    update();
}

void Line::setColor(const QColor& c) {
    color_ = c;
    update();
}

void Line::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(color_);
    // The ends are relative to the parent while painting is relative to this widget.
    const QPoint origin = pos();
    p.drawLine(QPoint(px(ends_.x1()), px(ends_.y1())) - origin,
               QPoint(px(ends_.x2()), px(ends_.y2())) - origin);
}

} // namespace platform
