/*
 * Drives a QTimer from two stored values: each setter saves its value and calls restart, which
 * alone decides whether the timer runs.
 */
#include "platform/forms/Timer.h"

namespace platform {

Timer::Timer(QObject* parent, const QString& name, int intervalMs, bool enabled)
    : QObject(parent), interval_(intervalMs), enabled_(enabled) {
    setObjectName(name);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { Q_EMIT TimerEvent(); });
    restart();
}

void Timer::setEnabled(bool on) {
    enabled_ = on;
    restart();
}

void Timer::setInterval(int ms) {
    interval_ = ms;
    restart();
}

void Timer::restart() {
    timer_.stop();
    // QTimer takes an interval of 0 as firing on every pass of the event loop, so 0 is kept from
    // it here.
    if (enabled_ && interval_ > 0)
        timer_.start(interval_);
}

} // namespace platform
