#pragma once
// Positions and sizes of the windows are given in twips: 15 twips to a pixel.
#include <QRect>
#include <QWidget>

namespace platform {

inline constexpr int TwipsPerPixel = 15;

// Twips to pixels, rounded to the nearest pixel (halves away from zero).
constexpr int px(int twips) {
    return twips >= 0 ? (twips + TwipsPerPixel / 2) / TwipsPerPixel
                      : -((-twips + TwipsPerPixel / 2) / TwipsPerPixel);
}
constexpr int twips(int pixels) {
    return pixels * TwipsPerPixel;
}

// Places a control in its parent: left, top, width, height in twips.
inline void setTwipsGeometry(QWidget* w, int left, int top, int width, int height) {
    w->setGeometry(px(left), px(top), px(width), px(height));
}
inline void moveTwips(QWidget* w, int left, int top) {
    w->move(px(left), px(top));
}
// The control's geometry in twips.
inline QRect twipsGeometry(const QWidget* w) {
    const QRect g = w->geometry();
    return {twips(g.x()), twips(g.y()), twips(g.width()), twips(g.height())};
}

} // namespace platform
