#pragma once
// Timing of a window's transfers and the main window's signal indicator.
//
// Each window that makes timed transfers (the main window, the login and registration windows) owns
// a TransferTimer over its 1 ms `Timer1`. Its `TimerTicks` follow the elapsed time of the running
// transfer in milliseconds (a 1 ms timer does not tick once per millisecond under load), at most
// 32767, and 0 between transfers.
//
//     TransferTimer ticks(Timer1);                         // in the window's constructor
//     FtpOutcome r = TimedTransfer(Inet1, ticks, [&](platform::Transfer& t) {
//         return t.GetData(AccountServer(), AccountFile(name));
//     });                                                  // the indicator shows the time
#include "platform/net/Transfer.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>

namespace platform {
class Timer;
}

namespace online {

class TransferTimer : public QObject {
    Q_OBJECT
  public:
    // Lives as the timer's child and takes over its ticks.
    explicit TransferTimer(platform::Timer* timer1);

    qint16 TimerTicks = 0;

    void begin(); // Timer1 on, the clock from 0
    void end();   // Timer1 off, TimerTicks the transfer's elapsed time
    // The tick of Timer1: TimerTicks from the elapsed time.
    void Timer1_Timer();

  private:
    platform::Timer* timer1_;
    QElapsedTimer clock_;
};

// The largest tick count; a longer transfer keeps it.
inline constexpr qint16 kMaxTicks = 32767;

// The indicator for a transfer that took the ticks and ended so: the picture number (1 to 4) and the
// latency text.
struct SignalView {
    int picture;
    QString text;
};
SignalView signalFor(qint16 ticks, platform::TransferResult result);

// Shows the window's last timed transfer on the main window's indicator. A transfer that reached
// the server (Ok, or NotFound: the server answered) shows its time: under 150 ticks picture 4,
// under 300 picture 3, under 1000 picture 2, each with the ticks and "ms"; a slower one, or one
// that failed, shows picture 1 and "无信号". A picture that cannot be loaded leaves the icon as it
// was; the text is set all the same. Sets TransferTicks on the way and leaves it and the window's
// ticks at 0.
void ShowTransferSignal(qint16& windowTicks, platform::TransferResult result);

// start(inet) (one of Execute, Get, Put, GetData, PutData) and the wait for its end; a refused start
// ends as Failed / Refused with the refusal as the error.
platform::FtpOutcome StartAndWait(platform::Transfer& inet,
                                  const std::function<bool(platform::Transfer&)>& start);

// A timed transfer: Timer1 on, start(inet) (one of Execute, Get, Put, GetData, PutData), the wait,
// Timer1 off, ShowTransferSignal with the ticks of the file's own transfer (the steps that put an
// upload in place after it do not count). A refused start ends as Failed / Refused with the refusal as the
// error and shows the signal too. When the window (the timer's owner) goes away during the wait,
// the outcome is Failed / Cancelled and neither the timer nor the indicator is touched.
platform::FtpOutcome TimedTransfer(platform::Transfer& inet, TransferTimer& timer,
                                   const std::function<bool(platform::Transfer&)>& start);

} // namespace online
