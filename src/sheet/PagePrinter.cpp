#include "PagePrinter.h"

#include "PrintSystem.h"
#include "platform/forms/Twips.h"

#include <QLoggingCategory>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <algorithm>

Q_LOGGING_CATEGORY(lcPagePrinter, "jgb.sheet.print")

using namespace Qt::StringLiterals;

namespace sheet {
namespace {
std::optional<QString>& testOutput() {
    static std::optional<QString> out;
    return out;
}

// The page where the queue names no paper of its own: Qt's default for a PDF.
QPageLayout defaultLayout() {
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, PrintSystem::kUnknownMargins,
                       QPageLayout::Point);
}

// Draws the page into a PDF file, on the paper and within the margins of `layout`. A PDF writer
// rather than a printer: Qt's printer asks the print system about its printers unbounded.
bool renderPdf(const QImage& page, const QString& documentName, const QString& path,
               const QPageLayout& layout) {
    QPdfWriter pdf(path);
    pdf.setTitle(documentName);
    pdf.setResolution(1200);
    if (!pdf.setPageLayout(layout))
        qCWarning(lcPagePrinter) << "the printer's page set-up was not taken:" << layout;

    QPainter painter;
    if (!painter.begin(&pdf)) {
        qCWarning(lcPagePrinter) << "the print job could not be started";
        return false;
    }
    // The capture keeps its on-screen size (a pixel is 15 twips, 1/96 inch) where it fits the
    // printable area, and is made smaller to fit it, its proportions kept, where it does not.
    const QSizeF size =
        page.deviceIndependentSize() * (pdf.resolution() / qreal(1440 / platform::TwipsPerPixel));
    const QSizeF area = pdf.pageLayout().paintRectPixels(pdf.resolution()).size();
    const qreal fit = std::min({1.0, area.width() / size.width(), area.height() / size.height()});
    if (fit < 1)
        qCInfo(lcPagePrinter) << "the page is drawn at" << fit << "of its size to fit the paper";
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF(0, 0), size * fit), page, QRectF(QPointF(0, 0), page.size()));
    if (!painter.end()) {
        qCWarning(lcPagePrinter) << "the print job failed";
        return false;
    }
    return true;
}
} // namespace

void PagePrinter::setTestOutput(std::optional<QString> pdfPath) {
    testOutput() = std::move(pdfPath);
}

PagePrinter::Outcome PagePrinter::print(const QImage& page, const QString& documentName) {
    if (testOutput()) {
        if (testOutput()->isEmpty())
            return Outcome::NoPrinter;
        return renderPdf(page, documentName, *testOutput(), defaultLayout()) ? Outcome::Printed
                                                                             : Outcome::Failed;
    }
    PrintSystem system;
    if (!system.chooseQueue())
        return Outcome::NoPrinter;
    std::optional<PrintSystem::Paper> paper;
    if (!system.readQueue(&paper))
        return Outcome::Failed;
    // The page is laid out on the queue's default paper within its printable area, and the print
    // system is handed the PDF itself, so that its answer on the job is known.
    const QPageLayout layout = paper ? paper->layout : defaultLayout();
    const QTemporaryDir folder;
    if (!folder.isValid()) {
        qCWarning(lcPagePrinter) << "no temporary folder for the print job:" << folder.errorString();
        return Outcome::Failed;
    }
    const QString pdf = folder.filePath(u"page.pdf"_s);
    if (!renderPdf(page, documentName, pdf, layout))
        return Outcome::Failed;
    const QByteArray media = paper ? paper->media : layout.pageSize().key().toUtf8();
    return system.submit(pdf, documentName, media) ? Outcome::Printed : Outcome::Failed;
}

} // namespace sheet
