#pragma once
#include <QDialog>
#include <cstdint>
#include <string>
#include <vector>

#include "player/CopySegments.h"

class QCheckBox;
class QKeyEvent;
class QLineEdit;
class QListWidget;
class QPushButton;
class TimeOfDayField;

// What the copy dialog hands to the copy command.
struct CopyOptions {
    bool autoLoad = false;                // box 1032
    bool audioOnly = false;               // box 1033
    bool mixDown = false;                 // box 1034
    bool excludeUserAnnotations = false;  // box 1042
};

// "Copy" (dialog 137), modal: the folder to save in (edit 1027, "Browse"
// 1028), the start and end pickers (1019, 1020; each holds a full local
// date and time), "Add Segment" (1045) and "Remove Segment" (1047) over the
// segment list (1004, in time order), the four options and "Copy" (1025).
// The times are typed or stepped (TimeOfDayField); a text that is no time
// is said, and nothing is added.
// Copy asks for the copy's name (dialog 138), checks the folder the copy
// goes to, and ends the dialog with 1026; Cancel ends it with 2.
class CopyDialog : public QDialog {
public:
    static constexpr int kStartCopy = 1026;
    // The folder picker's purpose: it opens where the last copy's folder was
    // chosen (plat::gui::PickFolderFor).
    static constexpr const char* kFolders = "Copy";

    struct Setup {
        double selectionStart = 0.0, selectionEnd = 0.0;  // UTC epoch seconds
        int32_t utcOffsetSeconds = 0;                     // of the shown times
        std::string saveIn;                               // the folder first shown
        std::string sessionRoot;                          // where the copy may not go
        bool mixDownAvailable = false;
        QWidget* nameOwner = nullptr;                     // owner of dialog 138
    };
    CopyDialog(QWidget* owner, Setup setup);

    const std::vector<CopySegment>& Segments() const { return segments_.Segments(); }
    // The copy's folder: the "Save in" folder with the name joined to it.
    const std::string& Destination() const { return destination_; }
    CopyOptions Options() const;

    // The pickers' times as UTC epoch seconds (what they held last when a
    // text is no time), and setting them.
    double StartTime() const;
    double EndTime() const;
    void SetTimes(double start, double end);
    // Both typed times as UTC epoch seconds; false after saying which text
    // is no time and why.
    bool ReadTimes(double* start, double* end);

    void AddSegment();
    void RemoveSegment();
    void Browse();
    void Copy();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ShowSegments();
    void OnAudioOnly(bool checked);
    void OnMixDown(bool checked);

    Setup setup_;
    CopySegmentList segments_;
    std::string destination_;
    QLineEdit* saveIn_;
    TimeOfDayField* start_;
    TimeOfDayField* end_;
    QListWidget* list_;
    QCheckBox* autoLoad_;
    QCheckBox* excludeUser_;
    QCheckBox* audioOnly_;
    QCheckBox* mixDown_;
};

// "Enter copy name" (dialog 138), modal: edit 1005, OK (1) and Cancel (2).
// OK with an empty name ends it with 2; a name that cannot be one folder's
// name is refused with a message and the dialog stays.
class CopyNameDialog : public QDialog {
public:
    explicit CopyNameDialog(QWidget* owner);
    std::string Name() const;
    void accept() override;

private:
    QLineEdit* name_;
};
