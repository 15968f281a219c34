#pragma once
#include <QDialog>
#include <string>
#include <vector>

#include "platform/messages/qt_target.h"

class CaptureDeviceLister;
class QLabel;
class QTreeWidget;

// "Configure Audio Device": the devices of one driver type in list 1000
// (one column, headed for the kind shown: "ASIO Device Name", "WASAPI Device
// Name", "WASAPI Loopback Device Name"). While the devices are being listed
// the line under the list says so; a list with nothing to choose says why.
// The list is asked of the lister (not
// owned; it outlives the dialog) by a posted refresh once the dialog is
// up, and again by "Refresh" (1001): for WASAPI the sound server's inputs,
// or its outputs in loopback mode, followed by "none"; for every other type
// the installed ASIO drivers. OK takes the selected row's text; for
// Streaming it ends at once.
class CQuillopDlg : public QDialog {
public:
    CQuillopDlg(std::string kind, bool loopback, CaptureDeviceLister* lister, QWidget* parent = nullptr);

    const std::string& Selected() const { return selected_; }
    // True from a refresh until its list arrives.
    bool IsListing() const { return listing_; }
    QTreeWidget* List() const { return list_; }
    std::vector<std::string> Names() const;

    void Refresh();
    void accept() override;
    // The line under the list.
    QString StatusText() const;

    static std::string ColumnTitle(const std::string& kind, bool loopback);
    // Why a list holds no device of the kind.
    static std::string EmptyListText(const std::string& kind, bool loopback, bool listed, const std::string& error);

private:
    intptr_t OnListed(plat::msg::Payload& payload);

    std::string kind_;
    bool loopback_;
    CaptureDeviceLister* lister_;
    plat::msg::QtTarget target_;
    bool listing_ = false;
    std::string selected_;
    QTreeWidget* list_;
    QLabel* status_;
};
