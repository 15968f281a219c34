/*
 * Builds the lists and the entry box in which the user picks a job, names a new one or picks a
 * recorded day. The lists are filled in the order of the data, so the row number found by
 * SelectedRow is also the index into the vector behind the list. The handlers check that index,
 * copy the choice into a member and call accept(); a missing choice brings a message and leaves
 * the dialog open. The member has to be set before accept(), because accept() emits finished and
 * the caller's handler reads the choice there.
 */
#include "utilities/hestler/JobDialogs.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/gui/focus_when_shown.h"
#include "platform/gui/message_box.h"
#include "utilities/hestler/JobTexts.h"

namespace {

// The button has no parent until the row is added to the dialog's layout, which takes it over.
QPushButton* AddButton(QHBoxLayout* row, const char* id, const char* text) {
    auto* button = new QPushButton(text);
    button->setObjectName(id);
    // Qt makes buttons in a dialog auto-default, so one with the focus would answer Enter; with
    // this off, Enter stays with the button given setDefault(true).
    button->setAutoDefault(false);
    row->addWidget(button);
    return button;
}

void FillJobRows(QTreeWidget* list, const std::vector<RecordedJobInfo>* jobs) {
    // A null vector leaves the list empty, and the handlers then answer as with no choice.
    if (!jobs) return;
    for (const RecordedJobInfo& job : *jobs) {
        auto* row = new QTreeWidgetItem(list);
        row->setText(0, QString::fromStdString(job.description));
        row->setText(1, QString::fromStdString(jobtexts::HoursText(job.hoursRecorded)));
    }
}

// The first selected row, -1 when none.
int SelectedRow(QTreeWidget* list) {
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    if (selected.isEmpty()) return -1;
    // Starts one past the last row so that a selected row lowers it: with 5 rows and row 2
    // selected, min(5, 2) gives 2.
    int first = list->topLevelItemCount();
    for (QTreeWidgetItem* item : selected) first = std::min(first, list->indexOfTopLevelItem(item));
    return first;
}

const std::vector<std::pair<const char*, int>> kJobColumns = {{"Session Description", 300}, {"Hours Recorded", 100}};

// The first row selected (and current), so what is shown as chosen is what
// OK takes.
void SelectFirstRow(QTreeWidget* list) {
    if (list->topLevelItemCount() > 0) list->setCurrentItem(list->topLevelItem(0));
}

// OK without a chosen row: says what to choose; the dialog stays open.
void AskForRow(QWidget* dialog, QTreeWidget* list, const char* chooseText, const char* noneText) {
    plat::gui::MessageBox(dialog, list->topLevelItemCount() > 0 ? chooseText : noneText, "", plat::gui::Buttons::Ok,
                          plat::gui::Icon::Information);
}

}  // namespace

