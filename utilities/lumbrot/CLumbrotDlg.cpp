/*
 * Edits the hotkeys of one file in a list and writes the file again after a change. File work goes
 * through RunStep to one worker thread, which gets copies of what it needs and posts its result.
 * The handlers set up in the constructor join that worker, lift the busy state and update the
 * widgets. busy_ and loaded_ together decide whether the buttons answer, whether a step may start
 * and whether a close has to wait. Templates are merged into the list or edited in child processes
 * of the same program, which editors_ holds.
 */
#include "utilities/lumbrot/CLumbrotDlg.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileSystemWatcher>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cerrno>
#include <cstring>

#include "CommonLibrary/SessionFolders.h"
#include "platform/bus/suite_bus.h"
#include "platform/bus/suite_messages.h"
#include "platform/gui/child_exit_watcher.h"
#include "platform/gui/message_box.h"
#include "utilities/lumbrot/HotkeyEditing.h"
#include "utilities/lumbrot/HotkeyTemplates.h"
#include "utilities/lumbrot/cNewHotkeyDlg.h"

namespace {

// Messages posted to target_. For kLoaded, kSaved and kTemplateRead the first parameter is 1 on
// success and 0 on failure; kTemplatesListed carries a failure as text in its Listing instead.
constexpr uint32_t kLoaded = 1;
constexpr uint32_t kSaved = 2;
constexpr uint32_t kTemplatesListed = 3;
constexpr uint32_t kTemplateRead = 4;
constexpr uint32_t kEditorEnded = 5;

constexpr const char* kBadNameText =
    "A template name may hold letters, digits, \"_\", \"-\" and blanks only.";

// Travels as the payload of kTemplatesListed. An empty select keeps the name typed in the box, and
// an empty problem means there is nothing to report.
struct Listing {
    std::vector<std::string> names;
    std::string select;
    std::string problem;
};

// Runs on the worker. The collection is returned even when *ok is false, so the message has a
// payload either way and its handler goes by the flag.
std::unique_ptr<ctqHotkeyCollection> ReadHotkeys(const std::string& path, bool create, bool* ok) {
    auto hotkeys = std::make_unique<ctqHotkeyCollection>();
    *ok = hotkeys->LoadFile(path, create);
    return hotkeys;
}

}  // namespace

