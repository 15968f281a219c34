#include "recorder/app/AnnotateDialog.h"

#include <algorithm>

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QPainter>
#include <QPlainTextEdit>

#include "CommonLibrary/ByteOrder.h"
#include "CommonLibrary/ChxAnnotation.h"
#include "CommonLibrary/SystemHelpers.h"
#include "CommonLibrary/WallClockTime.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "platform/gui/image_utilities.h"
#include "platform/gui/painter_canvas.h"
#include "platform/time/engine_clock.h"
#include "recorder/app/CMainFrmVantor.h"
#include "platform/fmt/c_format.h"
#include "recorder/engine/virtual/AnnotationQueue.h"
#include "CommonLibrary/AnnotationStore.h"

namespace {

constexpr size_t kMaxFieldText = 1024;
constexpr int kEscape = 27, kEnter = 13, kBackspace = 8, kF1 = 112;
// How often the waiting sign looks at the queue.
constexpr int kWaitingRefreshMs = 250;

std::string Cut(std::string text) {
    if (text.size() > kMaxFieldText) text.resize(kMaxFieldText);
    return text;
}

}  // namespace

AnnotateDialog::AnnotateDialog(CMainFrmVantor* frame, QWidget* parent, std::string optionsPath)
    : QWidget(parent), IAmLoggable("AnnotateDialog"), frame_(frame), clock_(&plat::SystemClock()) {
    setObjectName("137");
    // 409 by 26 dialog units of the strip's template.
    setFixedSize(614, kBaseHeight);
    auto* layout = new QHBoxLayout(this);
    // The clock box is painted in the space left of the speaker field; the
    // waiting sign, when shown, sits under the fields.
    layout->setContentsMargins(110, 6, 6, 6);
    layout->setAlignment(Qt::AlignTop);
    speaker_ = new QLineEdit;
    speaker_->setObjectName("1004");
    speaker_->setPlaceholderText("Speaker");
    event_ = new QPlainTextEdit;
    event_->setObjectName("1003");
    event_->setPlaceholderText("Event");
    layout->addWidget(speaker_, 1);
    layout->addWidget(event_, 3);
    speaker_->installEventFilter(this);
    event_->installEventFilter(this);
    connect(event_, &QPlainTextEdit::textChanged, this, [this] { OnEventTextChanged(); });
    speaker_->setFixedHeight(kBaseHeight - 12);
    event_->setFixedHeight(kBaseHeight - 12);
    waiting_ = new QLabel(this);
    waiting_->setObjectName("annotationsWaiting");
    waiting_->setWordWrap(true);
    waiting_->setGeometry(6, kBaseHeight - 2, width() - 12, kWaitingLineHeight - 4);
    waiting_->hide();
    waitingTimer_ = new QTimer(this);
    waitingTimer_->setInterval(kWaitingRefreshMs);
    connect(waitingTimer_, &QTimer::timeout, this, [this] { RefreshWaitingSign(); });
    LoadOptions(optionsPath.empty() ? DefaultOptionsPath() : optionsPath);
    LoadHotkeys();
}

AnnotateDialog::~AnnotateDialog() = default;

bool AnnotateDialog::WaitUntilStored(int timeoutMs) { return !queue_ || queue_->WaitUntilStored(timeoutMs); }

std::string AnnotateDialog::GetWaitingText() const { return lastWaitingText_; }