QTreeWidget* MakeJobListView(const char* id, const std::vector<std::pair<const char*, int>>& columns) {
    auto* list = new QTreeWidget;
    list->setObjectName(id);
    list->setRootIsDecorated(false);
    // Lets the view measure one row for all, which holds while the rows are single lines of text.
    list->setUniformRowHeights(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Grid lines between cells. A style sheet that styles the items also takes
    // over their selected look, so the selected row names its colours too:
    // without them its text was drawn in the highlight's text colour on a
    // pale background and could not be read.
    list->setStyleSheet(
        "QTreeView::item { border: 1px solid #d0d0d0; border-left: none; border-top: none; }"
        "QTreeView::item:selected { background: palette(highlight); color: palette(highlighted-text); }");
    // The columns have to exist before setColumnWidth can size them.
    list->setColumnCount(static_cast<int>(columns.size()));
    QStringList labels;
    int width = 0;
    for (size_t c = 0; c < columns.size(); ++c) {
        labels << columns[c].first;
        list->setColumnWidth(static_cast<int>(c), columns[c].second);
        width += columns[c].second;
    }
    list->setHeaderLabels(labels);
    // The job lists' columns of 300 and 100 give a minimum width of 424, the day list's 100 and
    // 160 give 284.
    list->setMinimumSize(width + 24, 220);
    return list;
}

OpenSessionForRecordingDialog::OpenSessionForRecordingDialog(const std::vector<RecordedJobInfo>* jobs, QWidget* parent)
    : QDialog(parent), jobs_(jobs) {
    setObjectName("143");
    setWindowTitle("Record A Session");
    list_ = MakeJobListView("1011", kJobColumns);
    // No row is selected here, unlike in the review list: the user picks a job or creates a new
    // one.
    FillJobRows(list_, jobs_);
    auto* row = new QHBoxLayout;
    auto* open = AddButton(row, "1", "Open For Recording");
    open->setDefault(true);
    auto* create = AddButton(row, "3", "Create New");
    auto* cancel = AddButton(row, "2", "Cancel");
    connect(open, &QPushButton::clicked, this, [this] { OnOpenForRecording(); });
    connect(create, &QPushButton::clicked, this, [this] { OnCreateNew(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { OnOpenForRecording(); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addLayout(row);
    plat::gui::FocusWhenShown(this, list_);
}

void OpenSessionForRecordingDialog::OnOpenForRecording() {
    const int row = SelectedRow(list_);
    // Covers no selection, a null job list and a row past the end before the index is used.
    if (row < 0 || !jobs_ || row >= static_cast<int>(jobs_->size())) {
        plat::gui::MessageBox(this, kNoSelectionText);
        return;
    }
    description_ = (*jobs_)[row].description;
    accept();
}

void OpenSessionForRecordingDialog::OnCreateNew() {
    auto* entry = new JobDescriptionDialog(this);
    entry->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, so the result is handled here. Cancelling the name leaves this
    // dialog open with its list; accepting it closes both. entry can still be read, since
    // WA_DeleteOnClose leaves the deletion to the event loop.
    connect(entry, &QDialog::finished, this, [this, entry](int result) {
        if (result != QDialog::Accepted) return;
        // An empty entry cleans to an empty text and is replaced by "unlabeled"; a text such as
        // "?" becomes "_" and is kept.
        description_ = entry->Description().empty() ? jobtexts::kUnnamedJob : entry->Description();
        accept();
    });
    entry->open();
}

JobDescriptionDialog::JobDescriptionDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("130");
    setWindowTitle("Enter a description for this session");
    edit_ = new QLineEdit;
    edit_->setObjectName("1002");
    // Limits typing to 35 UTF-16 units. A character takes one or two of them, so the text stays
    // within the 35 characters that OnOk checks again.
    edit_->setMaxLength(static_cast<int>(jobtexts::kMaxDescriptionLength));
    edit_->setMinimumWidth(320);
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* ok = AddButton(row, "1", "OK");
    ok->setDefault(true);
    auto* cancel = AddButton(row, "2", "Cancel");
    connect(ok, &QPushButton::clicked, this, [this] { OnOk(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Description (letters and digits; other characters become \"_\"):"));
    layout->addWidget(edit_);
    layout->addLayout(row);
}

void JobDescriptionDialog::OnOk() {
    std::string cleaned;
    // cleaned is written only on success; on failure description_ keeps its old value and the user
    // can shorten the text.
    if (!jobtexts::CleanJobDescription(edit_->text().toStdString(), &cleaned)) {
        // The 35 in the message is kMaxDescriptionLength written out; the two have to change
        // together.
        plat::gui::MessageBox(this, "The description is too long: it may hold at most 35 characters.",
                              kTooLongCaption, plat::gui::Buttons::Ok, plat::gui::Icon::Warning);
        return;
    }
    description_ = cleaned;
    accept();
}

SessionListDialog::SessionListDialog(const std::vector<RecordedJobInfo>* jobs, const std::string& title,
                                     QWidget* parent)
    : QDialog(parent), jobs_(jobs) {
    setObjectName("135");
    setWindowTitle(title.empty() ? QString("Select Recorded Session") : QString::fromStdString(title));
    list_ = MakeJobListView("1011", kJobColumns);
    FillJobRows(list_, jobs_);
    SelectFirstRow(list_);
    auto* row = new QHBoxLayout;
    auto* review = AddButton(row, "1", "Open For Review");
    review->setDefault(true);
    auto* exportTo = AddButton(row, "3", "Export To...");
    auto* cancel = AddButton(row, "2", "Cancel");
    connect(review, &QPushButton::clicked, this, [this] { Choose(false); });
    connect(exportTo, &QPushButton::clicked, this, [this] { Choose(true); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // A double-click reviews; exporting takes the button.
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { Choose(false); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addLayout(row);
    plat::gui::FocusWhenShown(this, list_);
}

void SessionListDialog::Choose(bool exportRequested) {
    const int row = SelectedRow(list_);
    if (row < 0 || !jobs_ || row >= static_cast<int>(jobs_->size())) {
        AskForRow(this, list_, kChooseText, kNoneText);
        return;
    }
    description_ = (*jobs_)[row].description;
    exportRequested_ = exportRequested;
    accept();
}

DateSelectByListDialog::DateSelectByListDialog(const RecordedJobInfo* job, QWidget* parent, const char* title)
    : QDialog(parent) {
    setObjectName("132");
    setWindowTitle(title);
    list_ = MakeJobListView("1006", {{"Date", 100}, {"Duration on disk", 160}});
    if (job) {
        for (const RecordedSessionInfo& entry : job->dayEntries) {
            // The days are copied, so the dialog does not use job after the constructor. The hours
            // come from HoursOn for the date, not from the entry itself.
            shown_.push_back(Day{entry.year, entry.month, entry.day, job->HoursOn(entry.year, entry.month, entry.day)});
        }
    }
    for (const Day& d : shown_) {
        auto* row = new QTreeWidgetItem(list_);
        row->setText(0, QString::fromStdString(jobtexts::DayText(d.year, d.month, d.day)));
        row->setText(1, QString::fromStdString(jobtexts::DayHoursText(d.hours)));
    }
    SelectFirstRow(list_);
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* ok = AddButton(row, "1", "OK");
    ok->setDefault(true);
    auto* cancel = AddButton(row, "2", "Cancel");
    connect(ok, &QPushButton::clicked, this, [this] { OnOk(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { OnOk(); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addLayout(row);
    plat::gui::FocusWhenShown(this, list_);
}

void DateSelectByListDialog::OnOk() {
    const int row = SelectedRow(list_);
    // With a null job or one without days shown_ is empty, so no row passes and kNoneText is
    // shown.
    if (row < 0 || row >= static_cast<int>(shown_.size())) {
        AskForRow(this, list_, kChooseText, kNoneText);
        return;
    }
    chosen_ = shown_[row];
    accept();
}
