#pragma once
#include <QDialog>
#include <cstdint>
#include <memory>
#include <vector>
#include <string>

#include "platform/gui/background_worker.h"
#include "player/Win32_DirectoryTreeBrowser.h"

class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidgetItem;

// The session the user chose: a location (recorder) and one of its days.
struct ChosenSession {
    std::string location;
    int year = 0, month = 0, day = 0;
};

// "Select Session" (dialog 140): a folder in the directory tree, then a
// recorder of that folder's archives (list 1003), then one of its days (list
// 1004, in date order, shown as MM/DD/YYYY). OK (1) is enabled only by a
// date; a double click on a date acts as OK. The folder the user moved to
// stays in RootPath() whatever the result, so the next opening starts there.
//
// Listings and archive scans run on the dialog's worker ("folderScan"); the
// tree is disabled while a folder of it is being listed. The worker is
// cancelled and joined before the dialog's controls go.
class SessionBrowserDialog : public QDialog {
public:
    static constexpr const char* kDatabases = "Databases";
    static constexpr const char* kRecordings = "Recordings";

    SessionBrowserDialog(QWidget* parent, std::string rootPath,
                         DirectoryTreeRoots roots = DirectoryTreeRoots::Current());
    ~SessionBrowserDialog() override;

    const std::string& RootPath() const { return rootPath_; }
    // Written on OK only.
    const ChosenSession& Choice() const { return choice_; }
    Win32_DirectoryTreeBrowser* DirectoryTree() const { return directoryTree_.get(); }
    // Work queued or running on the worker (tests wait for it to settle).
    bool Scanning() const { return worker_.Busy(); }

    void accept() override;
    void done(int result) override;

private:
    void FitRecorderNames();
    void FillRecorderList();
    void TreeSelectionChanged();
    void RecorderSelected();
    void Browse();
    void SetRootPath(std::string path);

    plat::gui::BackgroundWorker worker_{"folderScan"};
    std::string rootPath_;
    ChosenSession choice_;
    std::unique_ptr<Win32_DirectoryTreeBrowser> directoryTree_;
    QTreeWidgetItem* selectedTreeItem_ = nullptr;
    QLineEdit* location_ = nullptr;
    // What stands right of the recorder list and moves when it widens.
    std::vector<QWidget*> rightOfRecorders_;
    QListWidget* recorders_ = nullptr;
    QListWidget* dates_ = nullptr;
    QPushButton* ok_ = nullptr;
    // Results of a scan for an earlier folder or recorder are dropped.
    uint64_t recorderGeneration_ = 0, dateGeneration_ = 0;
};
