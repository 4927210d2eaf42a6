#pragma once
// A timer control: while enabled with an interval above 0 it raises TimerEvent every interval
// (milliseconds). Enabling it, or changing the interval while enabled, starts the count anew.
#include <QObject>
#include <QTimer>

namespace platform {

class Timer : public QObject {
    Q_OBJECT
  public:
    Timer(QObject* parent, const QString& name, int intervalMs = 0, bool enabled = false);

    void setEnabled(bool on);
    bool enabled() const { return enabled_; }
    void setInterval(int ms);
    int interval() const { return interval_; }

  Q_SIGNALS:
    void TimerEvent(); // the Timer event

  private:
    void restart();
    QTimer timer_;
    int interval_;
    bool enabled_;
};

} // namespace platform
