#pragma once
#include <QDialog>
#include <cstdint>
#include <string>
#include <vector>

#include "CommonLibrary/SessionFolders.h"
#include "platform/messages/qt_target.h"
#include "platform/sync/thread.h"

class QComboBox;
class QTableView;
class SessionDatesModel;

// "Select Session By Label": the session labels recorded under a root folder
// (the root itself, root/recordings and every sub-folder's recordings) in a
// sorted combo box (1020), and the chosen label's dates in a list (1010,
// "Session Dates", month/day/year). The labels are collected on the dialog's
// worker, which posts them back; the dialog shows at once and fills when
// they arrive. OK takes the chosen label with its first folder and the
// selected date, or says what is missing and stays open.
class SelectSessionByLabelDialog : public QDialog {
public:
    explicit SelectSessionByLabelDialog(std::string rootFolder, QWidget* parent = nullptr);
    ~SelectSessionByLabelDialog() override;

    const std::string& SelectedLabel() const { return selectedLabel_; }
    const std::string& SelectedFolder() const { return selectedFolder_; }
    int32_t SelectedYear() const { return selectedYear_; }
    int32_t SelectedMonth() const { return selectedMonth_; }
    int32_t SelectedDay() const { return selectedDay_; }
    // True once the worker's labels have arrived (or there was no root).
    bool Collected() const { return collected_; }
    const std::vector<SessionLabelEntry>& Entries() const { return entries_; }

    void OnSelectLabel();
    // A date as the list shows it: "%.2d/%.2d/%.4d" of month, day and year.
    static std::string DateText(const SessionLabelEntry::Date& date);

protected:
    void showEvent(QShowEvent* event) override;
    void accept() override;

private:
    void OnLabelsCollected(std::vector<SessionLabelEntry> entries);

    std::string rootFolder_;
    std::string selectedLabel_;
    std::string selectedFolder_;
    int32_t selectedYear_ = 0, selectedMonth_ = 0, selectedDay_ = 0;
    const SessionLabelEntry* current_ = nullptr;
    std::vector<SessionLabelEntry> entries_;
    bool started_ = false;
    bool collected_ = false;
    QComboBox* labels_ = nullptr;
    QTableView* dates_ = nullptr;
    SessionDatesModel* model_ = nullptr;
    plat::msg::QtTarget target_;
    plat::Thread worker_;
};
