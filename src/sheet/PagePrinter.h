#pragma once
// Printing a captured page on the system's printer (the default one, or where none is set, the
// first): the picture at its on-screen size (15 twips to a pixel, so 96 pixels to the inch), or
// smaller with its proportions kept where that does not fit the printable area of the queue's
// paper, from the top-left of that area, one page per job.
#include <QImage>
#include <QString>

#include <optional>

namespace sheet {

class PagePrinter {
  public:
    // Failed also when the print system does not accept the job (a queue that refuses jobs) or
    // does not answer within PrintSystem::kAnswerTime before the page has gone to it whole (after
    // that, its silence is waited out for PrintSystem::silentJobWait() at most, and is no failure);
    // NoPrinter where it lists none in that time.
    enum class Outcome { Printed, NoPrinter, Failed };

    // Runs on any thread (the print page runs it beside the window thread).
    static Outcome print(const QImage& page, const QString& documentName);

    // Test hook: while set, jobs go to this PDF file instead of a printer; an empty path
    // stands for a system without a printer. std::nullopt restores the printer.
    static void setTestOutput(std::optional<QString> pdfPath);

    static inline const QString kNoPrinter = QStringLiteral("未检测到打印机，无法打印！");
    static inline const QString kPrintFailed = QStringLiteral("打印失败，请检查打印机是否可用！");
};

} // namespace sheet