std::string AnnotateDialog::WaitingText(const AnnotationQueue::State& state, const std::string& journal) {
    using Cause = AnnotationQueue::Cause;
    if (state.waiting <= 0 || (state.cause == Cause::None && !state.journalFailed)) return {};
    const std::string count =
        plat::Format(state.waiting == 1 ? "%d annotation" : "%d annotations", state.waiting);
    std::string text;
    switch (state.cause) {
        case Cause::HeldByAnotherProgram: text = std::string(AnnotationQueue::kHeldText) + "."; break;
        case Cause::DatabaseUnreadable:
            // Where they wait, and what lets them in.
            text = "The day database " + state.databasePath + " cannot be read; " + count +
                   (state.waiting == 1 ? " is" : " are") + " kept in " + journal +
                   " and will be stored once the file is mended or set aside.";
            break;
        case Cause::DatabaseNotWritten:
            text = count + (state.waiting == 1 ? " waits" : " wait") +
                   " to be stored: the day database cannot be written (" + state.reason + "). Kept in " + journal +
                   ".";
            break;
        case Cause::None: text = count + (state.waiting == 1 ? " waits" : " wait") + " to be stored."; break;
    }
    if (state.journalFailed) text += " Kept in memory only: the journal beside the day database cannot be written.";
    return text;
}

void AnnotateDialog::RefreshWaitingSign() {
    if (!queue_) return;
    const std::string text = WaitingText(queue_->GetState(), queue_->JournalPath());
    if (text == lastWaitingText_) return;
    // Each new sign is logged once, as shown.
    if (!text.empty()) LogError(" * Annotations: " + text);
    lastWaitingText_ = text;
    const bool show = !text.empty();
    int height = kBaseHeight;
    if (show) {
        // Its look is set when first shown: a style sheet costs the
        // window's start a style of its own, for a sign rarely seen.
        if (waiting_->styleSheet().isEmpty())
            waiting_->setStyleSheet("QLabel { background: rgb(255, 196, 40); color: rgb(60, 30, 0); "
                                    "font-weight: bold; border: 1px solid rgb(170, 110, 0); padding: 1px 4px; }");
        // A path may break after any "/": the sign shows all of it.
        QString shown = QString::fromStdString(text);
        shown.replace(QLatin1Char('/'), QStringLiteral("/\u200B"));
        waiting_->setText(shown);
        const int lines = std::max(kWaitingLineHeight - 4, waiting_->heightForWidth(waiting_->width()));
        waiting_->setFixedHeight(lines);
        height = kBaseHeight + lines + 4;
    }
    waiting_->setVisible(show);
    if (height == this->height()) return;
    setFixedHeight(height);
    // In the frame's stack the children below move.
    if (frame_ && parentWidget() && parentWidget() == frame_->GetClientArea()) frame_->RecalcFrameLayout();
}

std::string AnnotateDialog::DefaultOptionsPath() {
    const std::string folder = GetProgramDataFolder("Tamberlo", "Recorder");
    return folder.empty() ? std::string() : plat::path::Join(folder, "annotationoptions.conf");
}

void AnnotateDialog::LoadOptions(const std::string& optionsPath) {
    // Byte 0 bit 0: the speaker field is disabled (speakers only from
    // hotkeys); bytes 1-2: the submit length, signed 16-bit little-endian.
    std::string bytes;
    // Nothing writes the file; without it the defaults stand.
    if (optionsPath.empty() || !plat::fs::Exists(optionsPath) || !plat::fs::ReadFile(optionsPath, &bytes, plat::fs::kMaxSettingsFileBytes)) return;
    if (!bytes.empty() && (static_cast<unsigned char>(bytes[0]) & 1)) speaker_->setEnabled(false);
    if (bytes.size() >= 3) {
        submitLength_ = static_cast<short>(ReadUInt16LE(reinterpret_cast<const uint8_t*>(bytes.data()), 1));
    }
}

void AnnotateDialog::OpenSessionDatabase(const std::string& databaseFolder, const std::string& location) {
    databaseFolder_ = databaseFolder;
    location_ = location;
    // The queue of the first call stays for the life of the window: the
    // recorders store through it too, and each entry goes to the database
    // of its own date.
    if (queue_) return;
    store_ = std::make_unique<AnnotationStore>(databaseFolder, location, this);
    queue_ = std::make_unique<AnnotationQueue>(store_.get(), AnnotationQueue::JournalPathFor(databaseFolder, location),
                                               this);
    if (!queue_->Start()) LogError("ERROR: the annotation store's threads did not start");
    waitingTimer_->start();
}

