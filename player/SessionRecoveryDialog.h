#pragma once
#include <QDialog>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/messages/qt_target.h"
#include "platform/gui/background_worker.h"

class QListWidget;
class QPushButton;

// "Session Recovery" (dialog 136), modal: it looks for the working
// directory of an interrupted sealing or unsealing in each recordings folder
// it is given (the open session's, then those of every archive root under
// the root path), writes one line per folder and per finding into list
// 1004, and enables only the one action that is safe for the first working
// directory found: "Recover Sealing Session" (1024), "Recover Unsealing
// Session" (1026) or "Remove Working Directory" (1025). A removal refused
// because the folder holds the only copy of a recording offers "Set Aside"
// instead, which keeps it beside the recordings under another name. Every
// step of an action is a line of the list; a success turns "Cancel" (2)
// into "Done". The looking and the actions run on the dialog's worker, so
// the window keeps answering; their lines arrive as messages.
class SessionRecoveryDialog : public QDialog {
public:
    static constexpr uint32_t kRecoveryLine = 0x7E50;
    static constexpr int kSetAsideId = 1027;

    // A transaction performed here deletes its archive copies in the
    // archive it names (the one the interrupted operation was given).
    SessionRecoveryDialog(QWidget* owner, std::vector<std::string> recordingsFolders);
    ~SessionRecoveryDialog() override;

    // The status callback the recovery functions are given (context: the
    // dialog's line sink); appends a line and shows it.
    static void ReportRecoveryStatus(void* context, const char* text);
    QListWidget* Lines() const { return lines_; }
    // Looking or an action is under way.
    bool Working() const { return worker_.Busy(); }
    // Escape and the window's close are Cancel, held while an action runs.
    void reject() override;

private:
    struct Finding;
    void Examine();
    void ShowFindings(const std::vector<Finding>& findings);
    void Act(int id);
    void AddLine(const std::string& text);

    std::vector<std::string> folders_;
    std::string subject_;  // the recordings folder the actions work on
    plat::msg::QtTarget target_;
    plat::gui::BackgroundWorker worker_{"recovery"};
    QListWidget* lines_ = nullptr;
    QPushButton* recoverSealing_ = nullptr;
    QPushButton* recoverUnsealing_ = nullptr;
    QPushButton* remove_ = nullptr;
    QPushButton* setAside_ = nullptr;
    QPushButton* cancel_ = nullptr;
};
