/*
 * Builds the modal dialog that picks the range to seal or unseal and leads the user through key
 * validation, archive check and confirmation. One class serves both kinds, branching on kind_, and
 * keeps the key, key file and location in the caller's SealerState. The two slow steps answer
 * later on the GUI thread: a key validation as a message to OnValidated, a disk check through the
 * callback given to CheckArchiveThen. pendingValidation_ and checking_ record that such an answer
 * is due. A good key enables action_, an accepted location enables confirm_, and the range is
 * stored as the dialog closes.
 */
#include "player/SealingDialogs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <tuple>

#include "CommonLibrary/SecretWipe.h"
#include "platform/gui/file_pickers.h"
#include "platform/gui/message_box.h"
#include "player/SealerState.h"
#include "player/SealingRanges.h"
#include "player/TimeOfDayField.h"

namespace {

constexpr const char* kValidating = "Validating passphrase ...";
constexpr const char* kPassphraseOk = "Passphrase Ok!";
constexpr const char* kBadPassphrase = "Bad passphrase!";
constexpr const char* kBadKeyFile = "Bad key file!";
constexpr const char* kValidationCancelled = "Validation cancelled.";

QString Text(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QLineEdit* Field(QWidget* parent, const char* id, const std::string& text) {
    auto* edit = new QLineEdit(Text(text), parent);
    edit->setObjectName(id);
    // Whatever is typed is kept whole; nothing is cut to a buffer's size.
    edit->setMaxLength(1 << 20);
    return edit;
}

// Auto-default is switched off because push buttons in a QDialog have it on, and Enter would then
// click one of them instead of running NextStep.
QPushButton* Button(QWidget* parent, const char* id, const char* text, bool enabled = true) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(id);
    button->setEnabled(enabled);
    button->setAutoDefault(false);
    return button;
}

// Adds the offset and labels the sum UTC, so the field reads as the session's local clock whatever
// the computer's time zone. With epoch 36000 and an offset of 3600 it holds 39600, which is 11:00;
// ReadTimes takes the 3600 off again. A fraction of a second in epoch is dropped.
TimeOfDayField* TimePicker(QWidget* parent, const char* id, double epoch, int32_t offsetSeconds) {
    auto* picker = new TimeOfDayField(parent, TimeOfDayField::Shows::TimeOnly);
    picker->setObjectName(id);
    // The field shows the time only; the date it holds is the range's.
    picker->SetDateTime(
        QDateTime::fromSecsSinceEpoch(static_cast<qint64>(epoch) + offsetSeconds, Qt::UTC));
    return picker;
}

}  // namespace

SealingKeyDialog::SealingKeyDialog(QWidget* owner, Kind kind, SealingDialogSetup setup)
    : QDialog(owner), kind_(kind), setup_(std::move(setup)) {
    setObjectName(kind_ == Kind::Seal ? "133" : "134");
    setWindowTitle(kind_ == Kind::Seal ? "Record Sealing" : "Record Unsealing");
    setModal(true);
    Build();
    target_.On(kKeyValidated, [this](plat::msg::WParam serial, plat::msg::LParam, plat::msg::Payload& payload) {
        OnValidated(serial, payload);
        return intptr_t{1};
    });
}

// A check's callback captures this, so the worker is stopped before any member is destroyed.
SealingKeyDialog::~SealingKeyDialog() { checks_.Stop(); }