// The order matters: the handlers stand before AttachBus and LoadHotkeyFile can bring a message,
// and BuildWindow makes the list that Refill needs before the load starts.
CLumbrotDlg::CLumbrotDlg(Setup setup, plat::bus::SuiteBus* bus, QWidget* parent)
    : QDialog(parent), setup_(std::move(setup)), bus_(bus), hotkeys_(std::make_unique<ctqHotkeyCollection>()) {
    setObjectName("102");
    setWindowTitle(kTitle);
    target_.On(kLoaded, [this](plat::msg::WParam ok, plat::msg::LParam, plat::msg::Payload& p) {
        worker_.Join();
        // A file that could not be read leaves the list as it was.
        if (ok) hotkeys_.reset(static_cast<ctqHotkeyCollection*>(p.Release()));
        // Set before SetBusy(false), which enables the buttons only when loaded_ is true. The
        // template listing comes last because RunStep turns a step down while busy_ and loaded_
        // are both set.
        loaded_ = true;
        Refill();
        SetBusy(false);
        if (!setup_.line.templateMode) EnumerateHotkeyTemplates();
        return intptr_t{0};
    });
    target_.On(kSaved, [this](plat::msg::WParam ok, plat::msg::LParam, plat::msg::Payload& p) {
        worker_.Join();
        SetBusy(false);
        if (ok) {
            // Sent only after the write succeeded, so a listener that reads the file on this
            // message finds the new hotkeys.
            if (bus_ && bus_->IsConnected()) bus_->Broadcast(plat::bus::kHotkeysUpdated);
        } else {
            plat::gui::MessageBox(this, *p.As<std::string>(), "", plat::gui::Buttons::Ok, plat::gui::Icon::Error);
        }
        // Carries out a close that done() put off. busy_ is false by now, so this call goes
        // through.
        if (closing_) done(QDialog::Accepted);
        return intptr_t{0};
    });
    target_.On(kTemplatesListed, [this](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload& p) {
        worker_.Join();
        SetBusy(false);
        const auto* listing = p.As<Listing>();
        // Read before clear(), which empties the edit field as well; the first item added then
        // puts its own name there.
        const QString typed = templateCombo_->currentText();
        templateCombo_->clear();
        for (const std::string& name : listing->names) templateCombo_->addItem(QString::fromStdString(name));
        const QString select = listing->select.empty() ? typed : QString::fromStdString(listing->select);
        const int index = templateCombo_->findText(select);
        if (index >= 0) {
            templateCombo_->setCurrentIndex(index);
        } else {
            // No item has the name, as after deleting the template it belongs to, so the typed
            // text is put back in place of the first item's.
            templateCombo_->setEditText(typed);
        }
        if (!listing->problem.empty()) {
            plat::gui::MessageBox(this, listing->problem, "", plat::gui::Buttons::Ok, plat::gui::Icon::Warning);
        }
        if (closing_) done(QDialog::Accepted);
        return intptr_t{0};
    });
    target_.On(kTemplateRead, [this](plat::msg::WParam ok, plat::msg::LParam, plat::msg::Payload& p) {
        worker_.Join();
        SetBusy(false);
        if (!ok) {
            plat::gui::MessageBox(this, "The template could not be read.", "", plat::gui::Buttons::Ok,
                                  plat::gui::Icon::Warning);
            return intptr_t{0};
        }
        // The template goes into the list in memory and is then saved, so it reaches the file and
        // the bus as an edit does. A close asked for during the read is then finished by the
        // kSaved handler.
        hotkeyediting::Merge(*hotkeys_, *p.As<ctqHotkeyCollection>());
        Refill();
        SaveHotkeyFile();
        return intptr_t{0};
    });
    target_.On(kEditorEnded, [this](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload&) {
        // Goes by the state of each watcher, since the message does not say which editor ended.
        // Erasing an entry destroys its watcher and its process object, tracked or not.
        std::erase_if(editors_, [](const std::unique_ptr<Editor>& e) { return e->watch && e->watch->Fired(); });
        return intptr_t{0};
    });
    // RegisterMessage turns the broadcast's name into the number its handler is filed under.
    // AttachBus has to ask the bus for the same names.
    for (const char* name : {plat::bus::kRecorderStopped, plat::bus::kClientClosing}) {
        target_.On(plat::msg::RegisterMessage(name), [this](plat::msg::WParam, plat::msg::LParam,
                                                            plat::msg::Payload&) {
            OnRecorderClosing();
            return intptr_t{0};
        });
    }
    AttachBus(bus);
    BuildWindow();
    PlaceNextToStarter();
    LoadHotkeyFile();
}

// Can be called again once a bus has connected, as the handlers are already in target_ and only
// the delivery is asked for here. An unconnected bus is remembered but asked for nothing.
void CLumbrotDlg::AttachBus(plat::bus::SuiteBus* bus) {
    bus_ = bus;
    if (!bus_ || !bus_->IsConnected()) return;
    for (const char* name : {plat::bus::kRecorderStopped, plat::bus::kClientClosing}) bus_->Deliver(name, target_.Id());
}

// A close during the first load is not put off, so the worker can still be running here and has to
// be waited for before the members go.
CLumbrotDlg::~CLumbrotDlg() {
    worker_.Join();
    EndOpenEditors();
}

