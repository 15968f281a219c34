#pragma once
#include <QDialog>
#include <memory>
#include <string>

#include "platform/messages/qt_target.h"
#include "platform/sync/thread.h"
#include "utilities/quillop/RecordSessionSettings.h"

class CCoreRecorderConfig;
class CaptureDeviceLister;
class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

// "Record Session Settings": the capture device and formats of the
// recorder, written into its configuration on "Confirm Settings and
// Continue" (1). The configuration was read before the dialog opens; the
// save runs on a worker of the dialog's own, the dialog disabled until the
// result arrives. The device lists come from the lister (not owned), only
// when a picker opens.
//
// Ends with QDialog::Accepted after a save, Rejected on Cancel (nothing
// written) and kSaveFailed after a save that failed (its message shown).
class AudioCaptureSummaryDialog : public QDialog {
public:
    static constexpr int kSaveFailed = 2;

    // config: what was read (the defaults when nothing could be); path: the
    // file the confirm writes. A notice, when given, is shown once the
    // dialog is up. With a refusal the confirm shows it, writes nothing and
    // ends the dialog as failed (settings that cannot be written).
    AudioCaptureSummaryDialog(std::unique_ptr<CCoreRecorderConfig> config, std::string path,
                              CaptureDeviceLister* lister, QWidget* parent = nullptr);
    ~AudioCaptureSummaryDialog() override;

    void SetOpeningNotice(std::string notice) { notice_ = std::move(notice); }
    void RefuseToSave(std::string why) { refusal_ = std::move(why); }

    // The handlers, as the controls call them.
    void OnBnClickedSelectCaptureDriver();
    void OnBnClickedSelectLoopbackDevice();
    void OnBnClickedSelectSamplingRate();
    void OnBnClickedSelectOutputSamplingRate();
    void OnBnClickedSelectVideoDriver();
    void OnBnClickedOk();
    // What a picker's OK hands over, applied to the fields.
    void TakeCaptureDevice(const std::string& picked);
    void TakeLoopbackDevice(const std::string& picked);
    void TakeVideoDevice(const std::string& name, const BITMAPINFOHEADER* format);

    // True while the save runs.
    bool IsSaving() const { return saving_; }
    // A control by its id.
    QWidget* Control(int id) const;
    QLineEdit* Edit(int id) const;
    QComboBox* TypeBox() const { return type_; }
    // What the chosen driver type records from, under the type.
    QLabel* KindText() const { return kindText_; }
    QSlider* QualitySlider() const { return quality_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ShowVideoFormat();
    void ShowKindText();
    void ShowQuality(int32_t position);
    RecordSessionSettings FromControls() const;
    intptr_t OnSaved(bool saved);

    std::unique_ptr<CCoreRecorderConfig> config_;
    std::string path_;
    CaptureDeviceLister* lister_;
    RecordSessionSettings read_;
    RecordSessionSettings settings_;
    std::string notice_;
    std::string refusal_;
    bool noticeShown_ = false;
    bool saving_ = false;
    plat::msg::QtTarget target_;
    plat::Thread saver_;

    QComboBox* type_;
    QLabel* kindText_;
    QLineEdit* device_;
    QLineEdit* loopback_;
    QLineEdit* rate_;
    QLineEdit* channels_;
    QLineEdit* recordedRate_;
    QLineEdit* videoDevice_;
    QLineEdit* videoFormat_;
    QLineEdit* qualityText_;
    QCheckBox* videoEnabled_;
    QCheckBox* alwaysOnTop_;
    QSlider* quality_;
    QPushButton* selectVideo_;
};
