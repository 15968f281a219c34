/*
 * Lets the user pick a recorded session by its label and one of its dates. The first show starts a
 * worker that scans the root folder and posts its list to the GUI thread, which keeps it in
 * entries_ and fills the combo box from it. Choosing a label points current_ and the date model at
 * one element of that list, so the list must stay in place while the dialog lives. OK copies the
 * choice into the selected fields, which the caller reads after the dialog has closed, and refuses
 * to close while the date or the label is missing.
 */
#include "export/exporter/gui/SelectSessionByLabelDialog.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "export/exporter/ExportWorkflow.h"
#include "platform/fmt/c_format.h"
#include "platform/gui/message_box.h"

namespace {
constexpr uint32_t kLabelsCollected = 0x0401;
}  // namespace

// The date list's items, made when the view asks for them.
class SessionDatesModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;
    // The entry is borrowed from the dialog's entries_, not copied. The reset makes the view read
    // everything again and drops its selected row, so a row picked under one label does not carry
    // over to the next.
    void Show(const SessionLabelEntry* entry) {
        beginResetModel();
        entry_ = entry;
        endResetModel();
    }
    // A flat table: a valid parent means a cell, and cells have no children. Before a label is
    // chosen there is no entry and so no row.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() || !entry_ ? 0 : static_cast<int>(entry_->dates.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 1; }
    QVariant data(const QModelIndex& index, int role) const override {
        // The row is checked again here because a view may hold an index from before a reset.
        if (role != Qt::DisplayRole || !entry_ || index.row() < 0 ||
            index.row() >= static_cast<int>(entry_->dates.size()))
            return {};
        return QString::fromStdString(
            SelectSessionByLabelDialog::DateText(entry_->dates[static_cast<size_t>(index.row())]));
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && section == 0 && role == Qt::DisplayRole) return QString("Session Dates");
        if (orientation == Qt::Horizontal && section == 0 && role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        return {};
    }

private:
    const SessionLabelEntry* entry_ = nullptr;
};

SelectSessionByLabelDialog::SelectSessionByLabelDialog(std::string rootFolder, QWidget* parent)
    : QDialog(parent), rootFolder_(std::move(rootFolder)), target_(this) {
    setWindowTitle("Select Session By Label");
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout();
    row->addWidget(new QLabel("Select Session : ", this));
    labels_ = new QComboBox(this);
    labels_->setObjectName("1020");
    // Its field takes typing, but only a chosen item counts.
    labels_->setEditable(true);
    // Without this, pressing Enter in the field would add the typed text as an item that carries
    // no entry index.
    labels_->setInsertPolicy(QComboBox::NoInsert);
    row->addWidget(labels_, 1);
    layout->addLayout(row);
    dates_ = new QTableView(this);
    dates_->setObjectName("1010");
    model_ = new SessionDatesModel(dates_);
    dates_->setModel(model_);
    dates_->setSelectionMode(QAbstractItemView::SingleSelection);
    dates_->setSelectionBehavior(QAbstractItemView::SelectRows);
    dates_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dates_->verticalHeader()->hide();
    dates_->setShowGrid(false);
    dates_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    dates_->setColumnWidth(0, 160);
    layout->addWidget(dates_, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
    connect(buttons, &QDialogButtonBox::accepted, this, &SelectSessionByLabelDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SelectSessionByLabelDialog::reject);
    layout->addWidget(buttons);
    resize(400, 450);
    // Both signals are needed: activated comes from the user's picks, even of the item already
    // current, and currentIndexChanged also from changes made by code. One pick can therefore run
    // OnSelectLabel twice, which sets the same entry again.
    connect(labels_, &QComboBox::activated, this, [this](int) { OnSelectLabel(); });
    connect(labels_, &QComboBox::currentIndexChanged, this, [this](int) { OnSelectLabel(); });

    target_.On(kLabelsCollected, [this](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload& payload) {
        // The worker's last act: joining it waits for no work.
        worker_.Join();
        auto* entries = payload.As<std::vector<SessionLabelEntry>>();
        OnLabelsCollected(entries ? std::move(*entries) : std::vector<SessionLabelEntry>());
        return intptr_t{0};
    });
}

// Waits for a scan still running; the thread object must not go away under it.
SelectSessionByLabelDialog::~SelectSessionByLabelDialog() { worker_.Join(); }

// Pads with zeros to a fixed width: month 4, day 22, year 2024 gives 04/22/2024.
std::string SelectSessionByLabelDialog::DateText(const SessionLabelEntry::Date& date) {
    return plat::Format("%.2d/%.2d/%.4d", date.month, date.day, date.year);
}

void SelectSessionByLabelDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog can be shown more than once; the scan runs for the first show only, so entries_ is
    // not replaced under current_.
    if (started_) return;
    started_ = true;
    if (rootFolder_.empty()) {
        // Set before the message box opens, so that Collected() is already true while the box is
        // up.
        collected_ = true;
        plat::gui::MessageBox(this, "Invalid folder selected.");
        return;
    }
    // The worker gets copies of the target's id and the root and uses no member of the dialog.
    const plat::msg::TargetId target = target_.Id();
    const std::string root = rootFolder_;
    // A worker that cannot start ends in the same place as a scan that found nothing: Collected()
    // turns true and the user gets the message.
    if (!worker_.Start("session labels", [target, root] {
            auto entries = std::make_unique<std::vector<SessionLabelEntry>>(CollectLabelsUnderRoot(root));
            plat::msg::PostMessage(target, kLabelsCollected, 0, 0, plat::msg::Payload::Of(std::move(entries)));
        }))
        OnLabelsCollected({});
}

