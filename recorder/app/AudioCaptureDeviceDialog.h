#pragma once
#include <QDialog>
#include <set>
#include <string>

#include "platform/messages/qt_target.h"
#include "recorder/devices/AudioCaptureDeviceChoice.h"

class CaptureDeviceLister;
class QComboBox;
class QFormLayout;
class QLineEdit;

// "Audio Capture Device" (dialog 138): the device kind, the device (an
// editable list, 1004), for WASAPI the loopback device (the output recorded
// as the second channel), the channel count, the sample rate (an editable
// list, 1005) and the driver's buffer size. A thin widget over
// AudioCaptureDeviceChoice: OK hands the typed texts to it and closes only
// when they were accepted; otherwise the reason is shown and the dialog stays.
// Cancel leaves the values as they were given.
//
// The devices of the kind shown are asked of the lister (not owned; it
// outlives the dialog) the first time the kind is shown; until its answer
// arrives the fields keep the saved names, or show "…" when empty. Without
// a lister the dialog offers the lists the choice was given.
class AudioCaptureDeviceDialog : public QDialog {
public:
    AudioCaptureDeviceDialog(AudioCaptureDeviceChoice choice, CaptureDeviceLister* lister = nullptr,
                             QWidget* parent = nullptr);

    std::string GetSelectedDevice() const { return choice_.Chosen().device; }
    int GetSelectedSamplingRate() const { return choice_.Chosen().rate; }
    const CaptureDeviceValues& GetSelection() const { return choice_.Chosen(); }
    // True while the devices of the kind shown are being listed.
    bool IsListing() const { return listing_; }

    // The fields, for tests that type into them.
    QComboBox* KindBox() const { return kind_; }
    QComboBox* DeviceBox() const { return device_; }
    QComboBox* LoopbackBox() const { return loopback_; }
    QComboBox* RateBox() const { return rate_; }
    QLineEdit* ChannelsEdit() const { return channels_; }
    QLineEdit* BufferEdit() const { return buffer_; }
    bool IsLoopbackShown() const;

    void accept() override;

private:
    void ShowDevicesOf(const std::string& kind, const std::string& device, const std::string& loopback);
    intptr_t OnDevicesListed(plat::msg::Payload& payload);

    AudioCaptureDeviceChoice choice_;
    CaptureDeviceLister* lister_;
    plat::msg::QtTarget target_;
    std::set<std::string> asked_;
    bool listing_ = false;
    QFormLayout* form_;
    QComboBox* kind_;
    QComboBox* device_;
    QComboBox* loopback_;
    QComboBox* rate_;
    QLineEdit* channels_;
    QLineEdit* buffer_;
};
