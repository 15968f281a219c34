/*
 * Lets the user narrow a folder down to one recorder and one of its days. Selecting a folder scans
 * for recorder names, selecting a recorder scans for its days, and selecting a day enables OK; a
 * change at one step empties the lists after it. Scans run on the worker with copies of the path,
 * and a counter for each list discards results that a later selection has overtaken. accept()
 * reads the choice from data stored in the items, not from their visible text.
 */
#include "player/SessionBrowserDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <algorithm>
#include <QTreeWidget>
#include <vector>

#include "CommonLibrary/SafeNames.h"
#include "CommonLibrary/audioVideo/AvDebugLogger.h"
#include "CommonLibrary/audioVideo/annotations/ArchiveSessionSet.h"
#include "platform/gui/message_box.h"

namespace {

constexpr int kYearRole = Qt::UserRole, kMonthRole = Qt::UserRole + 1, kDayRole = Qt::UserRole + 2;
// The same number as kYearRole, which does no harm: names are stored in the recorder list and
// dates in the other.
constexpr int kNameRole = Qt::UserRole;

// The template's dialog units in pixels ("MS Shell Dlg" 8 point: 6 by 13
// pixels a character, four horizontal and eight vertical units to it).
QRect Units(int x, int y, int width, int height) {
    // Four horizontal units are 6 pixels and eight vertical units are 13. The dialog's 454 by 299
    // units become 681 by 485 pixels, as integer division drops the fraction of 485.875.
    return QRect(x * 3 / 2, y * 13 / 8, width * 3 / 2, height * 13 / 8);
}

QString Text(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Gives back a name byte for byte. A name that is not valid UTF-8 would be changed by the trip
// through its label and no longer match the archive.
std::string Bytes(const QVariant& value) {
    const QByteArray bytes = value.toByteArray();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

QListWidget* MakeList(QWidget* parent, const char* id, const QRect& where) {
    auto* list = new QListWidget(parent);
    list->setObjectName(id);
    list->setGeometry(where);
    // A scroll bar that is always present keeps the usable width constant; FitRecorderNames counts
    // it in.
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    return list;
}

QLabel* MakeLabel(QWidget* parent, const char* text, const QRect& where) {
    // At the template's place, as wide as the text needs in this font.
    auto* label = new QLabel(text, parent);
    // No layout manages this dialog, so the label must size itself; only the top left corner of
    // the given rectangle is used.
    label->adjustSize();
    label->move(where.topLeft());
    return label;
}

}  // namespace

// The controls are placed by hand and the signals connected before the first scan starts. The
// tree's selection signal is likewise connected before its path is expanded, so a selection made
// on the way is followed too.
SessionBrowserDialog::SessionBrowserDialog(QWidget* parent, std::string rootPath, DirectoryTreeRoots roots)
    : QDialog(parent), rootPath_(std::move(rootPath)) {
    setObjectName("140");
    setWindowTitle("Select Session");
    setFixedSize(Units(0, 0, 454, 299).size());

    ok_ = new QPushButton("OK", this);
    ok_->setObjectName("1");
    ok_->setGeometry(Units(345, 278, 50, 14));
    ok_->setDefault(true);
    ok_->setEnabled(false);
    auto* cancel = new QPushButton("Cancel", this);
    // Whatever stands right of the recorder list must be added to this vector, or the widened list
    // would cover it.
    rightOfRecorders_.push_back(ok_);
    rightOfRecorders_.push_back(cancel);
    cancel->setObjectName("2");
    cancel->setGeometry(Units(397, 278, 50, 14));
    recorders_ = MakeList(this, "1003", Units(217, 57, 100, 217));
    recorders_->setSortingEnabled(true);
    // Dates stay in the order the archive gives them, which is date order;
    // their MM/DD/YYYY texts sorted would mix the years.
    dates_ = MakeList(this, "1004", Units(356, 57, 80, 217));
    MakeLabel(this, "Select Recorder", Units(218, 47, 52, 8));
    rightOfRecorders_.push_back(dates_);
    rightOfRecorders_.push_back(MakeLabel(this, "Select Date", Units(357, 47, 38, 8)));
    location_ = new QLineEdit(this);
    location_->setObjectName("1005");
    location_->setGeometry(Units(59, 7, 336, 15));
    // Display only: the text changes through SetRootPath, which keeps it equal to rootPath_.
    location_->setEnabled(false);
    location_->setAlignment(Qt::AlignRight);
    MakeLabel(this, "Location:", Units(27, 7, 30, 8));
    auto* browse = new QPushButton("Browse", this);
    browse->setObjectName("1029");
    browse->setGeometry(Units(397, 7, 50, 14));
    browse->hide();
    rightOfRecorders_.push_back(browse);
    MakeLabel(this, "Directory Browser", Units(19, 47, 58, 8));

    connect(ok_, &QPushButton::clicked, this, &SessionBrowserDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &SessionBrowserDialog::reject);
    connect(browse, &QPushButton::clicked, this, &SessionBrowserDialog::Browse);
    connect(recorders_, &QListWidget::itemSelectionChanged, this, &SessionBrowserDialog::RecorderSelected);
    connect(dates_, &QListWidget::itemSelectionChanged, this,
            [this] { ok_->setEnabled(!dates_->selectedItems().isEmpty()); });
    connect(dates_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) { accept(); });

    location_->setText(Text(rootPath_));
    FillRecorderList();
    directoryTree_ = std::make_unique<Win32_DirectoryTreeBrowser>(this, &worker_, std::move(roots));
    QTreeWidget* tree = directoryTree_->Tree();
    // These are pixels, not dialog units. The right edge at 30 + 250 = 280 stays clear of the
    // recorder list, which begins at 217 * 3 / 2 = 325.
    tree->setGeometry(30, 93, 250, 350);
    connect(tree, &QTreeWidget::itemSelectionChanged, this, &SessionBrowserDialog::TreeSelectionChanged);
    directoryTree_->ExpandToPath(rootPath_);
}

// The tree browser holds a pointer to the worker, and the callbacks reach the lists, so the work
// has to end before any member is destroyed.
SessionBrowserDialog::~SessionBrowserDialog() { worker_.Stop(); }

void SessionBrowserDialog::done(int result) {
    // Nothing may run on after the dialog has ended, even a slow listing.
    worker_.Stop();
    QDialog::done(result);
}

// Changes the path and its display only. Callers start the scan themselves with FillRecorderList.
void SessionBrowserDialog::SetRootPath(std::string path) {
    rootPath_ = std::move(path);
    location_->setText(Text(rootPath_));
}

void SessionBrowserDialog::FillRecorderList() {
    // Raised even when the path is empty, so a scan still running for the previous folder cannot
    // fill the list just cleared.
    const uint64_t generation = ++recorderGeneration_;
    recorders_->clear();
    if (rootPath_.empty()) return;
    worker_.Run<std::vector<std::string>>(
        this,
        [root = rootPath_](const plat::Event&) {
            // The set is built on the worker from the captured root, as rootPath_ may change while
            // the scan runs.
            ArchiveSessionSet set(root, kDatabases, kRecordings);
            std::vector<std::string> names, offered;
            set.getAllLocationNames(&names);
            for (std::string& name : names) {
                std::string reason;
                // A name that fails the check is logged with its reason and left out; the
                // remaining names are still offered.
                if (IsSafeNameComponent(name, &reason)) {
                    offered.push_back(std::move(name));
                } else {
                    AvDebugLogger::getInstance()->log(3, "Pellucan: the location %s under %s is not offered: %s",
                                                      name.c_str(), root.c_str(), reason.c_str());
                }
            }
            return offered;
        },
        [this, generation](std::vector<std::string> names) {
            if (generation != recorderGeneration_) return;
            for (const std::string& name : names) {
                auto* item = new QListWidgetItem(Text(name));
                // The raw bytes go along with the label, for RecorderSelected and accept() to read
                // through Bytes().
                item->setData(kNameRole, QByteArray(name.data(), static_cast<qsizetype>(name.size())));
                recorders_->addItem(item);
            }
            FitRecorderNames();
        });
}

void SessionBrowserDialog::FitRecorderNames() {
    // A job's name may be 35 characters: the list widens for the longest
    // one shown (the dates and buttons move right with it), never narrower
    // than the template's, and at most to twice its width.
    const QFontMetrics metrics = recorders_->fontMetrics();
    int widest = 0;
    for (int i = 0; i < recorders_->count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(recorders_->item(i)->text()));
    // The width taken by things other than text: the frame on both sides, the scroll bar and 12
    // pixels to spare.
    const int chrome = 2 * recorders_->frameWidth() + recorders_->verticalScrollBar()->sizeHint().width() + 12;
    const int initial = Units(217, 57, 100, 217).width();
    // The initial width is 150 pixels, so the result lies between 150 and 300. A widest name of
    // 200 with 30 pixels of chrome asks for 230.
    const int wanted = std::min(2 * initial, std::max(initial, widest + chrome));
    // Measured from the present width, so repeated calls do not add up: going from 150 to 230
    // moves the neighbours by 80, and a later 260 moves them by 30 more. Shorter names in another
    // folder leave the list as wide as it is.
    const int grow = wanted - recorders_->width();
    if (grow <= 0) return;
    recorders_->resize(wanted, recorders_->height());
    for (QWidget* widget : rightOfRecorders_) widget->move(widget->x() + grow, widget->y());
    location_->resize(location_->width() + grow, location_->height());
    // The size is fixed, so it has to be set anew for the dialog to grow with its contents.
    setFixedSize(width() + grow, height());
}

void SessionBrowserDialog::TreeSelectionChanged() {
    const QList<QTreeWidgetItem*> selected = directoryTree_->Tree()->selectedItems();
    if (selected.isEmpty()) return;
    QTreeWidgetItem* item = selected.front();
    selectedTreeItem_ = item;
    // A folder is listed when it is first selected. The tree stays disabled until the listing's
    // callback, so no other item can be picked by hand meanwhile.
    if (!directoryTree_->IsFilled(item)) {
        QTreeWidget* tree = directoryTree_->Tree();
        tree->setEnabled(false);
        directoryTree_->ExpandItem(item, [tree, item] {
            tree->setEnabled(true);
            tree->expandItem(item);
        });
    }
    ok_->setEnabled(false);
    // A scan of days for the folder being left would otherwise still deliver into the emptied
    // list.
    ++dateGeneration_;
    dates_->clear();
    // "Network" holds mounts, not a folder: the lists empty and the root stays.
    if (item != directoryTree_->NetworkItem()) SetRootPath(directoryTree_->GetItemPath(item));
    if (item == directoryTree_->NetworkItem()) {
        // No new recorder scan starts for this item, so the counter is raised by hand to discard
        // one still under way.
        ++recorderGeneration_;
        recorders_->clear();
    } else {
        FillRecorderList();
    }
}

void SessionBrowserDialog::RecorderSelected() {
    ok_->setEnabled(false);
    // Raised before the test for a selection: losing the selection also makes a pending list of
    // days out of date.
    const uint64_t generation = ++dateGeneration_;
    dates_->clear();
    const QList<QListWidgetItem*> selected = recorders_->selectedItems();
    if (selected.isEmpty()) return;
    const std::string location = Bytes(selected.front()->data(kNameRole));
    worker_.Run<std::vector<ArchivedSessionDate>>(
        this,
        [root = rootPath_, location](const plat::Event&) {
            ArchiveSessionSet set(root, kDatabases, kRecordings);
            std::vector<ArchivedSessionDate> days;
            set.getAllDatesForLocationName(location, &days);
            return days;
        },
        [this, generation](std::vector<ArchivedSessionDate> days) {
            if (generation != dateGeneration_) return;
            for (const ArchivedSessionDate& day : days) {
                auto* item = new QListWidgetItem(Text(day.dateText));
                // Year, month and day are kept as numbers, so accept() need not parse the
                // displayed date.
                item->setData(kYearRole, day.year);
                item->setData(kMonthRole, day.month);
                item->setData(kDayRole, day.day);
                dates_->addItem(item);
            }
        });
}

void SessionBrowserDialog::Browse() {
    ok_->setEnabled(false);
    // Done before the folder picker opens, so that days arriving while it is open are discarded.
    ++dateGeneration_;
    dates_->clear();
    std::string chosen;
    if (!plat::gui::PickFolder(this, "Please, select a folder", rootPath_, &chosen)) chosen.clear();
    SetRootPath(chosen);
    FillRecorderList();
}

void SessionBrowserDialog::accept() {
    const QList<QListWidgetItem*> recorder = recorders_->selectedItems();
    const QList<QListWidgetItem*> date = dates_->selectedItems();
    // A double click comes here without passing the OK button, so both selections are tested
    // again. On return the dialog stays open and the earlier choice is untouched.
    if (recorder.isEmpty() || date.isEmpty()) return;
    choice_.location = Bytes(recorder.front()->data(kNameRole));
    choice_.year = date.front()->data(kYearRole).toInt();
    choice_.month = date.front()->data(kMonthRole).toInt();
    choice_.day = date.front()->data(kDayRole).toInt();
    QDialog::accept();
}
