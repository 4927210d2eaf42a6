/*
 * Times a window's transfer and puts the outcome on the main window's indicator. TimedTransfer
 * runs the clock around StartAndWait, lowers the reading to the file's own time and passes it to
 * ShowTransferSignal, which gets picture and text from signalFor. The indicator is reached through
 * the single MainWindowParts of mainWindow(), whose signal and latency may be unset.
 */
#include "online/TransferSignal.h"

#include "online/Globals.h"
#include "online/MainWindowParts.h"
#include "platform/forms/Timer.h"
#include "platform/system/Paths.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace online {

MainWindowParts& mainWindow() {
    static MainWindowParts parts;
    return parts;
}

TransferTimer::TransferTimer(platform::Timer* timer1) : QObject(timer1), timer1_(timer1) {
    connect(timer1, &platform::Timer::TimerEvent, this, &TransferTimer::Timer1_Timer);
}

void TransferTimer::begin() {
    TimerTicks = 0;
    clock_.start();
    timer1_->setEnabled(true);
}

void TransferTimer::end() {
    timer1_->setEnabled(false);
    // One more reading by hand, as the last tick may be older than the transfer's end.
    Timer1_Timer();
}

// The cap comes before the narrowing: 40000 ms becomes 32767, where a bare qint16 would turn
// negative and pass for a fast transfer.
void TransferTimer::Timer1_Timer() {
    if (clock_.isValid())
        TimerTicks = qint16(std::min<qint64>(clock_.elapsed(), kMaxTicks));
}

SignalView signalFor(qint16 ticks, platform::TransferResult result) {
    // Tested before the ticks, or a failure after 20 ms would show picture 4.
    if (result == platform::TransferResult::Failed)
        return {1, u"无信号"_s};
    if (ticks < 150)
        return {4, QString::number(ticks) + u"ms"_s};
    if (ticks < 300)
        return {3, QString::number(ticks) + u"ms"_s};
    if (ticks < 1000)
        return {2, QString::number(ticks) + u"ms"_s};
    return {1, u"无信号"_s};
}

void ShowTransferSignal(qint16& windowTicks, platform::TransferResult result) {
    TransferTicks = windowTicks;
    const SignalView view = signalFor(TransferTicks, result);
    const MainWindowParts& main = mainWindow();
    if (main.signal) {
        const QString path = platform::programFolder() + u"/Ico/Signal/%1.ico"_s.arg(view.picture);
        main.signal->replacePicture(path); // a picture that does not load leaves the one shown
    }
    if (main.latency)
        main.latency->setCaption(view.text);
    TransferTicks = 0;
    windowTicks = 0;
}

platform::FtpOutcome StartAndWait(platform::Transfer& inet,
                                  const std::function<bool(platform::Transfer&)>& start) {
    if (start(inet))
        return platform::WaitForTransfer(inet);
    platform::FtpOutcome refused;
    refused.failure = platform::TransferFailure::Refused;
    refused.error = inet.lastRefusal();
    return refused;
}

platform::FtpOutcome TimedTransfer(platform::Transfer& inet, TransferTimer& timer,
                                   const std::function<bool(platform::Transfer&)>& start) {
    // The window may be destroyed during the wait, so the guard is checked before the timer is
    // touched again.
    QPointer<TransferTimer> guard(&timer);
    timer.begin();
    platform::FtpOutcome outcome = StartAndWait(inet, start);
    if (!guard) {
        outcome.result = platform::TransferResult::Failed;
        outcome.failure = platform::TransferFailure::Cancelled;
        return outcome;
    }
    // With 480 on the clock and a transferMs of 120, the indicator shows "120ms"; a negative
    // transferMs leaves the clock's reading.
    timer.end();
    // The file's own transfer, not the steps that put it in place after it.
    if (outcome.transferMs >= 0)
        timer.TimerTicks = qint16(std::min<qint64>({timer.TimerTicks, outcome.transferMs, kMaxTicks}));
    ShowTransferSignal(timer.TimerTicks, outcome.result);
    return outcome;
}

} // namespace online
