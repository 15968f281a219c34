#pragma once
#include <QDialog>
#include <cstdint>
#include <string>

class QLineEdit;

// "Export Parameters": the recordings folder (1027), the session description
// (1024) and the date (1004, month/day/year) of the session to export, shown
// but not edited; "Select Session" (1025) asks for a folder of recorded
// content and runs "Select Session By Label" over it. When the dialog opens
// without a complete session it presses "Select Session" itself. OK takes
// the values as they are; cancelling the folder picker cancels the dialog.
class ExportParametersDialog : public QDialog {
public:
    static constexpr const char* kFolderPickerTitle = "Select the folder that contains the recorded content";
    // The picker opens where the recorded content was chosen last.
    static constexpr const char* kFolders = "ExporterContent";

    explicit ExportParametersDialog(QWidget* parent = nullptr);

    int32_t year = 0, month = 0, day = 0;
    std::string sessionDescription;
    std::string recordingsFolder;

    // Writes the values into the three edit boxes.
    void UpdateFields();
    // Button 1025.
    void OnSelectSession();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* folder_ = nullptr;
    QLineEdit* description_ = nullptr;
    QLineEdit* date_ = nullptr;
    bool started_ = false;
};
