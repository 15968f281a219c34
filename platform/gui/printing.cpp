/*
 * Lays HTML out as a QTextDocument and prints it through one QPrinter. The printer is picked
 * first: a PDF writer while a ScriptedDialogs is active, otherwise the system default. From there
 * both take the same path through naming, page size, validity check and printing. A failure
 * returns false and fills *error only when the caller passed a pointer.
 */
#include "platform/gui/printing.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextDocument>
#include <memory>

#include "platform/gui/message_box.h"

namespace plat::gui {

bool PrintHtml(const std::string& html, const std::string& documentName, std::string* error) {
    std::unique_ptr<QPrinter> printer;
    ScriptedDialogs* script = ScriptedDialogs::Active();
    if (script) {
        if (script->PdfPath().empty()) {
            if (error) *error = "no printer";
            return false;
        }
        printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(QString::fromStdString(script->PdfPath()));
    } else {
        const QPrinterInfo info = QPrinterInfo::defaultPrinter();
        if (info.isNull()) {
            if (error) *error = "no default printer";
            return false;
        }
        printer = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    }
    printer->setDocName(QString::fromStdString(documentName));
    printer->setPageSize(QPageSize(QPageSize::Letter));
    if (!printer->isValid()) {
        if (error) *error = "the printer cannot be used";
        return false;
    }
    QTextDocument document;
    document.setHtml(QString::fromStdString(html));
    document.print(printer.get());
    // print() returns nothing, so the printer's state afterwards is what tells a failed or
    // cancelled job from a finished one.
    if (printer->printerState() == QPrinter::Error || printer->printerState() == QPrinter::Aborted) {
        if (error) *error = "printing failed";
        return false;
    }
    return true;
}

}  // namespace plat::gui
