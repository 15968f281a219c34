#pragma once
#include <QDialog>
#include <string>

#include "recorder/app/AudioCaptureDeviceChoice.h"

class QComboBox;
class QLineEdit;

// "Audio Capture Device" (dialog 138): the device kind, the device (an
// editable list, 1004), the channel count, the sample rate (an editable
// list, 1005) and the driver's buffer size. A thin widget over
// AudioCaptureDeviceChoice: OK hands the typed texts to it and closes only
// when they were accepted; otherwise the reason is shown and the dialog stays.
// Cancel leaves the values as they were given.
class AudioCaptureDeviceDialog : public QDialog {
public:
    AudioCaptureDeviceDialog(AudioCaptureDeviceChoice choice, QWidget* parent = nullptr);

    std::string GetSelectedDevice() const { return choice_.Chosen().device; }
    int GetSelectedSamplingRate() const { return choice_.Chosen().rate; }
    const CaptureDeviceValues& GetSelection() const { return choice_.Chosen(); }

    // The fields, for tests that type into them.
    QComboBox* KindBox() const { return kind_; }
    QComboBox* DeviceBox() const { return device_; }
    QComboBox* RateBox() const { return rate_; }
    QLineEdit* ChannelsEdit() const { return channels_; }
    QLineEdit* BufferEdit() const { return buffer_; }

    void accept() override;

private:
    void ShowDevicesOf(const std::string& kind, const std::string& text);

    AudioCaptureDeviceChoice choice_;
    QComboBox* kind_;
    QComboBox* device_;
    QComboBox* rate_;
    QLineEdit* channels_;
    QLineEdit* buffer_;
};