void CLumbrotDlg::BuildWindow() {
    list_ = new QTreeWidget;
    list_->setObjectName("1000");
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setHeaderLabels({"Hotkey", "Speaker Text", "Note Text", "Auto Submit", "Auto Tab Speaker"});
    // Widths are 110, 120, 120, 90 and 90, together 530, which stays within the list's minimum
    // width of 560.
    for (int c = 0; c < 5; ++c) list_->setColumnWidth(c, c == 0 ? 110 : c < 3 ? 120 : 90);
    list_->setMinimumSize(560, 220);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { OnBnClickedEdit(); });
    auto button = [this](const char* id, const char* text, void (CLumbrotDlg::*handler)()) {
        auto* b = new QPushButton(text);
        b->setObjectName(id);
        // Keeps Enter from pressing one of these buttons; OK is made separately and keeps the
        // dialog's default behaviour.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
        // SetBusy switches the buttons collected here. OK is not among them, so the window can be
        // closed during a step.
        buttons_.push_back(b);
        return b;
    };
    auto* side = new QVBoxLayout;
    side->addWidget(button("1001", "&Add", &CLumbrotDlg::OnBnClickedAdd));
    side->addWidget(button("1003", "&Edit", &CLumbrotDlg::OnBnClickedEdit));
    side->addWidget(button("1002", "&Delete", &CLumbrotDlg::OnBnClickedDelete));
    side->addStretch();
    auto* ok = new QPushButton("&OK");
    ok->setObjectName("1");
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    side->addWidget(ok);
    auto* top = new QHBoxLayout;
    top->addWidget(list_, 1);
    top->addLayout(side);

    templates_ = new QGroupBox("Templates");
    templateCombo_ = new QComboBox;
    templateCombo_->setObjectName("1016");
    templateCombo_->setEditable(true);
    templateCombo_->setInsertPolicy(QComboBox::NoInsert);
    templateCombo_->setMinimumWidth(220);
    auto* row = new QHBoxLayout(templates_);
    row->addWidget(templateCombo_, 1);
    row->addWidget(button("1017", "Load", &CLumbrotDlg::OnBnClickedLoadTemplate));
    row->addWidget(button("1018", "New", &CLumbrotDlg::OnBnClickedNewTemplate));
    row->addWidget(button("1019", "Open", &CLumbrotDlg::OnBnClickedOpenTemplate));
    row->addWidget(button("1020", "Delete", &CLumbrotDlg::OnBnClickedDeleteTemplate));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(templates_);

    // The About box, where the window's menu would offer it.
    auto* about = new QAction("&About Lumbrot...", this);
    about->setShortcut(QKeySequence::HelpContents);
    connect(about, &QAction::triggered, this, [this] { ShowAbout(); });
    addAction(about);
    // Shows the window's actions as its right-click menu, which is how About is reached besides
    // its shortcut.
    setContextMenuPolicy(Qt::ActionsContextMenu);

    if (setup_.line.templateMode) {
        templates_->hide();
        setWindowTitle(QString::fromStdString("Template: " + setup_.line.templateName));
    } else if (!setup_.templateFolder.empty() && CreateFolderTree(setup_.templateFolder)) {
        // Templates written or removed by other editors show up here.
        templateWatch_ = new QFileSystemWatcher(this);
        // The watcher can only take a folder that exists, hence the CreateFolderTree call in the
        // condition.
        templateWatch_->addPath(QString::fromStdString(setup_.templateFolder));
        connect(templateWatch_, &QFileSystemWatcher::directoryChanged, this, [this] {
            // RunStep would turn down a listing while another step runs.
            if (!busy_) EnumerateHotkeyTemplates();
        });
    }
    // The buttons stay off until the kLoaded handler has filled the list.
    SetBusy(true);
}

// Puts the window 5 pixels right of its starter, at the same size. On a screen whose right edge is
// 1919, a starter at x 100 and 600 wide gives x 705. One at x 800 gives 1405, which would end at
// 2005, so x goes back by 600 to 805 and the windows overlap.
void CLumbrotDlg::PlaceNextToStarter() {
    if (!setup_.line.near) return;
    const EditorCommandLine::Rect r = *setup_.line.near;
    int x = r.x + r.width + 5;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen && x + r.width > screen->availableGeometry().right()) x -= r.width;
    resize(r.width, r.height);
    move(x, r.y);
}

// Row i shows hotkey i. Edit and Delete use the row as the index into hotkeys_, so the list must
// be neither sorted nor filtered on its own. Clearing it also drops the selection.
void CLumbrotDlg::Refill() {
    list_->clear();
    for (long i = 0; i < hotkeys_->GetCount(); ++i) {
        const ctqHotkey* h = hotkeys_->GetHotkey(static_cast<int>(i));
        auto* item = new QTreeWidgetItem(list_);
        item->setText(0, QString::fromStdString(h->GetKeyDescription()));
        item->setText(1, QString::fromStdString(h->_sSpeakerText));
        item->setText(2, QString::fromStdString(h->_sEventText));
        item->setText(3, QString::fromStdString(hotkeyediting::FlagText(h->_bAutoSubmit)));
        item->setText(4, QString::fromStdString(hotkeyediting::FlagText(h->_bAutoTab)));
    }
}

void CLumbrotDlg::SetBusy(bool busy) {
    busy_ = busy;
    for (QPushButton* b : buttons_) b->setEnabled(!busy && loaded_);
}

