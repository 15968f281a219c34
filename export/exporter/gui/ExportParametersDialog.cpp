/*
 * Shows one session to export in a read-only form and fills it through two pickers run in
 * sequence: a folder picker, then a label dialog over the chosen folder. The public fields hold
 * the values, and the edit boxes are a copy that UpdateFields rewrites. A caller sets the fields
 * before showing the dialog and reads them after OK.
 */
#include "export/exporter/gui/ExportParametersDialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "export/exporter/gui/SelectSessionByLabelDialog.h"
#include "platform/fmt/c_format.h"
#include "platform/gui/message_box.h"
#include "platform/gui/remembered_folders.h"

ExportParametersDialog::ExportParametersDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Export Parameters");
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox("    Source Recorded Content    ", this);
    auto* grid = new QGridLayout(group);
    auto addRow = [&](int row, const char* label, const char* id) {
        grid->addWidget(new QLabel(label, group), row, 0);
        auto* edit = new QLineEdit(group);
        edit->setObjectName(id);
        edit->setReadOnly(true);
        grid->addWidget(edit, row, 1);
        return edit;
    };
    folder_ = addRow(0, "Recordings Folder : ", "1027");
    description_ = addRow(1, "Session Description : ", "1024");
    date_ = addRow(2, "Date : ", "1004");
    auto* select = new QPushButton("Select Session", group);
    select->setObjectName("1025");
    grid->addWidget(select, 2, 2);
    layout->addWidget(group);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(select, &QPushButton::clicked, this, [this] { OnSelectSession(); });
    layout->addWidget(buttons);
    resize(640, 200);
}

void ExportParametersDialog::UpdateFields() {
    description_->setText(QString::fromStdString(sessionDescription));
    folder_->setText(QString::fromStdString(recordingsFolder));
    // Month 3, day 7, year 2024 reads 03/07/2024; an unset date reads 00/00/0000.
    date_->setText(QString::fromStdString(plat::Format("%.2d/%.2d/%.4d", month, day, year)));
}

void ExportParametersDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Qt sends a show event each time the dialog is shown again; the flag keeps a later one from
    // starting the selection a second time.
    if (started_) return;
    started_ = true;
    UpdateFields();
    // One missing value is enough to start the selection; a complete session just waits for OK.
    if (year != 0 && month != 0 && day != 0 && !sessionDescription.empty() && !recordingsFolder.empty()) return;
    // The selection starts as soon as the dialog is on screen.
    QTimer::singleShot(0, this, [this] { OnSelectSession(); });
}

void ExportParametersDialog::OnSelectSession() {
    std::string chosen;
    if (!plat::gui::PickFolderFor(this, kFolderPickerTitle, kFolders, &chosen)) {
        reject();
        return;
    }
    recordingsFolder = chosen;
    UpdateFields();
    SelectSessionByLabelDialog selection(chosen, this);
    // Cancelling here leaves this dialog open, unlike cancelling the folder picker, so the button
    // can be pressed again.
    if (selection.exec() != QDialog::Accepted) return;
    sessionDescription = selection.SelectedLabel();
    recordingsFolder = selection.SelectedFolder();
    year = selection.SelectedYear();
    month = selection.SelectedMonth();
    day = selection.SelectedDay();
    UpdateFields();
}
