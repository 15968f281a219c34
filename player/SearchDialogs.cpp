/*
 * Searches annotations for a text, either in the open session or in the sessions below a root
 * path. Both dialogs start with the text held in the shared AnnotationSearch. The first searches
 * directly inside accept(); the second gives its scan to a worker and fills the list when the
 * result comes back. A generation number ties each result to the search that asked for it, and the
 * session chosen is copied out before the dialog ends.
 */
#include "player/SearchDialogs.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "CommonLibrary/audioVideo/annotations/ChxSession.h"
#include "platform/gui/title_width.h"

namespace {

// The length is passed on, so a zero byte inside the text does not cut it short.
QString Text(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QLineEdit* SearchEdit(QWidget* parent, const std::string& text) {
    auto* edit = new QLineEdit(Text(text), parent);
    edit->setObjectName("1038");
    // With the old text selected, typing replaces it at once.
    edit->selectAll();
    return edit;
}

}  // namespace

// The search object is used here and again in accept(), so it must outlive the dialog. The session
// may be null and showRow may be empty; accept() tests both.
SearchSessionDialog::SearchSessionDialog(QWidget* parent, AnnotationSearch* search, const player::ChxSession* session,
                                         std::function<void(int row)> showRow)
    : QDialog(parent), search_(search), session_(session), showRow_(std::move(showRow)) {
    setObjectName("142");
    setWindowTitle("Search current session");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Text to search for:", this));
    text_ = SearchEdit(this, search_->searchText);
    layout->addWidget(text_);
    notFound_ = new QLabel(this);
    notFound_->setObjectName("1043");
    layout->addWidget(notFound_);
    layout->addWidget(new QLabel("Press F3 to find next", this));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &SearchSessionDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SearchSessionDialog::reject);
    plat::gui::WidenForTitle(this);
}

void SearchSessionDialog::accept() {
    // Without a session the row is -1, which takes the same path as a text that is not found.
    const int row = session_ ? search_->FindFirst(*session_, text_->text().toStdString()) : -1;
    // FindFirst is not called without a session, so the text is stored here for the next opening.
    if (!session_) search_->searchText = text_->text().toStdString();
    if (row < 0) {
        notFound_->setText("Text not found!");
        // The base accept() is not reached, which is what keeps the dialog open.
        return;
    }
    if (showRow_) showRow_(row);
    QDialog::accept();
}

SearchAllSessionsDialog::SearchAllSessionsDialog(QWidget* parent, AnnotationSearch* search, std::string rootPath)
    : QDialog(parent), search_(search), rootPath_(std::move(rootPath)) {
    setObjectName("143");
    setWindowTitle("Search All Sessions");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Text to search for:", this));
    auto* row = new QHBoxLayout;
    text_ = SearchEdit(this, search_->searchText);
    row->addWidget(text_);
    searchButton_ = new QPushButton("Search", this);
    searchButton_->setObjectName("1035");
    // Enter in the text field starts the search. The other two buttons give up auto-default below,
    // since a focused auto-default button would take Enter over.
    searchButton_->setDefault(true);
    row->addWidget(searchButton_);
    layout->addLayout(row);
    layout->addWidget(new QLabel("Results", this));
    results_ = new QListWidget(this);
    results_->setObjectName("1037");
    layout->addWidget(results_);
    status_ = new QLabel(this);
    layout->addWidget(status_);
    auto* buttons = new QHBoxLayout;
    open_ = new QPushButton("Open Session", this);
    open_->setObjectName("1039");
    open_->setEnabled(false);
    open_->setAutoDefault(false);
    auto* doneButton = new QPushButton("Done", this);
    doneButton->setObjectName("2");
    doneButton->setAutoDefault(false);
    buttons->addStretch();
    buttons->addWidget(open_);
    buttons->addWidget(doneButton);
    layout->addLayout(buttons);
    connect(searchButton_, &QPushButton::clicked, this, &SearchAllSessionsDialog::Search);
    connect(open_, &QPushButton::clicked, this, &SearchAllSessionsDialog::OpenSession);
    connect(doneButton, &QPushButton::clicked, this, &SearchAllSessionsDialog::reject);
    connect(results_, &QListWidget::itemSelectionChanged, this,
            [this] { open_->setEnabled(!results_->selectedItems().isEmpty()); });
    resize(480, 360);
    plat::gui::WidenForTitle(this);
}

// The worker is declared before the other members and would be destroyed after them. Stopping it
// here ends its work while the list and labels its callback uses still exist.
SearchAllSessionsDialog::~SearchAllSessionsDialog() { worker_.Stop(); }

// Accepting, rejecting and OpenSession all end here, so the worker is stopped whichever way the
// dialog closes.
void SearchAllSessionsDialog::done(int result) {
    worker_.Stop();
    QDialog::done(result);
}

std::string SearchAllSessionsDialog::ResultLine(const ArchivedSessionEntry& entry) {
    return entry.locationName + ", recorded on " + entry.dateText;
}

void SearchAllSessionsDialog::Search() {
    const std::string text = text_->text().toStdString();
    // Raised before the test for an empty text, so that clearing the field and searching also
    // discards a scan still running. If search 1 finishes after search 2 has begun, its callback
    // compares 1 with 2 and returns.
    const uint64_t generation = ++generation_;
    results_->clear();
    found_.clear();
    open_->setEnabled(false);
    status_->clear();
    if (text.empty()) return;
    search_->searchText = text;
    status_->setText("Searching\u2026");
    // The scan gets copies of the root path and the text and touches no member; only the second
    // function works on the dialog.
    const bool queued = worker_.Run<std::vector<ArchivedSessionEntry>>(
        this,
        [root = rootPath_, text](const plat::Event&) {
            ArchiveSessionSet set(root, "Databases", "Recordings");
            std::vector<ArchivedSessionEntry> entries;
            set.searchAllSessions(text, &entries);
            return entries;
        },
        [this, generation](std::vector<ArchivedSessionEntry> entries) {
            if (generation != generation_) return;
            found_ = std::move(entries);
            for (size_t i = 0; i < found_.size(); ++i) {
                auto* item = new QListWidgetItem(Text(ResultLine(found_[i])));
                // The item carries its index in found_, which OpenSession uses to get back from
                // the line to the full entry.
                item->setData(Qt::UserRole, static_cast<qulonglong>(i));
                results_->addItem(item);
            }
            status_->clear();
        });
    // If nothing was queued, no callback will come to remove the "Searching" text.
    if (!queued) status_->clear();
}

void SearchAllSessionsDialog::OpenSession() {
    const QList<QListWidgetItem*> selected = results_->selectedItems();
    if (selected.isEmpty()) return;
    const size_t index = static_cast<size_t>(selected.front()->data(Qt::UserRole).toULongLong());
    if (index >= found_.size()) return;
    chosen_ = found_[index];
    // The result differs from QDialog's accepted (1) and rejected (0), so the caller can tell that
    // Chosen() was filled.
    done(kOpenSession);
}