// Starts work on the worker and returns false if it did not start. Before the first load busy_ is
// already true, set by BuildWindow, so busy_ alone must not refuse; once loaded_ is set, one step
// runs at a time. The work must not touch the dialog: it gets the target's id and posts its result
// there.
bool CLumbrotDlg::RunStep(const char* name, std::function<void(plat::msg::TargetId)> work) {
    if (busy_ && loaded_) return false;
    // The previous thread is joined before worker_ is used again.
    worker_.Join();
    SetBusy(true);
    const plat::msg::TargetId target = target_.Id();
    if (worker_.Start(name, [work, target] { work(target); })) return true;
    // No message will come from a step that never started, so the busy state is lifted here.
    SetBusy(false);
    plat::gui::MessageBox(this, "The hotkey editor could not start a worker thread.", "", plat::gui::Buttons::Ok,
                          plat::gui::Icon::Error);
    return false;
}

void CLumbrotDlg::LoadHotkeyFile() {
    const std::string path = setup_.line.hotkeyFile;
    RunStep("HotkeyLoad", [path](plat::msg::TargetId to) {
        bool ok = false;
        auto hotkeys = ReadHotkeys(path, true, &ok);
        plat::msg::PostMessage(to, kLoaded, ok ? 1 : 0, 0, plat::msg::Payload::Of(std::move(hotkeys)));
    });
}

void CLumbrotDlg::SaveHotkeyFile() {
    // The worker writes a copy, so it never reads hotkeys_ while the window's thread uses it.
    std::shared_ptr<ctqHotkeyCollection> snapshot = hotkeyediting::Copy(*hotkeys_);
    const std::string path = setup_.line.hotkeyFile;
    RunStep("HotkeySave", [snapshot, path](plat::msg::TargetId to) {
        // The folders of a job that has no hotkeys yet are made first.
        EnsureFolderForFile(path);
        const bool saved = snapshot->SaveFile(path);
        // Taken right after SaveFile, before building the text can change it, and on the worker
        // because errno belongs to the thread.
        const int error = errno;
        auto problem = std::make_unique<std::string>(
            saved ? std::string()
                  : "The hotkeys could not be saved to " + path + ": " + std::strerror(error) +
                        ".\nThe recorder keeps the hotkeys it has.");
        plat::msg::PostMessage(to, kSaved, saved ? 1 : 0, 0, plat::msg::Payload::Of(std::move(problem)));
    });
}

// Lists the folder on the worker. The names found so far are posted along with any problem, and
// the kTemplatesListed handler shows both.
void CLumbrotDlg::EnumerateHotkeyTemplates(const std::string& select) {
    const std::string folder = setup_.templateFolder;
    RunStep("HotkeyTemplates", [folder, select](plat::msg::TargetId to) {
        auto listing = std::make_unique<Listing>();
        listing->select = select;
        if (!hotkeytemplates::Enumerate(folder, &listing->names)) {
            listing->problem = "The template folder " + folder + " could not be made or read.";
        }
        plat::msg::PostMessage(to, kTemplatesListed, 0, 0, plat::msg::Payload::Of(std::move(listing)));
    });
}

// A row outside the list has no item and leaves the selection alone.
void CLumbrotDlg::Select(long row) {
    QTreeWidgetItem* item = list_->topLevelItem(static_cast<int>(row));
    if (!item) return;
    list_->clearSelection();
    item->setSelected(true);
    list_->scrollToItem(item);
}

// Tells the user why a change was refused. For a duplicate it also selects the row the result
// names; a finished change needs no message.
void CLumbrotDlg::ShowOutcome(int outcome, long row) {
    switch (static_cast<hotkeyediting::Outcome>(outcome)) {
        case hotkeyediting::Outcome::kDuplicate:
            plat::gui::MessageBox(this, hotkeyediting::kDuplicateText);
            Select(row);
            break;
        case hotkeyediting::Outcome::kReserved:
            plat::gui::MessageBox(this, hotkeyediting::ReservedMessage());
            break;
        case hotkeyediting::Outcome::kBadText:
            plat::gui::MessageBox(this, hotkeyediting::kSeparatorText);
            break;
        default:
            break;
    }
}

void CLumbrotDlg::OnBnClickedAdd() {
    if (busy_) return;
    auto* entry = new cNewHotkeyDlg(ctqHotkey(), this);
    entry->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, so the result is handled here. busy_ is tested again because a
    // change in the template folder can start a listing while the entry dialog is open. entry is
    // still alive at this point: finished is emitted before the deletion on close.
    connect(entry, &QDialog::finished, this, [this, entry](int result) {
        if (result != QDialog::Accepted || busy_) return;
        const hotkeyediting::Result r = hotkeyediting::Add(*hotkeys_, entry->Hotkey());
        if (r.outcome == hotkeyediting::Outcome::kDone) Refill();
        ShowOutcome(static_cast<int>(r.outcome), r.row);
        if (r.save) SaveHotkeyFile();
    });
    entry->open();
}

