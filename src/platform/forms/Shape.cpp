/*
 * Paints one of six shapes sized to the widget: the setters store a value and ask for a repaint,
 * and paintEvent works out the outline from the kind and the current size.
 */
#include "platform/forms/Shape.h"

#include <QPainter>

#include <algorithm>

namespace platform {

Shape::Shape(QWidget* parent, const QString& name, Kind kind) : QWidget(parent), kind_(kind) {
    setObjectName(name);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Shape::setKind(Kind k) {
    kind_ = k;
    update();
}

void Shape::setBorderColor(const QColor& c) {
    border_ = c;
    update();
}

void Shape::setFillColor(const QColor& c) {
    fill_ = c;
    update();
}

void Shape::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, kind_ != Rectangle && kind_ != Square);
    p.setPen(border_);
    p.setBrush(fill_.isValid() ? QBrush(fill_) : QBrush(Qt::NoBrush));
    // The half-pixel inset puts the one-pixel border on pixel centres, so it is not cut off at the
    // right and bottom edges.
    QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (kind_ == Square || kind_ == Circle || kind_ == RoundedSquare) {
        // A widget of 100 by 40 leaves 99 by 39 here, so the side is 39 and the square runs from x
        // 30.5 to 69.5.
        const qreal side = std::min(r.width(), r.height());
        r = QRectF(r.center().x() - side / 2, r.center().y() - side / 2, side, side);
    }
    switch (kind_) {
    case Rectangle:
    case Square:
        p.drawRect(r);
        break;
    case Oval:
    case Circle:
        p.drawEllipse(r);
        break;
    case RoundedRectangle:
    case RoundedSquare: {
        const qreal radius = std::min(r.width(), r.height()) / 4;
        p.drawRoundedRect(r, radius, radius);
        break;
    }
    }
}

} // namespace platform
