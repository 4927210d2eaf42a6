#pragma once
// The pay label's rules: when the stored switch and wage turn the pay display on, and the texts
// the pay label, the menu tick and the daily-wage box follow.
#include <QString>

#include <optional>

namespace sheet {

struct PayView {
    bool ticked = false; // the menu "每日工资计算"
    QString label;       // the pay label: the amount followed by "元", or "未开启"
};

class PayText {
  public:
    // The longest wage the daily-wage box takes, in digits.
    static constexpr int kMaxWageDigits = 12;

    // A stored wage as a number: decimal digits, optionally with a fractional part, blanks around
    // them ignored. Empty or anything else (a hand edit) gives none.
    static std::optional<double> parseWage(const QString& stored);

    // What the pay refresh shows for the stored switch and wage and the days worked. The display is
    // on only for a switch of exactly "Yes" with a wage that is a number; otherwise it is off
    // ("未开启", unticked), and it never fails.
    static PayView view(const QString& switchValue, const QString& wageValue, double daysWorked);

    // The pay text: wage times days as the labels write numbers, followed by "元".
    static QString amount(double wage, double daysWorked);

    // Only the ASCII digits 0 to 9 (the empty text included).
    static bool onlyDigits(const QString& text);

    // What "确定" stores: 1 to 12 ASCII digits.
    static bool acceptableWage(const QString& text);
};

} // namespace sheet
