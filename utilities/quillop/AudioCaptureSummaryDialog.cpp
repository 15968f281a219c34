/*
 * Fills a settings form from the recorder's configuration, lets the fields be edited by hand or
 * through pickers, and writes the result back to the file on confirm. The constructor copies the
 * configuration into read_ and settings_, loads the controls from settings_ and connects the
 * change handlers last. A picked audio device goes through a Take method, which first gathers what
 * has been typed, applies the choice and shows the result. Confirming gathers the controls again,
 * checks them, applies them to config_ and starts a worker to save. The worker posts its result
 * back to OnSaved, which ends the dialog.
 */
#include "utilities/quillop/AudioCaptureSummaryDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include "CommonLibrary/CCoreRecorderConfig.h"
#include "CommonLibrary/CoreRecorderConfigFile.h"
#include "CommonLibrary/DeviceInfo.h"
#include "platform/fmt/c_format.h"
#include "platform/gui/message_box.h"
#include "recorder/devices/CaptureDeviceLister.h"
#include "utilities/quillop/CQuillopDlg.h"
#include "utilities/quillop/CSelectSamplingRateDialog.h"
#include "utilities/quillop/VideoDialogs.h"

namespace {

// The message the save worker posts to the dialog; its first parameter is 1 when the file was
// written and 0 when it was not.
constexpr uint32_t kSaved = 1;
// Counted in QString units of 16 bits, not in bytes: 255 letters "é" pass Field uncut and become
// 510 bytes of UTF-8.
constexpr int kMaxTextLength = 255;
constexpr const char kTitle[] = "Record Session Settings";
// Message boxes carry the program's name.
constexpr const char kMessageCaption[] = "Quillop";

QString Text(const std::string& text) { return QString::fromStdString(text); }
QString Number(int32_t value) { return QString::number(value); }

// The id becomes the object name, which is how Control and Edit find the field later. The field
// has no parent yet; it gets one when the layout is set on the dialog.
QLineEdit* MakeEdit(int id, bool readOnly = false) {
    auto* edit = new QLineEdit;
    edit->setObjectName(Number(id));
    edit->setReadOnly(readOnly);
    edit->setMinimumWidth(300);
    return edit;
}

QPushButton* MakeButton(int id, const char* text) {
    auto* button = new QPushButton(text);
    button->setObjectName(Number(id));
    return button;
}

std::string Field(const QLineEdit* edit) { return edit->text().left(kMaxTextLength).toStdString(); }

}  // namespace

