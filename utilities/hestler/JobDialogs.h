#pragma once
#include <QDialog>
#include <string>
#include <vector>

#include "utilities/hestler/RecordedJobInfo.h"

class QLineEdit;
class QTreeWidget;

// The dialogs that choose a job to record into, name a new job, and choose
// a job and a day to review. Each reads the job list it is given (not
// owned, only read on the GUI thread), writes nothing, and is read by its
// caller after it ended with Accepted. Control ids are the widgets' object
// names.

// Shared by the three lists: grid lines, full-row selection, one row per
// entry.
QTreeWidget* MakeJobListView(const char* id, const std::vector<std::pair<const char*, int>>& columns);

// 143 "Record A Session": an existing job or a new one.
class OpenSessionForRecordingDialog : public QDialog {
public:
    static constexpr const char* kNoSelectionText =
        "You must select a session to add this recording to. If this is a new session, click the \"Create "
        "New\" button below.";

    OpenSessionForRecordingDialog(const std::vector<RecordedJobInfo>* jobs, QWidget* parent);
    const std::string& Description() const { return description_; }

    void OnOpenForRecording();
    void OnCreateNew();

private:
    const std::vector<RecordedJobInfo>* jobs_;
    QTreeWidget* list_;
    std::string description_;
};

// 130 "Enter a description for this session": at most 35 characters,
// cleaned to [a-z0-9_].
class JobDescriptionDialog : public QDialog {
public:
    static constexpr const char* kTooLongCaption = "Description Error";

    explicit JobDescriptionDialog(QWidget* parent);
    const std::string& Description() const { return description_; }
    void OnOk();

private:
    QLineEdit* edit_;
    std::string description_;
};

// 135 "Select Recorded Session": a job to review or export. The first job
// is selected when it opens; without a selected job "Open For Review" and
// "Export To..." say what to choose and the dialog stays open.
class SessionListDialog : public QDialog {
public:
    static constexpr const char* kChooseText = "Select a session in the list first.";
    static constexpr const char* kNoneText = "No recorded session was found in the root data folder.";

    SessionListDialog(const std::vector<RecordedJobInfo>* jobs, const std::string& title, QWidget* parent);
    const std::string& Description() const { return description_; }
    bool ExportRequested() const { return exportRequested_; }

    void Choose(bool exportRequested);

private:
    QTreeWidget* list_;
    const std::vector<RecordedJobInfo>* jobs_;
    std::string description_;
    bool exportRequested_ = false;
};

// 132: one of the job's recorded days, titled for what the day is chosen
// for ("Select Date for Playback", or kExportTitle on the way to an export).
// The first day is selected when it opens; without a selected day OK says
// what to choose and the dialog stays open (the chosen day stays 0, 0, 0
// until OK takes one).
class DateSelectByListDialog : public QDialog {
public:
    struct Day {
        int year = 0, month = 0, day = 0;
        double hours = 0;
    };
    static constexpr const char* kPlaybackTitle = "Select Date for Playback";
    static constexpr const char* kExportTitle = "Select Date to Export";
    static constexpr const char* kChooseText = "Select a day in the list first.";
    static constexpr const char* kNoneText = "No recorded day was found for this session.";

    DateSelectByListDialog(const RecordedJobInfo* job, QWidget* parent, const char* title = kPlaybackTitle);
    const Day& Chosen() const { return chosen_; }
    void OnOk();

private:
    QTreeWidget* list_;
    std::vector<Day> shown_;
    Day chosen_;
};
