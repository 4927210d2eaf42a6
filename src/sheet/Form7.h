#pragma once
// The print page "打印浏览器": a borderless white window laid out like the printed sheet. It is
// filled from the main window, shown modally, and its 500 ms timer (running from the load) captures
// the window itself, prints the capture at its own size from the top-left of the printer's page
// and unloads the page. No printer, or a job that fails or that the print system does not accept,
// is said in a message box.
#include "platform/forms/ControlArray.h"
#include "platform/forms/Form.h"
#include "platform/forms/Label.h"
#include "platform/forms/WaitCursor.h"

#include <QString>

#include <array>
#include <optional>

namespace platform {
class Timer;
}

namespace sheet {

// What the print page shows of the main window: which day cells are shown, and the days-worked
// and pay labels' texts.
struct PrintSheet {
    std::array<bool, 93> cellShown{}; // cell n (1 to 93) at n - 1
    QString daysWorkedText;           // Label55, e.g. "12.5天"
    QString payText;                  // Label49, the amount or "未开启"
};

class Form7 : public platform::Form {
    Q_OBJECT
  public:
    // The page's height and the frame's bottom line, in twips: below the two halves' last row
    // (y 7200 to 7560) a row of the whole width holds the pay.
    static constexpr int kFrameBottom = 7920;
    static constexpr int kPageHeight = 8145;

    Form7();

    // Fills the page: the month labels with the two-digit month text, the title and the rows of
    // days 29 to 31 by that month, the marks of the marked days, the two totals.
    void fill(const QString& twoDigitMonth, const PrintSheet& sheet);

    // Shows the wait cursor from now until the printout's outcome is known.
    void beginWait();

    // The Timer event of Timer1: capture, print, unload. A close request while it prints (Alt+F4,
    // the window manager's) is kept: the page closes once the printout has ended.
    void Timer1_Timer();

    // The capture the last timer event printed (kept as the window's picture).
    QPixmap capture() const { return picture(); }

    // The date label of day 1 to 31, the mark label of day d in column 0 (全天), 1 (半天), 2 (休假).
    platform::Label* dateLabel(int day) const;
    platform::Label* markLabel(int day, int column) const;

    platform::Label* Label1 = nullptr;
    platform::Label* Label138 = nullptr;
    platform::Label* Label140 = nullptr;
    platform::ControlArray<platform::Label> Label8{QStringLiteral("Label8")};
    platform::Timer* Timer1 = nullptr;

  protected:
    void closeEvent(QCloseEvent* e) override;
    void Unload() override;

  private:
    bool printing_ = false;
    std::optional<platform::WaitCursor> wait_;
    std::array<platform::Label*, 31> dates_{};
    std::array<platform::Label*, 93> marks_{};
};

} // namespace sheet