bool AnnotateDialog::AddAnnotation(const ChxAnnotation& annotation) {
    if (!queue_) return false;
    return queue_->Submit(annotation);
}

bool AnnotateDialog::HasNoAnnotations() { return !store_ || store_->GetDatabase().GetAnnotationCount() == 0; }

void AnnotateDialog::LoadHotkeys() {
    if (!frame_) return;
    const std::string root = frame_->GetRootFolder();
    if (root.empty()) return;
    const std::string path = ctqHotkeyCollection::FilePath(root, frame_->GetJobDescription());
    if (!hotkeys_.LoadFile(path, true)) LogDiagnostic(" * LoadHotkeys, cannot read " + path);
}

void AnnotateDialog::FocusSpeakerField() {
    focused_ = Field::Speaker;
    speaker_->setFocus();
}

void AnnotateDialog::FocusEventField() {
    focused_ = Field::Event;
    event_->setFocus();
}

void AnnotateDialog::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    FocusSpeakerField();
}

bool AnnotateDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) focused_ = watched == speaker_ ? Field::Speaker : Field::Event;
    return QWidget::eventFilter(watched, event);
}

std::string AnnotateDialog::SpeakerText() const { return Cut(speaker_->text().toStdString()); }
std::string AnnotateDialog::EventText() const { return Cut(event_->toPlainText().toStdString()); }

void AnnotateDialog::ClearFields() {
    clearing_ = true;
    speaker_->clear();
    event_->clear();
    clearing_ = false;
    timeStamp_ = 0;
    update();
}

void AnnotateDialog::Stamp() {
    timeStamp_ = clock_->WallSeconds();
    update();
}

std::string AnnotateDialog::GetClockText() const {
    if (timeStamp_ <= 0) return "--:--:--";
    WallClockTime time(timeStamp_, 0);
    time.SetTzOffsetSeconds(WallClockTime().GetTzOffsetSeconds());
    int hour = 0, minute = 0, second = 0;
    time.GetTimeOfDay(&hour, &minute, &second);
    return ChxAnnotation::FormatTwelveHour(hour, minute, second);
}

void AnnotateDialog::StoreTyped(const std::string& speaker, const std::string& event) {
    ChxAnnotation annotation;
    annotation.labeltitle = "speaker";
    annotation.labeldata = speaker;
    annotation.event = event;
    annotation.location = location_;
    // Without a stamp the store dates it when it is stored.
    if (timeStamp_ > 0) annotation.SetTime(timeStamp_);
    AddAnnotation(annotation);
}

bool AnnotateDialog::HandleKeyMessage(const plat::gui::KeyMessage& message) {
    if (seenKeys_.size() >= kSeenKeysKept) seenKeys_.erase(seenKeys_.begin());
    seenKeys_.push_back(message);
    switch (message.message) {
        case plat::gui::kWmKeyDown:
        case plat::gui::kWmSysKeyDown:
            return HandleKeyDown(message);
        case plat::gui::kWmKeyUp:
        case plat::gui::kWmSysKeyUp:
            return HandleKeyUp(message);
        default:
            return false;
    }
}

