#pragma once
#include <QDialog>
#include <string>
#include <vector>

#include "platform/gui/background_worker.h"
#include "utilities/lumbrot/EditorCommandLine.h"

class QLabel;
class QPushButton;
class QTreeWidget;

// "Hotkey Editor": what the editor asks when it is started without a hotkey
// file (from the desktop, or from Hestler): the jobs of the root data
// folder Hestler keeps, one of which OK takes (its Hotkeys.dat), or, with
// "Open File...", any hotkey file or template. The jobs are listed off the
// GUI thread; the first one is selected once they are there. Cancel ends
// the program.
class JobChoiceDialog : public QDialog {
public:
    static constexpr const char* kTitle = "Hotkey Editor - Choose a Job";
    static constexpr const char* kChooseText = "Select a job in the list first, or open a hotkey file.";

    // root: the folder that holds one folder per job.
    JobChoiceDialog(std::string root, std::string templateFolder, QWidget* parent = nullptr);
    ~JobChoiceDialog() override;

    // After Accepted: the file to edit and whether it is a template (a file
    // of the template folder).
    const std::string& HotkeyFile() const { return hotkeyFile_; }
    bool IsTemplate() const { return isTemplate_; }
    // True once the job list has arrived.
    bool Listed() const { return listed_; }
    QTreeWidget* List() const { return list_; }

    void OnOk();
    void OnOpenFile();

    // The command line that edits the chosen file; false before Accepted.
    bool CommandLine(EditorCommandLine* line) const;

    // The folder names under root that the suite takes as jobs, sorted.
    static std::vector<std::string> ListJobs(const std::string& root);
    // Hestler's root data folder (its settings file), else its default.
    static std::string DefaultRoot();

private:
    void Take(const std::string& file);

    std::string root_;
    std::string templateFolder_;
    std::string hotkeyFile_;
    bool isTemplate_ = false;
    bool listed_ = false;
    QLabel* status_;
    QTreeWidget* list_;
    plat::gui::BackgroundWorker worker_{"LumbrotJobs"};
};
