#pragma once
#include <QDialog>
#include <cstdint>
#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/TimeBlock.h"
#include "platform/messages/qt_target.h"
#include "platform/gui/background_worker.h"

class QKeyEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class TimeOfDayField;
struct SealerState;

// What a sealing or unsealing dialog opens with.
struct SealingDialogSetup {
    SealerState* state = nullptr;
    // The session's sealed blocks, in time order: channel 0's for the
    // sealing dialog's list, those of every channel and the video for the
    // unsealing dialog's choice.
    std::vector<TimeBlock> sealedBlocks;
    // The session's local time, seconds east of UTC.
    int32_t offsetSeconds = 0;
    // The range marked on the time slider (the sealing dialog's times).
    double rangeStart = 0.0, rangeEnd = 0.0;
    // The open session's recordings folder, for the archiver rule.
    std::string sessionRecordings;
};

// "Record Sealing" (dialog 133) and "Record Unsealing" (dialog 134), modal.
// The user sealing key file (1013, "Browse" 1007) and its passphrase (1012)
// are validated by "Validate" (1008) off the GUI thread; while that runs the
// button reads "Cancel" and abandons the validation. Only a valid key is
// kept (in the sealer's state); the status (1016) reads "Passphrase Ok!" or
// "Bad passphrase!", with the key classes' reason underneath. The archiver
// location (1014 in 133, 1015 in 134; "Browse" 1009) is checked by "Seal"
// (1010) or "Unseal" (1011), which then enables "Confirm" (3 in 133, 1014 in
// 134). The sealing dialog lists the sealed ranges (1004) and takes the new
// range's times (1019, 1020); the unsealing dialog lets the user choose one
// of the sealed ranges (1004). Confirm ends the dialog with its id and the
// range is read from RangeStart and RangeEnd, never from the slider that the
// live refresh moves. Cancel (2) ends it with 2.
//
// The times are typed or stepped (TimeOfDayField). Enter never closes the
// dialog: it runs the next step of the way to Confirm (Validate while no
// valid key is held, then Seal or Unseal), each of which checks its fields
// and says what is wrong in the dialog; once Confirm is enabled Enter puts
// the focus on it, and the seal itself starts only by Confirm. A failed
// Validate keeps the passphrase typed (selected, so typing replaces it); a
// good one empties the field.
class SealingKeyDialog : public QDialog {
public:
    enum class Kind { Seal, Unseal };
    static constexpr uint32_t kKeyValidated = 0x7E40;

    SealingKeyDialog(QWidget* owner, Kind kind, SealingDialogSetup setup);
    ~SealingKeyDialog() override;

    Kind GetKind() const { return kind_; }
    int ConfirmId() const { return kind_ == Kind::Seal ? 3 : 1014; }
    // The confirmed range (UTC epoch seconds), as entered.
    double RangeStart() const { return rangeStart_; }
    double RangeEnd() const { return rangeEnd_; }
    bool Validating() const { return pendingValidation_ != 0; }
    // A disk check of Seal, Unseal or Confirm is under way.
    bool Checking() const { return checking_; }

    // The longest passphrase taken; a longer one is refused, never cut.
    static constexpr int kMaxPassphrase = 255;

private:
    void Build();
    void FillSealedRanges();
    void BrowseForFile();
    void BrowseForFolder();
    void Validate();
    void CancelValidation();
    void OnValidated(uint64_t serial, plat::msg::Payload& payload);
    void ShowValidation(bool ok, const std::string& reason, bool keyFileFailed = false);
    // Checks the archiver field off the GUI thread, then then() on it when
    // the location is accepted; shows the message box when it is not.
    void CheckArchiveThen(std::function<void()> then);
    void ActionPressed();
    void ConfirmPressed();
    // Enter: the next step towards Confirm.
    void NextStep();
    // The two times as UTC epoch seconds; false after saying what is wrong.
    bool ReadTimes(double* start, double* end);
    void keyPressEvent(QKeyEvent* event) override;
    QLineEdit* ArchiveField() const { return archive_; }

    const Kind kind_;
    SealingDialogSetup setup_;
    plat::msg::QtTarget target_;
    plat::gui::BackgroundWorker checks_{"archiveCheck"};
    uint64_t pendingValidation_ = 0;
    bool checking_ = false;
    double rangeStart_ = 0.0, rangeEnd_ = 0.0;

    QLineEdit* keyFile_ = nullptr;
    QLineEdit* passphrase_ = nullptr;
    QPushButton* validate_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* reason_ = nullptr;
    QLineEdit* archive_ = nullptr;
    QListWidget* list_ = nullptr;
    TimeOfDayField* start_ = nullptr;
    TimeOfDayField* end_ = nullptr;
    QPushButton* action_ = nullptr;
    QPushButton* confirm_ = nullptr;
};
