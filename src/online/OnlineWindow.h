#pragma once
// What the login and registration windows share: their transfer control `Inet1`, their 1 ms
// `Timer1` with its tick count, and a safe way to wait for a transfer inside a handler.
//
// A handler that transfers runs from the event loop (post), never inside a button's or the window
// system's own event, so the window may go away during the wait without anyone touching it
// afterwards. While a transfer runs, a second request does nothing; closing the window cancels the
// transfer, and the window goes once the handler has returned, without a message.
#include "online/TransferSignal.h"
#include "platform/forms/Form.h"
#include "platform/net/Transfer.h"

#include <functional>
#include <optional>

namespace platform {
class Timer;
class TextBox;
} // namespace platform

namespace online {

class OnlineWindow : public platform::Form {
    Q_OBJECT
  public:
    OnlineWindow();

    platform::Transfer* Inet1 = nullptr;
    platform::Timer* Timer1 = nullptr;
    // TimerTicks of the window's timed transfers.
    TransferTimer* Ticks = nullptr;

    // True while a handler waits for a transfer.
    bool busy() const { return busy_; }

  protected:
    // Runs f from the event loop, when the window is still loaded then and no transfer runs.
    void post(std::function<void()> f);
    // A timed transfer (the indicator shows its time). Nothing when the window was closed during
    // the wait (the handler then returns at once, touching nothing) or a transfer already runs.
    std::optional<platform::FtpOutcome> timed(const std::function<bool(platform::Transfer&)>& start);
    // An untimed transfer, the same way.
    std::optional<platform::FtpOutcome> untimed(const std::function<bool(platform::Transfer&)>& start);
    // Closes the window now, or, while a transfer runs, cancels it and closes once it has ended.
    void closeWindow();

    void closeEvent(QCloseEvent* e) override;
    void Unload() override;

    // A text box for a name or password of at most maxLength characters.
    platform::TextBox* textBox(const QString& name, int maxLength, bool password);

  private:
    std::optional<platform::FtpOutcome> await(const std::function<platform::FtpOutcome()>& run);
    bool busy_ = false;
    bool closeRequested_ = false;
};

// A message box with an OK button titled "提示".
void notice(const QString& text);

} // namespace online
