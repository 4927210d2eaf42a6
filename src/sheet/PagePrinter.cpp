#include "PagePrinter.h"

#include "platform/forms/Twips.h"

#include <QLoggingCategory>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include <memory>

Q_LOGGING_CATEGORY(lcPagePrinter, "jgb.sheet.print")

namespace sheet {
namespace {
std::optional<QString>& testOutput() {
    static std::optional<QString> out;
    return out;
}
} // namespace

void PagePrinter::setTestOutput(std::optional<QString> pdfPath) {
    testOutput() = std::move(pdfPath);
}

PagePrinter::Outcome PagePrinter::print(const QPixmap& page, const QString& documentName) {
    std::unique_ptr<QPrinter> printer;
    if (testOutput()) {
        if (testOutput()->isEmpty())
            return Outcome::NoPrinter;
        printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(*testOutput());
    } else {
        const QPrinterInfo info = QPrinterInfo::defaultPrinter();
        if (info.isNull()) {
            qCWarning(lcPagePrinter) << "no default printer";
            return Outcome::NoPrinter;
        }
        printer = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    }
    printer->setDocName(documentName);

    QPainter painter;
    if (!painter.begin(printer.get())) {
        qCWarning(lcPagePrinter) << "the print job could not be started";
        return Outcome::Failed;
    }
    // The capture keeps its on-screen size: a pixel is 15 twips, 1/96 inch.
    const QSizeF size = page.deviceIndependentSize();
    const qreal scale = printer->resolution() / qreal(1440 / platform::TwipsPerPixel);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(QRectF(0, 0, size.width() * scale, size.height() * scale), page,
                       QRectF(QPointF(0, 0), page.size()));
    if (!painter.end() || printer->printerState() == QPrinter::Error) {
        qCWarning(lcPagePrinter) << "the print job failed";
        return Outcome::Failed;
    }
    return Outcome::Printed;
}

} // namespace sheet
