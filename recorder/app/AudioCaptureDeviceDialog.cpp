#include "recorder/app/AudioCaptureDeviceDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "platform/gui/message_box.h"

namespace {

QString Text(const std::string& text) { return QString::fromStdString(text); }

QComboBox* EditableList(const char* id) {
    auto* box = new QComboBox;
    box->setObjectName(id);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    return box;
}

}  // namespace

AudioCaptureDeviceDialog::AudioCaptureDeviceDialog(AudioCaptureDeviceChoice choice, QWidget* parent)
    : QDialog(parent), choice_(std::move(choice)) {
    setObjectName("138");
    setWindowTitle("Audio Capture Device");
    const CaptureDeviceValues& current = choice_.Current();

    kind_ = new QComboBox;
    kind_->setObjectName("kind");
    for (const std::string& kind : AudioCaptureDeviceChoice::Kinds()) kind_->addItem(Text(kind));
    device_ = EditableList("1004");
    rate_ = EditableList("1005");
    for (const std::string& rate : AudioCaptureDeviceChoice::RateTexts()) rate_->addItem(Text(rate));
    // The current values stand in the edit fields; nothing in the lists is
    // selected for them.
    rate_->setCurrentIndex(-1);
    rate_->setEditText(QString::number(current.rate));
    channels_ = new QLineEdit(QString::number(current.channels));
    channels_->setObjectName("channels");
    buffer_ = new QLineEdit(QString::number(current.buffer));
    buffer_->setObjectName("buffer");

    auto* form = new QFormLayout;
    form->addRow("Device Type : ", kind_);
    form->addRow("Selected Device : ", device_);
    form->addRow("Channels : ", channels_);
    form->addRow("Sample Rate : ", rate_);
    form->addRow("Buffer Size : ", buffer_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    const int kindIndex = kind_->findText(Text(current.kind));
    kind_->setCurrentIndex(kindIndex < 0 ? 0 : kindIndex);
    ShowDevicesOf(kind_->currentText().toStdString(), current.device);
    connect(kind_, &QComboBox::currentTextChanged, this, [this](const QString& kind) {
        ShowDevicesOf(kind.toStdString(), kind.toStdString() == choice_.Current().kind ? choice_.Current().device
                                                                                        : std::string());
    });
    resize(460, 0);
}

void AudioCaptureDeviceDialog::ShowDevicesOf(const std::string& kind, const std::string& text) {
    device_->clear();
    for (const std::string& name : choice_.DevicesOf(kind)) device_->addItem(Text(name));
    device_->setCurrentIndex(-1);
    device_->setEditText(Text(text));
    device_->setEnabled(AudioCaptureDeviceChoice::NeedsDevice(kind) || kind == "Streaming");
}

void AudioCaptureDeviceDialog::accept() {
    std::string error;
    if (!choice_.Accept(kind_->currentText().toStdString(), device_->currentText().toStdString(),
                        channels_->text().toStdString(), rate_->currentText().toStdString(),
                        buffer_->text().toStdString(), &error)) {
        plat::gui::MessageBox(this, error, "Audio Capture Device", plat::gui::Buttons::Ok, plat::gui::Icon::Warning);
        return;
    }
    QDialog::accept();
}
