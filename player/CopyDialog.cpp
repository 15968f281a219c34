/*
 * Collects the time segments, the folder and the options of a copy, and asks for the copy's name
 * in a second small dialog. Times are shown as local wall time but kept as UTC epoch seconds, with
 * the offset in setup_ converting both ways. Adding runs from the pickers through ReadTimes into
 * segments_, and the list widget is then rebuilt from it, so a row number is also an index into
 * the segments. Copy() needs a segment, a name and a usable destination, in that order, before it
 * stores destination_ and ends the dialog with kStartCopy.
 */
#include "player/CopyDialog.h"

#include <QCheckBox>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <tuple>

#include "CommonLibrary/SafeNames.h"
#include "platform/fs/path.h"
#include "platform/gui/message_box.h"
#include "platform/gui/remembered_folders.h"
#include "player/TimeOfDayField.h"

namespace {

// The id becomes the object name, so a control can be looked up by its number. Auto-default is
// turned off because QDialog would otherwise let Enter press one of these buttons.
QPushButton* Button(QWidget* owner, const char* text, int id) {
    auto* button = new QPushButton(text, owner);
    button->setObjectName(QString::number(id));
    button->setAutoDefault(false);
    return button;
}

QCheckBox* Box(QWidget* owner, const char* text, int id) {
    auto* box = new QCheckBox(text, owner);
    box->setObjectName(QString::number(id));
    return box;
}

// The picker works on date and time, not on the time of day alone, so that a segment can run
// across midnight.
TimeOfDayField* Picker(QWidget* owner, int id) {
    auto* picker = new TimeOfDayField(owner, TimeOfDayField::Shows::DateAndTime);
    picker->setObjectName(QString::number(id));
    return picker;
}

}  // namespace

// setup is moved into setup_ before the body runs, so the body must read setup_ and not the
// parameter. The widgets get this dialog, or a group box in it, as parent, and Qt deletes them
// with it.
CopyDialog::CopyDialog(QWidget* owner, Setup setup) : QDialog(owner), setup_(std::move(setup)) {
    setObjectName("137");
    setWindowTitle("Copy");
    setModal(true);

    auto* copy = Button(this, "Copy", 1025);
    // No default button: Enter in a time field adds the segment, and
    // nowhere does it press Cancel (which would drop the segments listed).
    auto* cancel = Button(this, "Cancel", 2);
    saveIn_ = new QLineEdit(QString::fromStdString(setup_.saveIn), this);
    saveIn_->setObjectName("1027");
    auto* browse = Button(this, "Browse", 1028);
    start_ = Picker(this, 1019);
    end_ = Picker(this, 1020);
    auto* add = Button(this, "Add Segment        ->", 1045);
    auto* remove = Button(this, "Remove Segment <-", 1047);
    list_ = new QListWidget(this);
    list_->setObjectName("1004");
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    autoLoad_ = Box(this, "Auto-load copied session after copy is complete", 1032);
    excludeUser_ = Box(this, "Exclude user annotations", 1042);
    audioOnly_ = Box(this, "Copy audio only", 1033);
    mixDown_ = Box(this, "Mix all channels to one file", 1034);
    // Starts disabled because "Copy audio only" starts unchecked; OnAudioOnly enables it when the
    // setup allows a mix-down.
    mixDown_->setEnabled(false);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel("Save in:", this));
    top->addWidget(saveIn_, 1);
    top->addWidget(browse);

    auto* times = new QGroupBox("Segment Times", this);
    auto* timesGrid = new QGridLayout(times);
    timesGrid->addWidget(new QLabel("Start Time:", times), 0, 0);
    timesGrid->addWidget(start_, 0, 1);
    timesGrid->addWidget(new QLabel("End Time:", times), 1, 0);
    timesGrid->addWidget(end_, 1, 1);
    timesGrid->addWidget(add, 2, 1);
    timesGrid->addWidget(remove, 3, 1);

    auto* options = new QGroupBox("Options", this);
    auto* optionsColumn = new QVBoxLayout(options);
    for (QCheckBox* box : {autoLoad_, excludeUser_, audioOnly_, mixDown_}) optionsColumn->addWidget(box);

    auto* left = new QVBoxLayout;
    left->addWidget(times);
    left->addStretch(1);
    left->addWidget(options);
    auto* right = new QVBoxLayout;
    auto* listTitle = new QLabel("Segments To Copy", this);
    listTitle->setAlignment(Qt::AlignHCenter);
    right->addWidget(listTitle);
    right->addWidget(list_, 1);
    auto* middle = new QHBoxLayout;
    middle->addLayout(left);
    middle->addLayout(right, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(copy);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(middle, 1);
    layout->addLayout(buttons);
    resize(760, 400);

    connect(copy, &QPushButton::clicked, this, [this] { Copy(); });
    // done(2) sets the result directly; reject() would give 0. A caller that wants to start a copy
    // has to compare with kStartCopy, since other results mean there is none.
    connect(cancel, &QPushButton::clicked, this, [this] { done(2); });
    connect(browse, &QPushButton::clicked, this, [this] { Browse(); });
    connect(add, &QPushButton::clicked, this, [this] { AddSegment(); });
    connect(remove, &QPushButton::clicked, this, [this] { RemoveSegment(); });
    // toggled also fires when code changes a box, so OnAudioOnly unchecking the mix-down box runs
    // OnMixDown as well.
    connect(audioOnly_, &QCheckBox::toggled, this, [this](bool on) { OnAudioOnly(on); });
    connect(mixDown_, &QCheckBox::toggled, this, [this](bool on) { OnMixDown(on); });

    // The slider's selection, the earlier time first.
    SetTimes(std::min(setup_.selectionStart, setup_.selectionEnd), std::max(setup_.selectionStart, setup_.selectionEnd));
}