AudioCaptureSummaryDialog::AudioCaptureSummaryDialog(std::unique_ptr<CCoreRecorderConfig> config, std::string path,
                                                     CaptureDeviceLister* lister, QWidget* parent)
    : QDialog(parent), config_(std::move(config)), path_(std::move(path)), lister_(lister) {
    setObjectName("130");
    setWindowTitle(kTitle);
    target_.On(kSaved, [this](plat::msg::WParam saved, plat::msg::LParam, plat::msg::Payload&) {
        return OnSaved(saved != 0);
    });
    // read_ stays as loaded, so that the confirm can tell what the user changed; settings_ is the
    // working copy that the handlers update.
    read_ = ReadRecordSessionSettings(*config_);
    settings_ = read_;

    type_ = new QComboBox;
    type_->setObjectName("1018");
    for (const char* kind : kOfferedKinds) type_->addItem(kind);
    // A kind the list does not offer (the recorder's test device) is shown
    // as read and kept unless the user picks another.
    if (!settings_.audio.kind.empty() && !IsOfferedKind(settings_.audio.kind)) type_->addItem(Text(settings_.audio.kind));
    // The stored names stay; what each is on this system is said beside them.
    for (int i = 0; i < type_->count(); ++i)
        type_->setItemData(i, Text(CaptureKindText(type_->itemText(i).toStdString())), Qt::ToolTipRole);
    kindText_ = new QLabel;
    kindText_->setObjectName("kindText");
    kindText_->setWordWrap(true);
    device_ = MakeEdit(1003);
    loopback_ = MakeEdit(1015);
    rate_ = MakeEdit(1004);
    channels_ = MakeEdit(1009);
    recordedRate_ = MakeEdit(1014);
    videoDevice_ = MakeEdit(1008, true);
    videoFormat_ = MakeEdit(1011, true);
    qualityText_ = MakeEdit(1017, true);
    videoEnabled_ = new QCheckBox("Video Enabled");
    videoEnabled_->setObjectName("1012");
    alwaysOnTop_ = new QCheckBox("Always On Top");
    alwaysOnTop_->setObjectName("1019");
    quality_ = new QSlider(Qt::Horizontal);
    quality_->setObjectName("1016");
    selectVideo_ = MakeButton(1007, "Select Video Device...");
    auto* selectDevice = MakeButton(1005, "Select...");
    auto* selectLoopback = MakeButton(1010, "Select...");
    auto* selectRate = MakeButton(1006, "Select...");
    auto* selectRecordedRate = MakeButton(1013, "Select...");
    auto* confirm = MakeButton(1, "Confirm Settings and Continue");
    confirm->setDefault(true);
    auto* cancel = MakeButton(2, "Cancel");

    auto* grid = new QGridLayout;
    int row = 0;
    // row is captured by reference and moves on with each call. Widgets placed in the grid without
    // this helper must advance row themselves, or the next row would land on top of them.
    auto addRow = [&](const char* label, QWidget* field, QWidget* button = nullptr) {
        grid->addWidget(new QLabel(label), row, 0);
        grid->addWidget(field, row, 1);
        if (button) grid->addWidget(button, row, 2);
        ++row;
    };
    addRow("Driver Type :", type_);
    grid->addWidget(kindText_, row++, 1, 1, 2);
    addRow("Capture Device :", device_, selectDevice);
    addRow("Loopback Device :", loopback_, selectLoopback);
    addRow("Driver Sampling Rate :", rate_, selectRate);
    addRow("Channels To Use :", channels_);
    addRow("Recorded Sampling Rate :", recordedRate_, selectRecordedRate);
    grid->addWidget(videoEnabled_, row++, 1);
    addRow("Video Device :", videoDevice_, selectVideo_);
    addRow("Video Resolution :", videoFormat_);
    addRow("Image Quality :", quality_);
    grid->addWidget(qualityText_, row++, 1);
    grid->addWidget(alwaysOnTop_, row++, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(confirm);
    buttons->addWidget(cancel);
    grid->addLayout(buttons, row, 0, 1, 3);
    // Setting the layout makes the dialog the parent of the widgets in it, which gives them an
    // owner and lets findChild reach them.
    setLayout(grid);

    // The controls as the configuration says.
    alwaysOnTop_->setChecked(settings_.alwaysOnTop);
    ShowVideoFormat();
    // The toggled handler is not connected yet, so the button beside the camera is enabled or
    // disabled by hand on the next line.
    videoEnabled_->setChecked(settings_.videoEnabled);
    selectVideo_->setEnabled(settings_.videoEnabled);
    channels_->setText(Number(settings_.audio.channels));
    rate_->setText(Number(settings_.audio.rate));
    recordedRate_->setText(Number(settings_.recordedRate));
    device_->setText(Text(settings_.audio.device));
    loopback_->setText(Text(settings_.audio.loopback));
    // An empty kind must show as no choice. Qt selects the first item by itself when a list gets
    // its first entries, so the index is set back to -1.
    if (!settings_.audio.kind.empty()) type_->setCurrentText(Text(settings_.audio.kind));
    else type_->setCurrentIndex(-1);
    ShowKindText();
    videoDevice_->setText(Text(settings_.videoDevice));
    ShowQuality(settings_.quality);
    // The recorder waits on this dialog: Enter confirms at once, unless a
    // device is still to be named.
    const bool deviceMissing = settings_.audio.device.empty() &&
                               (settings_.audio.kind == "WASAPI" || settings_.audio.kind == "ASIO");
    if (deviceMissing)
        device_->setFocus();
    else
        confirm->setFocus();

    // Connected after the controls are filled. Were the type's handler in place earlier, restoring
    // the stored type would clear the device just shown and open a picker.
    connect(selectDevice, &QPushButton::clicked, this, [this] { OnBnClickedSelectCaptureDriver(); });
    connect(selectLoopback, &QPushButton::clicked, this, [this] { OnBnClickedSelectLoopbackDevice(); });
    connect(selectRate, &QPushButton::clicked, this, [this] { OnBnClickedSelectSamplingRate(); });
    connect(selectRecordedRate, &QPushButton::clicked, this, [this] { OnBnClickedSelectOutputSamplingRate(); });
    connect(selectVideo_, &QPushButton::clicked, this, [this] { OnBnClickedSelectVideoDriver(); });
    connect(confirm, &QPushButton::clicked, this, [this] { OnBnClickedOk(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(videoEnabled_, &QCheckBox::toggled, this, [this](bool on) {
        settings_.videoEnabled = on;
        selectVideo_->setEnabled(on);
    });
    // Follows the user's moves of the slider. ShowQuality blocks this signal and writes the text
    // itself.
    connect(quality_, &QSlider::valueChanged, this, [this](int position) {
        qualityText_->setText(Text(QualityText(settings_.videoFormat, position)));
    });
    // A new type clears the device and, but for Streaming, opens its picker.
    connect(type_, &QComboBox::currentIndexChanged, this, [this, selectDevice](int) {
        settings_.audio.kind = type_->currentText().toStdString();
        ShowKindText();
        device_->clear();
        // The click waits for the event loop, so the picker's own loop does not run inside the
        // combo box's change signal.
        if (settings_.audio.kind != "Streaming") QTimer::singleShot(0, selectDevice, &QPushButton::click);
    });
}

// The worker uses a plain pointer to the configuration that config_ owns, so it has to end before
// the members are destroyed.
AudioCaptureSummaryDialog::~AudioCaptureSummaryDialog() { saver_.Join(); }

// Gives null when no child has that id. Edit also gives null when the control is of another type,
// such as 1016, which is the slider.
QWidget* AudioCaptureSummaryDialog::Control(int id) const { return findChild<QWidget*>(Number(id)); }
QLineEdit* AudioCaptureSummaryDialog::Edit(int id) const { return findChild<QLineEdit*>(Number(id)); }

// A window can be shown more than once, so noticeShown_ keeps the notice to the first time. The
// zero timer lets the show event finish before the message box starts its own loop.
void AudioCaptureSummaryDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (noticeShown_ || notice_.empty()) return;
    noticeShown_ = true;
    QTimer::singleShot(0, this, [this] {
        plat::gui::MessageBox(this, notice_, kMessageCaption, plat::gui::Buttons::Ok, plat::gui::Icon::Warning);
    });
}

// Also covers the state with no type chosen: where there is no description for the current text, a
// prompt to choose takes its place.
void AudioCaptureSummaryDialog::ShowKindText() {
    const std::string text = CaptureKindText(type_->currentText().toStdString());
    kindText_->setText(text.empty() ? QString("Choose the driver type to record from.") : Text(text));
}

void AudioCaptureSummaryDialog::ShowVideoFormat() { videoFormat_->setText(Text(VideoFormatText(settings_.videoFormat))); }

// Fits the slider to the current video format, so settings_.videoFormat must be up to date before
// the call. With an MJPG format the position is ignored and the slider is fixed at 0, which
// FromControls then reads as the quality. Otherwise the range is 0 to 100 and Qt clamps the
// position: 120 becomes 100.
void AudioCaptureSummaryDialog::ShowQuality(int32_t position) {
    // Changing the range and the value could each emit valueChanged; with signals blocked the text
    // is written once, from the final value.
    const QSignalBlocker block(quality_);
    if (IsMjpgFormat(settings_.videoFormat)) {
        quality_->setRange(0, 0);
        quality_->setValue(0);
        quality_->setEnabled(false);
    } else {
        quality_->setRange(0, 100);
        quality_->setValue(position);
        quality_->setEnabled(true);
    }
    qualityText_->setText(Text(QualityText(settings_.videoFormat, quality_->value())));
}

// Starts from settings_ because the video device and format are shown in read-only fields and live
// there alone. The values the user can edit directly are then laid over it. Nothing is stored or
// checked here; the callers decide whether to keep the result.
RecordSessionSettings AudioCaptureSummaryDialog::FromControls() const {
    RecordSessionSettings s = settings_;
    s.alwaysOnTop = alwaysOnTop_->isChecked();
    s.videoEnabled = videoEnabled_->isChecked();
    s.audio.device = Field(device_);
    s.audio.loopback = Field(loopback_);
    s.audio.kind = type_->currentText().left(kMaxTextLength).toStdString();
    s.audio.rate = plat::Atoi(Field(rate_));
    s.audio.channels = plat::Atoi(Field(channels_));
    s.recordedRate = plat::Atoi(Field(recordedRate_));
    s.quality = quality_->value();
    return s;
}

// Takes the type from the box first, so that the picker lists devices for the type on display.
// Cancelling the picker leaves the device field as it was.
void AudioCaptureSummaryDialog::OnBnClickedSelectCaptureDriver() {
    settings_.audio.kind = type_->currentText().toStdString();
    CQuillopDlg picker(settings_.audio.kind, false, lister_, this);
    if (picker.exec() != QDialog::Accepted) return;
    TakeCaptureDevice(picker.Selected());
}

// Works on a copy gathered from the controls, so that edits typed in other fields are not lost
// when settings_ is replaced.
void AudioCaptureSummaryDialog::TakeCaptureDevice(const std::string& picked) {
    RecordSessionSettings s = FromControls();
    const std::string previous = s.audio.device;
    // The leading :: is needed, as the method would otherwise hide the free function of the same
    // name. When that returns false, settings_ stays unchanged and only the device field is
    // rewritten.
    if (!::TakeCaptureDevice(&s, previous, picked)) {
        device_->setText(Text(s.audio.device));
        return;
    }
    settings_ = s;
    device_->setText(Text(s.audio.device));
    // The two rates are written back for ASIO alone; for other types the text in those fields
    // stays as the user typed it.
    if (s.audio.kind == "ASIO") {
        rate_->setText(Number(s.audio.rate));
        recordedRate_->setText(Number(s.recordedRate));
    }
    channels_->setText(Number(s.audio.channels));
}

// Loopback is tied to WASAPI, so another type gets a message and no picker. The field itself can
// still be typed in.
void AudioCaptureSummaryDialog::OnBnClickedSelectLoopbackDevice() {
    if (type_->currentText() != "WASAPI") {
        plat::gui::MessageBox(this, "Loopback capture is only valid when using WASAPI drivers.", kMessageCaption);
        return;
    }
    CQuillopDlg picker("WASAPI", true, lister_, this);
    if (picker.exec() != QDialog::Accepted) return;
    TakeLoopbackDevice(picker.Selected());
}

// Same pattern as for the capture device, but there is no result to test: the copy is adopted
// whatever was picked, and the channel count is shown again along with the name.
void AudioCaptureSummaryDialog::TakeLoopbackDevice(const std::string& picked) {
    RecordSessionSettings s = FromControls();
    const std::string previous = s.audio.loopback;
    ::TakeLoopbackDevice(&s, previous, picked);
    settings_ = s;
    loopback_->setText(Text(s.audio.loopback));
    channels_->setText(Number(s.audio.channels));
}

// The picker opens on the rate now in the field. Its choice changes just the text, which reaches
// the settings at the next FromControls.
void AudioCaptureSummaryDialog::OnBnClickedSelectSamplingRate() {
    CSelectSamplingRateDialog picker(plat::Atoi(Field(rate_)), this);
    if (picker.exec() == QDialog::Accepted) rate_->setText(Number(picker.Rate()));
}

void AudioCaptureSummaryDialog::OnBnClickedSelectOutputSamplingRate() {
    CSelectSamplingRateDialog picker(plat::Atoi(Field(recordedRate_)), this);
    if (picker.exec() == QDialog::Accepted) recordedRate_->setText(Number(picker.Rate()));
}

// Runs in two steps, camera and then resolution, and each is applied on its own.
void AudioCaptureSummaryDialog::OnBnClickedSelectVideoDriver() {
    VideoDriverDialog drivers(lister_, this);
    if (drivers.exec() != QDialog::Accepted) return;
    chxVideoDeviceInfo device;
    device.SetDescription(drivers.Selected());
    EnumerateVideoCaptureFormats(drivers.Cameras(), &device);
    // Taken before a resolution is chosen: if the camera reports no formats or the second dialog
    // is cancelled, the new camera stays and the earlier format is kept with it.
    TakeVideoDevice(drivers.Selected(), nullptr);
    if (device.GetBitmapHeaderCount() == 0) return;
    VideoResolutionDialog formats(&device, this);
    if (formats.exec() != QDialog::Accepted) return;
    TakeVideoDevice(drivers.Selected(), &formats.Selected());
}

// A null format means that just the camera is known: its name is stored and the quality goes back
// to the default. With a format, that is stored before ShowQuality runs, because the slider's
// range depends on it.
void AudioCaptureSummaryDialog::TakeVideoDevice(const std::string& name, const BITMAPINFOHEADER* format) {
    settings_.videoDevice = name;
    videoDevice_->setText(Text(name));
    if (!format) {
        ShowQuality(RecordSessionSettings::kDefaultQuality);
        return;
    }
    // A format whose size field is 0 was not chosen.
    if (format->biSize == 0) return;
    settings_.videoFormat = *format;
    ShowVideoFormat();
    ShowQuality(RecordSessionSettings::kDefaultQuality);
}

void AudioCaptureSummaryDialog::OnBnClickedOk() {
    // Disabling the window stops clicks, but this method is public and can be called directly; a
    // second save must not start while the worker reads the configuration.
    if (saving_) return;
    // Settings that cannot be written are not asked about.
    if (!refusal_.empty()) {
        plat::gui::MessageBox(this, refusal_, kMessageCaption, plat::gui::Buttons::Ok, plat::gui::Icon::Error);
        done(kSaveFailed);
        return;
    }
    // A failed check returns with the dialog still open and the fields untouched, so the user can
    // correct them.
    RecordSessionSettings s = FromControls();
    std::string message;
    if (!CheckRecordSessionSettings(s, &message)) {
        plat::gui::MessageBox(this, message, kMessageCaption, plat::gui::Buttons::Ok, plat::gui::Icon::Warning);
        return;
    }
    // Replaces a rate of zero or below that got through the check, so that the default is what
    // gets written.
    if (s.recordedRate <= 0) s.recordedRate = RecordSessionSettings::kDefaultRecordedRate;
    // True when a type outside the offered list was read and both it and its channel count are
    // unchanged. Such a type read with 2 channels and left at 2 gives true; changing the count to
    // 1, or picking an offered type, gives false.
    const bool keepChannels = !IsOfferedKind(s.audio.kind) && s.audio.kind == read_.audio.kind &&
                              s.audio.channels == read_.audio.channels;
    ApplyRecordSessionSettings(s, keepChannels, config_.get());
    // The file is written off the window's thread; the window waits for the
    // answer without blocking.
    saving_ = true;
    setEnabled(false);
    // The worker gets a pointer, a copy of the path and the target's id rather than the dialog
    // itself. From here until OnSaved has joined it, the configuration must not be changed.
    CCoreRecorderConfig* config = config_.get();
    const std::string path = path_;
    const plat::msg::TargetId target = target_.Id();
    // If the thread cannot be started, no message will ever arrive, so the failure is handled at
    // once; otherwise the dialog would stay disabled.
    if (!saver_.Start("ConfigSave", [config, path, target] {
            const bool saved = corerecorderconfigfile::Save(path, config, nullptr);
            plat::msg::PostMessage(target, kSaved, saved ? 1 : 0, 0);
        })) {
        OnSaved(false);
    }
}

// Reached through the kSaved message or directly when the worker did not start. Posting is the
// last thing the worker does, so the join is short, and after it config_ is no longer shared.
intptr_t AudioCaptureSummaryDialog::OnSaved(bool saved) {
    saver_.Join();
    saving_ = false;
    setEnabled(true);
    if (saved) {
        accept();
        return 0;
    }
    plat::gui::MessageBox(this,
                          plat::Format("ERROR: Configuration could not be saved to file: %s. Check user access "
                                       "permissions, and that the configuration file is not read only.",
                                       path_.c_str()),
                          kMessageCaption, plat::gui::Buttons::Ok, plat::gui::Icon::Error);
    // The value 2 differs from Qt's Accepted (1) and Rejected (0), which lets the program turn a
    // failed save into exit code 1 while Cancel gives 0.
    done(kSaveFailed);
    return 0;
}