void SealingKeyDialog::Build() {
    const bool seal = kind_ == Kind::Seal;
    // setup_.state must not be null: it is dereferenced here and in the handlers. The validator
    // inside it may be null.
    SealerState& state = *setup_.state;
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    layout->addLayout(grid);

    keyFile_ = Field(this, "1013", state.keyFile);
    keyFile_->setCursorPosition(0);
    auto* browseKey = Button(this, "1007", "Browse");
    grid->addWidget(new QLabel(seal ? "Security key:" : "User sealing key file:", this), 0, 0, Qt::AlignRight);
    grid->addWidget(keyFile_, 0, 1);
    grid->addWidget(browseKey, 0, 2);

    passphrase_ = Field(this, "1012", "");
    passphrase_->setEchoMode(QLineEdit::Password);
    validate_ = Button(this, "1008", "Validate");
    grid->addWidget(new QLabel(seal ? "Password:" : "User passphrase:", this), 1, 0, Qt::AlignRight);
    grid->addWidget(passphrase_, 1, 1);
    grid->addWidget(validate_, 1, 2);

    status_ = new QLabel(this);
    status_->setObjectName("1016");
    status_->setAlignment(Qt::AlignCenter);
    status_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // The status and the reason keep their height whatever they say, so no
    // field below them moves when Validate fills or empties them (a click
    // aimed at a field must land on it).
    status_->setFixedHeight(status_->fontMetrics().height() + 2 * status_->frameWidth() + 4);
    grid->addWidget(status_, 2, 1);
    // Why a key was refused, in the key classes' words: up to three lines,
    // the whole text in its tool tip.
    reason_ = new QLabel(this);
    reason_->setObjectName("KeyReason");
    reason_->setWordWrap(true);
    reason_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    reason_->setFixedHeight(3 * reason_->fontMetrics().lineSpacing());
    // Ignored lets a long reason wrap within the column instead of widening the dialog.
    reason_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    grid->addWidget(reason_, 3, 1);

    archive_ = Field(this, seal ? "1014" : "1015", state.archiveLocation);
    auto* browseArchive = Button(this, "1009", "Browse");
    grid->addWidget(new QLabel("Archiver Location:", this), 4, 0, Qt::AlignRight);
    grid->addWidget(archive_, 4, 1);
    grid->addWidget(browseArchive, 4, 2);

    list_ = new QListWidget(this);
    list_->setObjectName("1004");
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    if (seal) {
        // Sorting is by text and moves rows away from the order of sealedBlocks. That does no harm
        // here, where no row can be selected, but the unsealing list must stay unsorted because
        // ConfirmPressed uses the row as an index into sealedBlocks.
        list_->setSortingEnabled(true);
        list_->setSelectionMode(QAbstractItemView::NoSelection);
        auto* ranges = new QHBoxLayout;
        auto* listColumn = new QVBoxLayout;
        listColumn->addWidget(new QLabel("Ranges already sealed", this));
        listColumn->addWidget(list_);
        ranges->addLayout(listColumn, 1);
        double start = setup_.rangeStart, end = setup_.rangeEnd;
        // The marks can come in either order: 500 and 200 become a start of 200 and an end of 500.
        if (end < start) std::swap(start, end);
        start_ = TimePicker(this, "1019", start, setup_.offsetSeconds);
        end_ = TimePicker(this, "1020", end, setup_.offsetSeconds);
        auto* times = new QGridLayout;
        times->addWidget(new QLabel("New Start Time", this), 0, 0, Qt::AlignRight);
        times->addWidget(start_, 0, 1);
        times->addWidget(new QLabel("New End Time", this), 1, 0, Qt::AlignRight);
        times->addWidget(end_, 1, 1);
        auto* timeColumn = new QVBoxLayout;
        timeColumn->addStretch();
        timeColumn->addLayout(times);
        timeColumn->addStretch();
        ranges->addLayout(timeColumn);
        layout->addLayout(ranges, 1);
    } else {
        list_->setSelectionMode(QAbstractItemView::SingleSelection);
        auto* label = new QLabel("Select range to unseal:", this);
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
        layout->addWidget(list_, 1);
    }
    FillSealedRanges();

    // Both start disabled, even if the state still holds a key from earlier: ShowValidation
    // enables this one, and a passed archive check enables confirm_.
    action_ = Button(this, seal ? "1010" : "1011", seal ? "Seal" : "Unseal", false);
    confirm_ = Button(this, seal ? "3" : "1014", "Confirm", false);
    // No button is the default: Enter runs the next step (NextStep), never
    // Cancel, which would close the dialog and lose what was typed.
    auto* cancel = Button(this, "2", "Cancel");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(action_);
    buttons->addWidget(confirm_);
    buttons->addStretch();
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    connect(browseKey, &QPushButton::clicked, this, [this] { BrowseForFile(); });
    connect(browseArchive, &QPushButton::clicked, this, [this] { BrowseForFolder(); });
    connect(validate_, &QPushButton::clicked, this, [this] {
        if (Validating()) {
            CancelValidation();
        } else {
            Validate();
        }
    });
    connect(action_, &QPushButton::clicked, this, [this] { ActionPressed(); });
    connect(confirm_, &QPushButton::clicked, this, [this] { ConfirmPressed(); });
    connect(cancel, &QPushButton::clicked, this, [this] { done(2); });
    resize(seal ? 566 : 566, seal ? 341 : 406);
}