CopyOptions CopyDialog::Options() const {
    CopyOptions options;
    options.autoLoad = autoLoad_->isChecked();
    options.audioOnly = audioOnly_->isChecked();
    // A disabled box can still be checked in Qt, so the mix-down counts only while its box is
    // enabled.
    options.mixDown = mixDown_->isEnabled() && mixDown_->isChecked();
    options.excludeUserAnnotations = excludeUser_->isChecked();
    return options;
}

double CopyDialog::StartTime() const {
    // Undoes the shift made in SetTimes. With an offset of 3600, a field set to 10:00:00 stands
    // for 09:00:00 UTC.
    return static_cast<double>(start_->Held().toSecsSinceEpoch() - setup_.utcOffsetSeconds);
}

double CopyDialog::EndTime() const {
    return static_cast<double>(end_->Held().toSecsSinceEpoch() - setup_.utcOffsetSeconds);
}

// Stops at the first text that cannot be read, shows why and puts the focus in that field. *start
// may already be written when the end time fails, so use the two results only after true.
bool CopyDialog::ReadTimes(double* start, double* end) {
    for (auto [field, name, out] : {std::tuple{start_, "Start Time", start}, std::tuple{end_, "End Time", end}}) {
        QDateTime local;
        std::string why;
        if (!field->Read(&local, &why)) {
            plat::gui::MessageBox(this, std::string("The ") + name + " " + why + ".", kInvalidSegmentCaption,
                                  plat::gui::Buttons::Ok, plat::gui::Icon::Error);
            field->setFocus();
            return false;
        }
        // The parsed time goes back into the field, so the field is set to the same value that is
        // returned to the caller.
        field->SetDateTime(local);
        *out = static_cast<double>(local.toSecsSinceEpoch() - setup_.utcOffsetSeconds);
    }
    return true;
}

void CopyDialog::SetTimes(double start, double end) {
    const auto local = [this](double utc) {
        // The offset is added by hand and the result labelled Qt::UTC, which keeps the computer's
        // own time zone from being applied on top. floor drops fractions towards the earlier
        // second: 1000.9 with an offset of 3600 becomes 4600, shown as 01:16:40.
        return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(utc)) + setup_.utcOffsetSeconds, Qt::UTC);
    };
    start_->SetDateTime(local(start));
    end_->SetDateTime(local(end));
}

// ReadTimes reports unreadable texts itself, so only the refusals of the segment list need a
// message here. In both cases the list stays as it was.
void CopyDialog::AddSegment() {
    double start = 0.0, end = 0.0;
    if (!ReadTimes(&start, &end)) return;
    const SegmentRefusal refusal = segments_.Add(start, end);
    if (refusal != SegmentRefusal::kAdded) {
        plat::gui::MessageBox(this, SegmentRefusalText(refusal), kInvalidSegmentCaption, plat::gui::Buttons::Ok,
                              plat::gui::Icon::Error);
        return;
    }
    ShowSegments();
}

void CopyDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter adds a segment only from one of the two pickers. Elsewhere it is still accepted
        // and dropped, so that QDialog does not handle it; other keys, such as Escape, go on to
        // QDialog.
        if (focusWidget() == start_ || focusWidget() == end_) AddSegment();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CopyDialog::RemoveSegment() {
    const int row = list_->currentRow();
    // A row can be current without being selected, so both are tested; otherwise a segment that is
    // not highlighted could be removed.
    if (row < 0 || !list_->currentItem() || !list_->currentItem()->isSelected()) return;
    segments_.Remove(static_cast<size_t>(row));
    ShowSegments();
}

