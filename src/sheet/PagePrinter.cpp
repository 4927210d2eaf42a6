#include "PagePrinter.h"

#include "PrintSystem.h"
#include "platform/forms/Twips.h"

#include <QLoggingCategory>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryDir>

Q_LOGGING_CATEGORY(lcPagePrinter, "jgb.sheet.print")

using namespace Qt::StringLiterals;

namespace sheet {
namespace {
std::optional<QString>& testOutput() {
    static std::optional<QString> out;
    return out;
}

// Draws the page into a PDF file, on the paper and within the margins of `layout` (none: Qt's
// default page).
bool renderPdf(const QPixmap& page, const QString& documentName, const QString& path,
               const std::optional<QPageLayout>& layout) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setDocName(documentName);
    if (layout && !printer.setPageLayout(*layout))
        qCWarning(lcPagePrinter) << "the printer's page set-up was not taken:" << *layout;

    QPainter painter;
    if (!painter.begin(&printer)) {
        qCWarning(lcPagePrinter) << "the print job could not be started";
        return false;
    }
    // The capture keeps its on-screen size: a pixel is 15 twips, 1/96 inch.
    const QSizeF size = page.deviceIndependentSize();
    const qreal scale = printer.resolution() / qreal(1440 / platform::TwipsPerPixel);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(QRectF(0, 0, size.width() * scale, size.height() * scale), page,
                       QRectF(QPointF(0, 0), page.size()));
    if (!painter.end() || printer.printerState() == QPrinter::Error) {
        qCWarning(lcPagePrinter) << "the print job failed";
        return false;
    }
    return true;
}
} // namespace

void PagePrinter::setTestOutput(std::optional<QString> pdfPath) {
    testOutput() = std::move(pdfPath);
}

PagePrinter::Outcome PagePrinter::print(const QPixmap& page, const QString& documentName) {
    if (testOutput()) {
        if (testOutput()->isEmpty())
            return Outcome::NoPrinter;
        return renderPdf(page, documentName, *testOutput(), std::nullopt) ? Outcome::Printed
                                                                          : Outcome::Failed;
    }
    const std::optional<QString> queue = PrintSystem::chosenQueue();
    if (!queue)
        return Outcome::NoPrinter;
    // The page is laid out as Qt lays it out for that printer (its paper and printable margins),
    // and the print system is handed the PDF itself, so that its answer on the job is known.
    const QPrinterInfo info = QPrinterInfo::printerInfo(*queue);
    const QPageLayout layout = info.isNull() ? QPrinter(QPrinter::HighResolution).pageLayout()
                                             : QPrinter(info, QPrinter::HighResolution).pageLayout();
    const QTemporaryDir folder;
    if (!folder.isValid()) {
        qCWarning(lcPagePrinter) << "no temporary folder for the print job:" << folder.errorString();
        return Outcome::Failed;
    }
    const QString pdf = folder.filePath(u"page.pdf"_s);
    if (!renderPdf(page, documentName, pdf, layout))
        return Outcome::Failed;
    return PrintSystem::submit(*queue, pdf, documentName, layout.pageSize().key()) ? Outcome::Printed
                                                                                   : Outcome::Failed;
}

} // namespace sheet
