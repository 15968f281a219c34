/*
 * Lets the user pick a job or a file and ends with one path and a template flag. The constructor
 * builds the widgets and starts a worker that reads the folder names; its second function fills
 * the list when they arrive. OnOk and OnOpenFile each set the flag and hand the path to Take,
 * which stores it and closes the dialog. CommandLine then turns path and flag into the argument
 * the editor's parser reads.
 */
#include "utilities/lumbrot/JobChoiceDialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "CommonLibrary/SafeNames.h"
#include "CommonLibrary/SessionFolders.h"
#include "CommonLibrary/ctqHotkeyCollection.h"
#include "platform/fs/path.h"
#include "platform/gui/file_pickers.h"
#include "platform/gui/focus_when_shown.h"
#include "platform/gui/message_box.h"
#include "utilities/hestler/HestlerSettings.h"

// Static and without access to the dialog's members, so the worker can run it beside the GUI. Each
// folder is cut down to its last path part, and names that fail IsSafeNameComponent are dropped.
std::vector<std::string> JobChoiceDialog::ListJobs(const std::string& root) {
    std::vector<std::string> folders, jobs;
    EnumerateSubfolders(folders, root);
    for (const std::string& folder : folders) {
        const std::string name = plat::path::FileName(folder);
        if (!name.empty() && IsSafeNameComponent(name)) jobs.push_back(name);
    }
    return jobs;
}

std::string JobChoiceDialog::DefaultRoot() {
    const std::string root = hestlersettings::Load(hestlersettings::DefaultPath()).root;
    return root.empty() ? hestlersettings::DefaultRootFolder() : root;
}

bool JobChoiceDialog::CommandLine(EditorCommandLine* line) const {
    // The path stays empty until Take has run, so an empty one means nothing was accepted.
    if (hotkeyFile_.empty()) return false;
    std::string unused;
    // The template flag travels as a prefix of the argument, as in "template,/srv/x/a.dat", so the
    // choice goes through the same parser as arguments typed by a user.
    return EditorCommandLine::Parse({isTemplate_ ? EditorCommandLine::kTemplatePrefix + hotkeyFile_ : hotkeyFile_},
                                    line, &unused);
}

JobChoiceDialog::JobChoiceDialog(std::string root, std::string templateFolder, QWidget* parent)
    : QDialog(parent), root_(std::move(root)), templateFolder_(std::move(templateFolder)) {
    setObjectName("JobChoice");
    setWindowTitle(kTitle);
    status_ = new QLabel(QString::fromStdString("Listing the jobs in " + root_ + " ..."));
    status_->setObjectName("status");
    status_->setWordWrap(true);
    list_ = new QTreeWidget;
    list_->setObjectName("jobs");
    list_->setColumnCount(1);
    list_->setHeaderLabels({"Job"});
    list_->setRootIsDecorated(false);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setMinimumSize(380, 220);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
    auto* open = buttons->addButton("Open File...", QDialogButtonBox::ActionRole);
    open->setObjectName("openFile");
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOk(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A button with ActionRole raises neither accepted nor rejected, so it needs its own
    // connection.
    connect(open, &QPushButton::clicked, this, [this] { OnOpenFile(); });
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { OnOk(); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Choose the job whose annotation hotkeys you want to edit:"));
    layout->addWidget(list_, 1);
    layout->addWidget(status_);
    layout->addWidget(buttons);
    plat::gui::FocusWhenShown(this, list_);

    // The root is captured by value, so the listing touches no member of the dialog. The second
    // function changes widgets and therefore belongs on the GUI thread.
    worker_.Run<std::vector<std::string>>(
        this, [folder = root_](const plat::Event&) { return ListJobs(folder); },
        [this](std::vector<std::string> jobs) {
            // Set for an empty result too, so Listed() tells "no jobs found" from "still listing".
            listed_ = true;
            for (const std::string& job : jobs) new QTreeWidgetItem(list_, QStringList{QString::fromStdString(job)});
            if (list_->topLevelItemCount() > 0) {
                // Making the row current also selects it, so OK works without a click in the list.
                list_->setCurrentItem(list_->topLevelItem(0));
                status_->setText(QString::fromStdString("Jobs in " + root_));
            } else {
                status_->setText(QString::fromStdString("No job was found in " + root_ +
                                                        ". Open a hotkey file instead, or record a job first."));
            }
        });
}

// Stopped while the members and widgets that the worker's second function uses still exist.
JobChoiceDialog::~JobChoiceDialog() { worker_.Stop(); }

void JobChoiceDialog::OnOk() {
    const QList<QTreeWidgetItem*> rows = list_->selectedItems();
    // Also the case while the jobs are still being listed; the dialog stays open.
    if (rows.isEmpty()) {
        plat::gui::MessageBox(this, kChooseText, "", plat::gui::Buttons::Ok, plat::gui::Icon::Information);
        return;
    }
    // Set before Take, because accept() announces the result and a receiver may ask IsTemplate()
    // at once.
    isTemplate_ = false;
    Take(ctqHotkeyCollection::FilePath(root_, rows.front()->text(0).toStdString()));
}

void JobChoiceDialog::OnOpenFile() {
    std::string file;
    int filter = 1;
    if (!plat::gui::PickOpenFile(this, "Open a Hotkey File", {{"Hotkey files", "*.dat"}, {"All files", "*"}}, 1,
                                 &file, &filter) ||
        file.empty()) {
        return;
    }
    // The template folder as Parent gives folders (without a final "/").
    const std::string templates = plat::path::Parent(plat::path::Join(templateFolder_, "x"));
    // A comparison of path texts: the file must lie directly in the template folder, so one in a
    // subfolder is an ordinary hotkey file. Without a template folder nothing counts as a
    // template.
    isTemplate_ = !templateFolder_.empty() && plat::path::Parent(file) == templates;
    Take(file);
}

void JobChoiceDialog::Take(const std::string& file) {
    hotkeyFile_ = file;
    accept();
}