void CopyDialog::ShowSegments() {
    // Rebuilding from segments_ puts a new entry at its place in time order. It also drops the
    // selection, so a second removal needs a new click.
    list_->clear();
    for (const CopySegment& segment : segments_.Segments()) {
        list_->addItem(QString::fromStdString(CopySegmentList::EntryText(segment, setup_.utcOffsetSeconds)));
    }
}

void CopyDialog::Browse() {
    std::string chosen;
    if (!plat::gui::PickFolderFor(this, "Please, select a folder", kFolders, &chosen)) return;
    // A cancelled picker returns above and leaves the typed folder alone.
    saveIn_->setText(QString::fromStdString(plat::path::WithTrailingSeparator(chosen)));
}

// Mixing down is offered only for audio-only copies. Unchecking clears and disables the mix-down
// box and makes auto-load available again, but does not check auto-load anew if the mix-down had
// cleared it.
void CopyDialog::OnAudioOnly(bool checked) {
    if (checked) {
        if (setup_.mixDownAvailable) mixDown_->setEnabled(true);
        return;
    }
    mixDown_->setChecked(false);
    mixDown_->setEnabled(false);
    autoLoad_->setEnabled(true);
}

void CopyDialog::OnMixDown(bool checked) {
    // A mixed copy holds no session to open.
    if (checked) autoLoad_->setChecked(false);
    autoLoad_->setEnabled(!checked);
}

// Each early return leaves the dialog open with its segments, so the user can correct the input
// and press Copy again.
void CopyDialog::Copy() {
    using plat::gui::Buttons;
    using plat::gui::Icon;
    if (segments_.Empty()) {
        plat::gui::MessageBox(this, "A time segment must be added before media content can be copied",
                              "Add Time Segments", Buttons::Ok, Icon::Error);
        return;
    }
    // A cancelled or empty name ends this dialog with something other than Accepted, and the user
    // is back at the copy dialog.
    CopyNameDialog names(setup_.nameOwner ? setup_.nameOwner : this);
    if (names.exec() != QDialog::Accepted) return;
    const std::string destination = plat::path::Join(saveIn_->text().toStdString(), names.Name());
    std::string message;
    switch (CheckCopyDestination(destination, setup_.sessionRoot, &message)) {
    case DestinationCheck::kUsable:
        break;
    // The one result the user may overrule: Yes goes on into the filled folder. The results under
    // default cannot be overruled.
    case DestinationCheck::kNotEmpty:
        if (plat::gui::MessageBox(this, message, "Copy", Buttons::YesNo, Icon::Question) != plat::gui::kIdYes) return;
        break;
    default:
        plat::gui::MessageBox(this, message, "Copy", Buttons::Ok, Icon::Error);
        return;
    }
    // destination_ is set only after the checks have passed, and before done() ends the dialog,
    // because the caller reads it through Destination(). The edit now shows the whole path, name
    // included.
    destination_ = destination;
    saveIn_->setText(QString::fromStdString(destination));
    done(kStartCopy);
}

CopyNameDialog::CopyNameDialog(QWidget* owner) : QDialog(owner) {
    setObjectName("138");
    setWindowTitle("Enter copy name");
    setModal(true);
    name_ = new QLineEdit(this);
    name_->setObjectName("1005");
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("1");
    // Enter in the edit presses OK and so runs accept() below.
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("2");
    cancel->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, [this] { accept(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Please enter the name for the copied session data:", this));
    layout->addWidget(name_);
    layout->addLayout(buttons);
    resize(450, 150);
}

std::string CopyNameDialog::Name() const { return name_->text().toStdString(); }

// Overrides the QDialog slot so that the name is checked before the dialog can close. An empty
// name takes the reject path, which Copy() handles like Cancel.
void CopyNameDialog::accept() {
    const std::string name = Name();
    if (name.empty()) {
        reject();
        return;
    }
    // The name is joined to the chosen folder as a single component; a separator or ".." in it
    // would lead the copy to another place.
    if (!IsSafeNameComponent(name)) {
        plat::gui::MessageBox(this,
                              "\"" + name +
                                  "\" cannot be the name of a folder: it may not hold \"/\", \"\\\", \"..\" or \"~\", "
                                  "start with a dot or hold control characters. Please enter another name.",
                              "Enter copy name", plat::gui::Buttons::Ok, plat::gui::Icon::Error);
        return;
    }
    QDialog::accept();
}
