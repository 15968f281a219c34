#pragma once
#include <QDialog>
#include <string>
#include <vector>

#include "CommonLibrary/DeviceStructs.h"
#include "platform/messages/qt_target.h"
#include "platform/video/video.h"

class CaptureDeviceLister;
class QComboBox;
class QLabel;
class QTableWidget;
class chxVideoDeviceInfo;

// "Video Device Drivers": the cameras' names in combo 1008 ("Video Driver
// :"), in the system's order, none selected. The list is asked of the lister
// (not owned) once the dialog is up and shown when it arrives; until then a
// line says the cameras are being looked for, and after it says why none
// was found. A name (or "name:N") can be typed too. OK takes the text.
class VideoDriverDialog : public QDialog {
public:
    explicit VideoDriverDialog(CaptureDeviceLister* lister, QWidget* parent = nullptr);

    const std::string& Selected() const { return selected_; }
    // The cameras listed, with their formats (empty until the list arrives).
    const std::vector<plat::video::Device>& Cameras() const { return cameras_; }
    bool IsListing() const { return listing_; }
    QComboBox* DriverBox() const { return drivers_; }
    QString StatusText() const;
    void accept() override;

    static std::string NoCameraText(bool listed, const std::string& error);

private:
    QLabel* status_ = nullptr;
    plat::msg::QtTarget target_;
    bool listing_ = false;
    std::vector<plat::video::Device> cameras_;
    std::string selected_;
    QComboBox* drivers_;
};

// "Video Format and Resolution": one row per format of the device (not
// owned) in table 1011, eight columns of 100 pixels; OK takes the selected
// row's header (all zero when none is selected, which callers ignore).
class VideoResolutionDialog : public QDialog {
public:
    explicit VideoResolutionDialog(chxVideoDeviceInfo* device, QWidget* parent = nullptr);

    const BITMAPINFOHEADER& Selected() const { return selected_; }
    QTableWidget* Formats() const { return formats_; }
    void accept() override;

private:
    chxVideoDeviceInfo* device_;
    BITMAPINFOHEADER selected_{};
    QTableWidget* formats_;
};