void CLumbrotDlg::OnBnClickedEdit() {
    if (busy_) return;
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    if (selected.isEmpty()) return;
    const long row = list_->indexOfTopLevelItem(selected.front());
    const ctqHotkey* current = hotkeys_->GetHotkey(static_cast<int>(row));
    if (!current) return;
    auto* entry = new cNewHotkeyDlg(*current, this);
    entry->setAttribute(Qt::WA_DeleteOnClose);
    // The row is kept by value. It still fits when the dialog finishes, as the modal entry dialog
    // keeps the user from adding or deleting rows meanwhile.
    connect(entry, &QDialog::finished, this, [this, entry, row](int result) {
        if (result != QDialog::Accepted || busy_) return;
        const hotkeyediting::Result r = hotkeyediting::Edit(*hotkeys_, row, entry->Hotkey());
        if (r.outcome == hotkeyediting::Outcome::kDone) Refill();
        ShowOutcome(static_cast<int>(r.outcome), r.row);
        if (r.save) SaveHotkeyFile();
    });
    entry->open();
}

void CLumbrotDlg::OnBnClickedDelete() {
    if (busy_) return;
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    if (selected.isEmpty()) return;
    const long row = list_->indexOfTopLevelItem(selected.front());
    const ctqHotkey* hotkey = hotkeys_->GetHotkey(static_cast<int>(row));
    if (!hotkey) return;
    // The file is rewritten at once and the recorder follows it: the user
    // says so first, and Enter keeps the hotkey.
    if (plat::gui::MessageBox(this, hotkeyediting::DeleteQuestion(*hotkey), "Delete Hotkey",
                              plat::gui::Buttons::YesNo, plat::gui::Icon::Question,
                              plat::gui::kIdNo) != plat::gui::kIdYes || busy_)
        return;
    // Reached only after a Yes and with no step running; busy_ is read after the box has closed,
    // because a step can start while it is open.
    const hotkeyediting::Result r = hotkeyediting::Delete(*hotkeys_, row);
    Refill();
    if (r.save) SaveHotkeyFile();
}

// An empty result tells the caller to stop. A name that fails the check brings a message, an empty
// box does not. The check comes before the name is made part of a path.
std::string CLumbrotDlg::TemplateName() {
    const std::string name = templateCombo_->currentText().toStdString();
    if (!hotkeytemplates::IsValidName(name)) {
        if (!name.empty()) plat::gui::MessageBox(this, kBadNameText, "", plat::gui::Buttons::Ok, plat::gui::Icon::Warning);
        return {};
    }
    return name;
}

void CLumbrotDlg::OnBnClickedLoadTemplate() {
    if (busy_) return;
    const std::string name = TemplateName();
    if (name.empty()) return;
    const std::string path = hotkeytemplates::PathOf(setup_.templateFolder, name);
    // Only reads the template; merging and saving follow in the kTemplateRead handler. Here create
    // is false, unlike for the editor's own file.
    RunStep("HotkeyTemplate", [path](plat::msg::TargetId to) {
        bool ok = false;
        auto hotkeys = ReadHotkeys(path, false, &ok);
        plat::msg::PostMessage(to, kTemplateRead, ok ? 1 : 0, 0, plat::msg::Payload::Of(std::move(hotkeys)));
    });
}

void CLumbrotDlg::OnBnClickedNewTemplate() {
    if (busy_) return;
    const std::string name = TemplateName();
    if (name.empty()) return;
    // Untracked: EndOpenEditors passes over this editor, so it is not ended with this window.
    StartEditor(hotkeytemplates::PathOf(setup_.templateFolder, name), false);
}

void CLumbrotDlg::OnBnClickedOpenTemplate() {
    if (busy_) return;
    // Ends the editor opened before, so at most one tracked editor is kept at a time.
    EndOpenEditors();
    const std::string name = TemplateName();
    if (name.empty()) return;
    StartEditor(hotkeytemplates::PathOf(setup_.templateFolder, name), true);
}

