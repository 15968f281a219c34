#pragma once
#include <QDialog>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CommonLibrary/ctqHotkeyCollection.h"
#include "platform/messages/qt_target.h"
#include "platform/proc/process.h"
#include "platform/sync/thread.h"
#include "utilities/lumbrot/EditorCommandLine.h"

class QComboBox;
class QFileSystemWatcher;
class QGroupBox;
class QPushButton;
class QTreeWidget;

namespace plat::bus {
class SuiteBus;
}
namespace plat::gui {
class ChildExitWatcher;
}

// 102 "Hotkey Editor": the hotkeys of one file, each change saved at once
// and announced on the suite bus (Kestrane2_HotkeysUpdated), and the shared
// templates (load one into the list, edit one in another editor, remove
// one). The file is read, written and the templates listed on a worker
// that posts its result; the buttons wait while a step runs. The recorder's
// closing broadcasts end the editor, and with it the template editors it
// opened with "Open".
class CLumbrotDlg : public QDialog {
public:
    struct Setup {
        EditorCommandLine line;
        std::string templateFolder;
        // This program, started again for template editors.
        std::string programPath;
    };
    static constexpr const char* kTitle = "Hotkey Editor";

    CLumbrotDlg(Setup setup, plat::bus::SuiteBus* bus, QWidget* parent = nullptr);
    ~CLumbrotDlg() override;
    // Listens to the recorder's closing broadcasts on a connected bus and
    // announces saves on it (null: neither).
    void AttachBus(plat::bus::SuiteBus* bus);

    void OnBnClickedAdd();
    void OnBnClickedEdit();
    void OnBnClickedDelete();
    void OnBnClickedLoadTemplate();
    void OnBnClickedNewTemplate();
    void OnBnClickedOpenTemplate();
    void OnBnClickedDeleteTemplate();
    void ShowAbout();

    bool IsBusy() const { return busy_; }
    const ctqHotkeyCollection& Hotkeys() const { return *hotkeys_; }
    // The template editors started with "Open" and still running.
    std::vector<pid_t> OpenEditors();

protected:
    void done(int result) override;

private:
    void BuildWindow();
    void Refill();
    void SetBusy(bool busy);
    bool RunStep(const char* name, std::function<void(plat::msg::TargetId)> work);
    void LoadHotkeyFile();
    void SaveHotkeyFile();
    void EnumerateHotkeyTemplates(const std::string& select = {});
    void ShowOutcome(int outcome, long row);
    void Select(long row);
    std::string TemplateName();
    bool StartEditor(const std::string& templateFile, bool tracked);
    void EndOpenEditors();
    void OnRecorderClosing();
    void PlaceNextToStarter();

    Setup setup_;
    plat::bus::SuiteBus* bus_;
    std::unique_ptr<ctqHotkeyCollection> hotkeys_;
    bool busy_ = false;
    bool loaded_ = false;
    bool closing_ = false;
    plat::msg::QtTarget target_;
    plat::Thread worker_;

    QTreeWidget* list_ = nullptr;
    QGroupBox* templates_ = nullptr;
    QComboBox* templateCombo_ = nullptr;
    std::vector<QPushButton*> buttons_;
    QFileSystemWatcher* templateWatch_ = nullptr;

    struct Editor {
        std::unique_ptr<plat::proc::ChildProcess> child;
        std::unique_ptr<plat::gui::ChildExitWatcher> watch;
        bool tracked = false;
    };
    std::vector<std::unique_ptr<Editor>> editors_;
};