void SealingKeyDialog::FillSealedRanges() {
    const bool seal = kind_ == Kind::Seal;
    for (const TimeBlock& block : setup_.sealedBlocks) {
        list_->addItem(Text(FormatSealedRange(block.start, block.end, setup_.offsetSeconds, !seal)));
    }
}

void SealingKeyDialog::BrowseForFile() {
    std::string chosen;
    int filter = 1;
    // A cancelled picker empties the field.
    if (!plat::gui::PickOpenFile(this, "Open", {{"All", "*.*"}, {"Text", "*.TXT"}}, 1, &chosen, &filter)) chosen.clear();
    keyFile_->setText(Text(chosen));
}

void SealingKeyDialog::BrowseForFolder() {
    std::string chosen;
    // A cancelled picker leaves the field as it was.
    if (plat::gui::PickFolder(this, "Please, select a folder", archive_->text().toStdString(), &chosen)) {
        archive_->setText(Text(chosen));
    }
}

// Starts the validation and returns at once; the outcome arrives in OnValidated. Each early exit
// goes through ShowValidation, which unlocks the passphrase field and leaves the action button
// disabled.
void SealingKeyDialog::Validate() {
    SealerState& state = *setup_.state;
    // The old key goes first, so a refused, failed or cancelled attempt can't leave an earlier key
    // in use.
    state.userKey.reset();
    action_->setEnabled(false);
    const std::string keyFile = keyFile_->text().toStdString();
    std::string passphrase = passphrase_->text().toStdString();
    if (passphrase.size() > static_cast<size_t>(kMaxPassphrase)) {
        WipeSecret(passphrase);
        ShowValidation(false, "The passphrase is longer than 255 characters; it is refused, not shortened.");
        return;
    }
    // The field keeps what was typed until the key is known good: a refused
    // key file needs no new passphrase. It cannot change meanwhile.
    passphrase_->setReadOnly(true);
    status_->setText(kValidating);
    reason_->clear();
    // Start returns the serial that the result will carry, or 0 when no thread ran; a missing
    // validator is treated the same way.
    pendingValidation_ = state.validator
                             ? state.validator->Start(keyFile, passphrase, target_.Id(), kKeyValidated)
                             : 0;
    WipeSecret(passphrase);
    if (pendingValidation_ == 0) {
        ShowValidation(false, "The key cannot be validated: no thread could be started.");
        return;
    }
    validate_->setText("Cancel");
}

void SealingKeyDialog::CancelValidation() {
    // The derivation stops soon; whatever it still posts finds no one waiting.
    if (setup_.state->validator) setup_.state->validator->Cancel(pendingValidation_);
    // Serials begin at 1, so with 0 here a late result can't match. If validation 4 is cancelled
    // and 5 started, the result of 4 still fails the comparison in OnValidated.
    pendingValidation_ = 0;
    validate_->setText("Validate");
    passphrase_->setReadOnly(false);
    passphrase_->selectAll();
    status_->setText(kValidationCancelled);
    reason_->clear();
    action_->setEnabled(false);
}

void SealingKeyDialog::OnValidated(uint64_t serial, plat::msg::Payload& payload) {
    auto* result = payload.As<SealingKeyValidator::Result>();
    if (serial != pendingValidation_ || !result) return;  // cancelled: the key goes with the payload
    pendingValidation_ = 0;
    validate_->setText("Validate");
    if (result->ok) setup_.state->userKey = std::move(result->key);
    ShowValidation(result->ok, result->reason, result->keyFileFailed);
}

void SealingKeyDialog::ShowValidation(bool ok, const std::string& reason, bool keyFileFailed) {
    passphrase_->setReadOnly(false);
    if (ok) {
        passphrase_->clear();
    } else {
        passphrase_->selectAll();
    }
    // The heading names what failed: the key file, or the passphrase (and
    // the master key it uncovered).
    status_->setText(ok ? kPassphraseOk : keyFileFailed ? kBadKeyFile : kBadPassphrase);
    reason_->setText(ok ? QString() : Text(reason));
    reason_->setToolTip(reason_->text());
    // Confirm keeps its state.
    action_->setEnabled(ok);
}

