/*
 * Shows the capture settings for editing and leaves all checking of them to the choice object. The
 * constructor fills the fields from the current values, then ShowDevicesOf fills the device lists,
 * at once and again at each change of kind. It may send the lister a request, whose answer comes
 * back as a message to OnDevicesListed; that stores the names and calls ShowDevicesOf again if the
 * same kind is still shown. Accept passes the raw field texts on and keeps the dialog open when
 * they are refused.
 */
#include "recorder/app/AudioCaptureDeviceDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "platform/gui/message_box.h"
#include "recorder/devices/CaptureDeviceLister.h"

namespace {

// The lister's answers (the dialog's own target has no other message).
constexpr uint32_t kDevicesListed = 1;
constexpr int kFieldWidth = 340;

QString Text(const std::string& text) { return QString::fromStdString(text); }

QComboBox* EditableList(const char* id) {
    auto* box = new QComboBox;
    box->setObjectName(id);
    box->setEditable(true);
    // Without this, pressing Enter in the field would add the typed text to the list.
    box->setInsertPolicy(QComboBox::NoInsert);
    return box;
}

// The names in the list, nothing of it selected, the text in the field.
void Fill(QComboBox* box, const std::vector<std::string>& names, const std::string& text) {
    box->clear();
    for (const std::string& name : names) box->addItem(Text(name));
    // Qt makes the first item added to an empty box the current one and copies its name into the
    // field. The selection is cleared first, then the wanted text is set, so a name missing from
    // the list shows as well.
    box->setCurrentIndex(-1);
    box->setEditText(Text(text));
}

}  // namespace

AudioCaptureDeviceDialog::AudioCaptureDeviceDialog(AudioCaptureDeviceChoice choice, CaptureDeviceLister* lister,
                                                   QWidget* parent)
    : QDialog(parent), choice_(std::move(choice)), lister_(lister) {
    setObjectName("138");
    setWindowTitle("Audio Capture Device");
    const CaptureDeviceValues& current = choice_.Current();
    // Registered before the first ShowDevicesOf below, which may already send a request to this
    // target.
    target_.On(kDevicesListed,
               [this](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload& payload) { return OnDevicesListed(payload); });

    kind_ = new QComboBox;
    kind_->setObjectName("kind");
    for (const std::string& kind : AudioCaptureDeviceChoice::Kinds()) kind_->addItem(Text(kind));
    device_ = EditableList("1004");
    loopback_ = EditableList("loopback");
    rate_ = EditableList("1005");
    for (const std::string& rate : AudioCaptureDeviceChoice::RateTexts()) rate_->addItem(Text(rate));
    // The current values stand in the edit fields; nothing in the lists is
    // selected for them.
    rate_->setCurrentIndex(-1);
    rate_->setEditText(QString::number(choice_.ShownRate()));
    channels_ = new QLineEdit(QString::number(current.channels));
    channels_->setObjectName("channels");
    buffer_ = new QLineEdit(QString::number(current.buffer));
    buffer_->setObjectName("buffer");

    form_ = new QFormLayout;
    form_->addRow("Device Type : ", kind_);
    form_->addRow("Selected Device : ", device_);
    form_->addRow("Loopback Device : ", loopback_);
    form_->addRow("Channels : ", channels_);
    form_->addRow("Sample Rate : ", rate_);
    form_->addRow("Buffer Size : ", buffer_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form_);
    layout->addWidget(buttons);
    // Device names run long: the fields are wide enough for them, all of
    // one width; the dialog takes the height of the rows shown.
    form_->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    for (QWidget* field : std::initializer_list<QWidget*>{kind_, device_, loopback_, rate_, channels_, buffer_})
        field->setMinimumWidth(kFieldWidth);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // A saved kind that the list does not know falls back to the first entry. The change signal is
    // connected only after the first fill, so this selection does not trigger a second one.
    const int kindIndex = kind_->findText(Text(current.kind));
    kind_->setCurrentIndex(kindIndex < 0 ? 0 : kindIndex);
    ShowDevicesOf(kind_->currentText().toStdString(), current.device, current.loopback);
    connect(kind_, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        const std::string kind = text.toStdString();
        // A device name belongs to its kind: returning to the saved kind brings the saved device
        // back, any other kind starts with an empty field. The loopback text is carried over as it
        // stands.
        ShowDevicesOf(kind, kind == choice_.Current().kind ? choice_.Current().device : std::string(),
                      loopback_->currentText().toStdString());
    });
}

bool AudioCaptureDeviceDialog::IsLoopbackShown() const { return form_->isRowVisible(loopback_); }

void AudioCaptureDeviceDialog::ShowDevicesOf(const std::string& kind, const std::string& device,
                                             const std::string& loopback) {
    // The conditions run from left to right, so Request is reached only for an unlisted kind that
    // needs a device and was not asked for yet. The kind is noted only if Request succeeds; a
    // refused one is tried again the next time the kind is shown.
    if (lister_ && !choice_.IsListed(kind) && AudioCaptureDeviceChoice::NeedsDevice(kind) && !asked_.count(kind) &&
        lister_->Request(kind, target_.Id(), kDevicesListed))
        asked_.insert(kind);
    // True only between a request that was taken and the moment the choice reports the kind as
    // listed. A kind that was never asked for, as without a lister, does not count as waiting.
    listing_ = !choice_.IsListed(kind) && asked_.count(kind) != 0;
    Fill(device_, choice_.DevicesOf(kind), device);
    Fill(loopback_, choice_.LoopbackDevices(), loopback);
    const QString waiting = listing_ ? QString::fromUtf8("\u2026") : QString();
    device_->lineEdit()->setPlaceholderText(waiting);
    loopback_->lineEdit()->setPlaceholderText(waiting);
    device_->setEnabled(AudioCaptureDeviceChoice::NeedsDevice(kind) || kind == "Streaming");
    // Hides the label together with the field, and IsLoopbackShown reads the same row state.
    form_->setRowVisible(loopback_, AudioCaptureDeviceChoice::HasLoopback(kind));
}

intptr_t AudioCaptureDeviceDialog::OnDevicesListed(plat::msg::Payload& payload) {
    const auto* list = payload.As<CaptureDeviceList>();
    if (!list) return 0;
    // A failed listing offers nothing; the names can still be typed.
    choice_.SetDevices(list->kind, list->devices);
    // Loopback names are replaced only by an answer for a kind that has them, so another kind's
    // answer leaves the stored ones alone.
    if (AudioCaptureDeviceChoice::HasLoopback(list->kind)) choice_.SetLoopbackDevices(list->loopbacks);
    // What was typed meanwhile stays.
    if (list->kind == kind_->currentText().toStdString())
        ShowDevicesOf(list->kind, device_->currentText().toStdString(), loopback_->currentText().toStdString());
    return 0;
}

void AudioCaptureDeviceDialog::accept() {
    std::string error;
    if (!choice_.Accept(kind_->currentText().toStdString(), device_->currentText().toStdString(),
                        loopback_->currentText().toStdString(), channels_->text().toStdString(),
                        rate_->currentText().toStdString(), buffer_->text().toStdString(), &error)) {
        plat::gui::MessageBox(this, error, "Audio Capture Device", plat::gui::Buttons::Ok, plat::gui::Icon::Warning);
        return;
    }
    QDialog::accept();
}