void SelectSessionByLabelDialog::OnLabelsCollected(std::vector<SessionLabelEntry> entries) {
    collected_ = true;
    entries_ = std::move(entries);
    if (entries_.empty()) {
        plat::gui::MessageBox(this, "No Recorded media found in specified folder.");
        return;
    }
    // Sorted by label; each item's data is its entry's index.
    const QSignalBlocker quiet(labels_);
    // The sort moves the combo's rows but not entries_, so a row number is no index into entries_.
    // With entries Hearing, Court the rows become Court (data 1) and Hearing (data 0).
    for (size_t i = 0; i < entries_.size(); ++i)
        labels_->addItem(QString::fromStdString(entries_[i].label), static_cast<qulonglong>(i));
    labels_->model()->sort(0);
    // Adding to an empty combo box makes its first item current. This takes that back, so the user
    // has to choose, and the blocked signals keep OnSelectLabel from running meanwhile.
    labels_->setCurrentIndex(-1);
    labels_->setEditText(QString());
}

void SelectSessionByLabelDialog::OnSelectLabel() {
    const int index = labels_->currentIndex();
    // No current item: the label chosen before, if there was one, stays in force.
    if (index < 0) return;
    const size_t entry = labels_->itemData(index).toULongLong();
    if (entry >= entries_.size()) return;
    current_ = &entries_[entry];
    model_->Show(current_);
}

void SelectSessionByLabelDialog::accept() {
    // Label and folder are taken before the checks below, so a refused OK already leaves them set;
    // the next OK overwrites them.
    if (current_) {
        selectedLabel_ = current_->label;
        selectedFolder_ = current_->folder;
    }
    const QModelIndexList rows = dates_->selectionModel()->selectedRows();
    int first = -1;
    for (const QModelIndex& row : rows)
        if (first < 0 || row.row() < first) first = row.row();
    // The row is checked against the chosen entry's dates, since it indexes that vector directly.
    if (current_ && first >= 0 && first < static_cast<int>(current_->dates.size())) {
        const SessionLabelEntry::Date& date = current_->dates[static_cast<size_t>(first)];
        selectedYear_ = date.year;
        selectedMonth_ = date.month;
        selectedDay_ = date.day;
    }
    // Year 0 is the starting value and stands for no date. The date is tested first, so a user who
    // has chosen nothing is told about the date and not the label.
    if (selectedYear_ == 0) {
        plat::gui::MessageBox(this, "You must select a valid date, or click \"Cancel\" to abort.");
        return;
    }
    if (selectedLabel_.empty()) {
        plat::gui::MessageBox(this, "You must select a valid session descriptor, or click \"Cancel\" to abort.");
        return;
    }
    QDialog::accept();
}
