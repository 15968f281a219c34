// The annotation commands that open a dialog or write a file: edit, save as
// text or HTML, print.
#include <QLineEdit>
#include <fstream>
#include <sstream>

#include "platform/gui/file_pickers.h"
#include "platform/gui/message_box.h"
#include "platform/gui/printing.h"
#include "player/AnnotationDesk.h"
#include "player/AnnotationDetailsDialog.h"
#include "player/kit/chxAnnotationsList.h"

namespace {

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

constexpr const char* kCannotOpen = "Error!  Could not open output file.";

// The report's header cells stand outside a row, which browsers take as a
// row of their own but Qt's HTML reader stacks one above the other: for the
// printed copy they are put in a row. The saved report keeps its form.
std::string PrintableReport(std::string html) {
    const auto replaceAll = [&html](const std::string& from, const std::string& to) {
        for (size_t at = html.find(from); at != std::string::npos; at = html.find(from, at + to.size())) {
            html.replace(at, from.size(), to);
        }
    };
    replaceAll("<table border=\"1\"><th>", "<table border=\"1\" cellpadding=\"3\"><tr><th>");
    replaceAll("</th><tr>", "</th></tr><tr>");
    replaceAll("</th></table>", "</th></tr></table>");
    return html;
}

}  // namespace

void AnnotationDesk::EditFocused() {
    const int row = w_.list ? w_.list->GetFocusedRow() : -1;
    player::ChxAnnotation* a = session_->GetAnnotation(row);
    if (!editsAllowed_ || !a || a->IsSystemEntry() || RefuseWhileBroken()) return;
    {
        ModalScope modal(this);
        AnnotationDetailsDialog dialog(w_.owner, a);
        if (dialog.exec() != 1) return;
    }
    SaveSessionAnnotations();
    w_.list->SelectRow(row, false);
    changed_ = true;
}

bool AnnotationDesk::SaveAnnotationsAsHtml(const std::string& path) {
    std::ofstream out(path, std::ios::out | std::ios::trunc);
    if (!out) {
        Say(kCannotOpen, "Save Error");
        return false;
    }
    const bool written = session_->WriteHtmlReport(&out);
    out.close();
    if (!out) {
        Say(kCannotOpen, "Save Error");
        return false;
    }
    return written;
}

bool AnnotationDesk::SaveAnnotationsAsText(const std::string& path, bool withoutTimes) {
    std::ofstream out(path, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!out) {
        Say(kCannotOpen, "Save Error");
        return false;
    }
    const bool written = session_->WriteAnnotationsAsText(&out, withoutTimes);
    out.close();
    if (!out) {
        Say(kCannotOpen, "Save Error");
        return false;
    }
    return written;
}

// The chosen filter decides the format: 1 text, 2 HTML, 3 text without the
// time column. A name without an extension of its kind gets one.
void AnnotationDesk::SaveAs() {
    static const std::vector<plat::gui::FileFilter> kFilters = {
        {"Text", "*.txt"}, {"HTML", "*.html"}, {"Text without TS", "*.txt"}};
    std::string name;
    int filter = 1;
    {
        ModalScope modal(this);
        if (!plat::gui::PickSaveFile(w_.owner, "Save Annotations", kFilters, 1, &name, &filter)) return;
    }
    if (filter == 2) {
        if (!name.empty() && !Contains(name, ".htm") && !Contains(name, ".HTM")) name += ".html";
        SaveAnnotationsAsHtml(name);
        return;
    }
    if (!name.empty() && !Contains(name, ".txt") && !Contains(name, ".csv") && !Contains(name, ".CSV")) {
        name += ".txt";
    }
    SaveAnnotationsAsText(name, filter == 3);
}

// The escaped HTML report, rendered from memory on the default printer.
void AnnotationDesk::Print() {
    std::ostringstream html;
    std::string error;
    if (!session_->WriteHtmlReport(&html) || !plat::gui::PrintHtml(PrintableReport(html.str()), "Annotations", &error)) {
        Say("Error!  Could not execute print job.  Check permsissions and default printer configuration.",
            "Printing Error");
    }
}