void CLumbrotDlg::OnBnClickedDeleteTemplate() {
    if (busy_) return;
    const std::string name = TemplateName();
    if (name.empty()) return;
    const std::string folder = setup_.templateFolder;
    RunStep("HotkeyTemplates", [folder, name](plat::msg::TargetId to) {
        auto listing = std::make_unique<Listing>();
        hotkeytemplates::Remove(folder, name, &listing->problem);
        // Enumerate stands first in the condition so that the names are listed even when the
        // removal failed. The removal's problem is kept over that of the listing.
        if (!hotkeytemplates::Enumerate(folder, &listing->names) && listing->problem.empty()) {
            listing->problem = "The template folder " + folder + " could not be read.";
        }
        plat::msg::PostMessage(to, kTemplatesListed, 0, 0, plat::msg::Payload::Of(std::move(listing)));
    });
}

// Starts this program again on a template file. tracked decides whether EndOpenEditors will end
// it; either way it stays in editors_ until its end is noticed.
bool CLumbrotDlg::StartEditor(const std::string& templateFile, bool tracked) {
    auto editor = std::make_unique<Editor>();
    editor->child = std::make_unique<plat::proc::ChildProcess>();
    editor->tracked = tracked;
    const QRect frame = frameGeometry();
    // The position is that of the frame but the size is that of the inside, matching move() and
    // resize() in PlaceNextToStarter.
    const EditorCommandLine::Rect near{frame.x(), frame.y(), width(), height()};
    if (!editor->child->Start(setup_.programPath, EditorCommandLine::ForTemplate(templateFile, near))) {
        plat::gui::MessageBox(this, "The template editor " + setup_.programPath + " could not be started: " +
                                        std::strerror(errno), "", plat::gui::Buttons::Ok, plat::gui::Icon::Error);
        return false;
    }
    // The watcher is made only for a process that did start. Its callback posts a message instead
    // of erasing the entry, which would destroy the watcher while it is still calling.
    editor->watch = std::make_unique<plat::gui::ChildExitWatcher>(editor->child.get(), [this] {
        plat::msg::PostMessage(target_.Id(), kEditorEnded, 0, 0);
    });
    editors_.push_back(std::move(editor));
    return true;
}

std::vector<pid_t> CLumbrotDlg::OpenEditors() {
    std::vector<pid_t> pids;
    for (const auto& e : editors_) {
        // An ended editor stays in editors_ until kEditorEnded is handled, so IsRunning is asked
        // as well.
        if (e->tracked && e->child->IsRunning()) pids.push_back(e->child->Pid());
    }
    return pids;
}

void CLumbrotDlg::EndOpenEditors() {
    // Only the editors this one opened with "Open"; those made with "New"
    // live on their own.
    for (auto& e : editors_) {
        if (!e->tracked) continue;
        // Stopped before the process is ended, so that an end caused here is not reported as
        // kEditorEnded; the entry is erased below anyway.
        if (e->watch) e->watch->Stop();
        e->child->Terminate(2000);
    }
    std::erase_if(editors_, [](const std::unique_ptr<Editor>& e) { return e->tracked; });
}

// close() comes to done() by way of reject(), so a broadcast during a save waits for it like a
// close by the user.
void CLumbrotDlg::OnRecorderClosing() { close(); }

// OK, Cancel and closing the window all pass through here. The first load is not waited for, since
// there is nothing to save yet.
void CLumbrotDlg::done(int result) {
    // A save under way finishes first: it announces the change when done.
    if (busy_ && loaded_) {
        // Only the wish to close is kept, not the result: the handler that finishes the step calls
        // done() with Accepted, even after a Cancel.
        closing_ = true;
        return;
    }
    closing_ = true;
    EndOpenEditors();
    QDialog::done(result);
}

void CLumbrotDlg::ShowAbout() {
    auto* about = new QDialog(this);
    about->setAttribute(Qt::WA_DeleteOnClose);
    about->setObjectName("100");
    about->setWindowTitle("About Lumbrot");
    auto* layout = new QVBoxLayout(about);
    layout->addWidget(new QLabel("Lumbrot, the hotkey editor of the Tamberlo recording suite.\n\n"
                                 "Each hotkey of a job fills the recorder's annotation fields."));
    auto* ok = new QPushButton("OK");
    connect(ok, &QPushButton::clicked, about, &QDialog::accept);
    layout->addWidget(ok, 0, Qt::AlignRight);
    about->open();
}