// Takes the field's text as it is now, has the worker run the check and continues in then() on
// success. One check runs at a time: a call made during another is dropped, then() included.
void SealingKeyDialog::CheckArchiveThen(std::function<void()> then) {
    if (checking_) return;
    checking_ = true;
    // The worker gets copies, because widgets may be touched only on the GUI thread.
    const std::string location = archive_->text().toStdString();
    const std::string recordings = setup_.sessionRecordings;
    struct Verdict {
        bool ok = false;
        std::string message;
    };
    const bool queued = checks_.Run<Verdict>(
        this,
        [location, recordings](const plat::Event&) {
            Verdict v;
            v.ok = CheckArchiverLocation(location, recordings, &v.message);
            return v;
        },
        [this, then = std::move(then)](Verdict v) {
            checking_ = false;
            if (!v.ok) {
                plat::gui::MessageBox(nullptr, v.message, kArchiveErrorCaption);
                return;
            }
            then();
        });
    // No callback comes for a check that wasn't queued; left set, the flag would block every later
    // check and Enter.
    if (!queued) checking_ = false;
}

void SealingKeyDialog::ActionPressed() {
    if (kind_ == Kind::Unseal && list_->selectedItems().isEmpty()) return;
    setup_.state->archiveLocation = archive_->text().toStdString();
    CheckArchiveThen([this] { confirm_->setEnabled(true); });
}

// Checks the archive again, because the field can be edited after Seal or Unseal passed it.
// Confirm closes the dialog only from the callbacks, so a refused location leaves it open with the
// fields as they were.
void SealingKeyDialog::ConfirmPressed() {
    SealerState& state = *setup_.state;
    state.archiveLocation = archive_->text().toStdString();
    state.keyFile = keyFile_->text().toStdString();
    if (kind_ == Kind::Seal) {
        double start = 0.0, end = 0.0;
        if (!ReadTimes(&start, &end)) return;
        // The times are captured as read, so edits made while the check runs don't alter the
        // range.
        CheckArchiveThen([this, start, end] {
            rangeStart_ = start;
            rangeEnd_ = end;
            done(ConfirmId());
        });
        return;
    }
    CheckArchiveThen([this] {
        const int row = list_->currentRow();
        // A list's current row can be unselected, so both are tested: -1 means no row at all, and
        // a current row without selection isn't a choice.
        if (row < 0 || !list_->item(row)->isSelected() || row >= static_cast<int>(setup_.sealedBlocks.size())) return;
        rangeStart_ = setup_.sealedBlocks[static_cast<size_t>(row)].start;
        rangeEnd_ = setup_.sealedBlocks[static_cast<size_t>(row)].end;
        done(ConfirmId());
    });
}

// Reads the start field, then the end field, and stops at the first that can't be read, putting
// the focus there. *start may then already be set, so callers use neither value after false. A
// field that was read is written back with the value taken from it. With an offset of 3600, a
// field holding 39600 gives 36000.
bool SealingKeyDialog::ReadTimes(double* start, double* end) {
    for (auto [field, name, out] : {std::tuple{start_, "New Start Time", start}, std::tuple{end_, "New End Time", end}}) {
        QDateTime local;
        std::string why;
        if (!field->Read(&local, &why)) {
            plat::gui::MessageBox(this, std::string("The ") + name + " " + why + ".", windowTitle().toStdString(),
                                  plat::gui::Buttons::Ok, plat::gui::Icon::Error);
            field->setFocus();
            return false;
        }
        field->SetDateTime(local);
        *out = static_cast<double>(local.toSecsSinceEpoch() - setup_.offsetSeconds);
    }
    return true;
}

// Picks the step from the buttons' states: a disabled action button means no key has been accepted
// yet, an enabled confirm_ means a location has passed. Enter is ignored while an answer is due,
// so it can neither cancel a validation nor ask for a second check.
void SealingKeyDialog::NextStep() {
    if (Validating() || Checking()) return;
    if (!action_->isEnabled()) {
        Validate();
        return;
    }
    if (confirm_->isEnabled()) {
        confirm_->setFocus();
        return;
    }
    if (kind_ == Kind::Unseal && list_->selectedItems().isEmpty()) {
        reason_->setText("Select the range to unseal in the list.");
        list_->setFocus();
        return;
    }
    if (kind_ == Kind::Seal) {
        double start = 0.0, end = 0.0;
        // The values are discarded: this call reports a time that can't be read before the disk is
        // checked, and ConfirmPressed reads both anew.
        if (!ReadTimes(&start, &end)) return;
    }
    setup_.state->archiveLocation = archive_->text().toStdString();
    CheckArchiveThen([this] {
        confirm_->setEnabled(true);
        confirm_->setFocus();
    });
}

// Takes both Enter keys and accepts them, so QDialog never sees them; other keys, Escape among
// them, keep QDialog's handling.
void SealingKeyDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        NextStep();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