bool AnnotateDialog::HandleKeyDown(const plat::gui::KeyMessage& message) {
    namespace vk = plat::gui::vk;
    const int key = message.vk;
    bool hotkeyMatched = false;
    bool result = true;
    if (key != vk::kShift && key != vk::kControl) {
        // The modifiers the event carries: a Shift released while another
        // window had the focus is not held, whatever this window last saw.
        hotkeyMatched = HandleHotkey(key, message.ctrl, message.shift);
        // An Alt chord that reached the strip is no shortcut (those are
        // taken before a key goes to any window) and no hotkey: the fields
        // would type its letter, so it goes no further.
        result = hotkeyMatched || (message.alt && key != vk::kMenu);
    }
    if (key == kEscape) {
        ClearFields();
        result = true;
    } else if (key == kEnter) {
        result = true;
        if (focused_ == Field::Event) {
            const std::string speaker = SpeakerText();
            const std::string event = EventText();
            if (!speaker.empty() || !event.empty()) {
                StoreTyped(speaker, event);
                ClearFields();
            }
            FocusSpeakerField();
        } else if (focused_ == Field::Speaker) {
            FocusEventField();
        }
    } else if (key == kF1) {
        update();
        result = true;
    } else if (key == kBackspace) {
        if (SpeakerText().empty() && EventText().empty()) ClearFields();
    } else if (!hotkeyMatched && timeStamp_ == 0 && StartsEntry(message)) {
        Stamp();
    }
    return result;
}

bool AnnotateDialog::StartsEntry(const plat::gui::KeyMessage& message) const {
    // A key that types a character does (AltGr's characters too); so do the
    // space, page, arrow, digit, letter and keypad digit keys, but not with
    // Ctrl or Alt held: Ctrl+C or Alt+F types nothing, and a stamp taken
    // then would date the next annotation from a moment nobody wrote at.
    if (message.typesCharacter) return true;
    const int key = message.vk;
    const bool stampKey = (key >= 32 && key <= 90) || (key >= 96 && key <= 105);
    return stampKey && !message.commandModifier;
}

bool AnnotateDialog::HandleKeyUp(const plat::gui::KeyMessage& message) {
    if (message.vk == kF1) update();
    // Key releases never reach the fields.
    return true;
}

bool AnnotateDialog::HandleHotkey(int key, bool ctrl, bool shift) {
    ctqHotkey probe;
    probe._nKeyCode = key;
    probe._bCtrl = ctrl;
    probe._bShift = shift;
    const ctqHotkey* hotkey = hotkeys_.GetHotkey(static_cast<int>(hotkeys_.GetIndexIfAlreadyExists(&probe)));
    if (!hotkey) return false;
    if (hotkey->_bAutoSubmit) {
        Stamp();
        StoreTyped(hotkey->_sSpeakerText, hotkey->_sEventText);
        ClearFields();
        return true;
    }
    if (!hotkey->_sSpeakerText.empty()) {
        speaker_->setText(QString::fromStdString(hotkey->_sSpeakerText));
        Stamp();
    }
    if (!hotkey->_sEventText.empty()) {
        event_->setPlainText(QString::fromStdString(hotkey->_sEventText));
        Stamp();
    }
    if (hotkey->_bAutoTab) FocusEventField();
    return true;
}

void AnnotateDialog::OnEventTextChanged() {
    if (clearing_) return;
    const std::string event = EventText();
    const std::string speaker = SpeakerText();
    const bool longEnough = submitLength_ > 0 && !event.empty() && event.back() == ' ' &&
                            event.size() > static_cast<size_t>(submitLength_);
    if (longEnough || event.find('\n') != std::string::npos) {
        StoreTyped(speaker, event);
        ClearFields();
    }
}

void AnnotateDialog::paintEvent(QPaintEvent*) {
    const QRect field = speaker_->geometry();
    const QRect box(0, field.top(), field.left(), field.height());
    if (box.width() <= 0 || box.height() <= 0) return;
    QPixmap pixmap(box.size());
    pixmap.fill(QColor(180, 180, 180, 220));
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        plat::gui::PainterCanvas canvas(&painter);
        plat::gui::DrawTextWithGdiplus(canvas, GetClockText(), 0, 0, box.width(), box.height(), 14, 0, false, 1, 0, 0,
                                       0, "Consolas", 0);
        painter.setPen(QPen(QColor(25, 25, 25, 220), 2));
        painter.drawRect(0, 0, box.width(), box.height());
    }
    QPainter(this).drawPixmap(box.topLeft(), pixmap);
}
