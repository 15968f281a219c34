/*
 * Lays out and paints the recorder panel and turns clicks on its record button into start and stop
 * callbacks. OnSize stores the rectangles from ComputeLayout in areas_, which places the child
 * widgets and is read again by the drawing and clock code, so a layout must precede painting. The
 * active state of the button decides the clock's text and colour and what a click means. Levels
 * reach the meters directly through SetLevels or SetLevel, or queued through PostLevels.
 */
#include "recorder/app/GUI_VirtualRecorder_CWnd.h"

#include <QMetaObject>
#include <algorithm>
#include <QPointer>

#include "CommonLibrary/CRecorderConfig.h"
#include "CommonLibrary/ChxAnnotation.h"
#include "platform/fmt/c_format.h"
#include "platform/time/engine_clock.h"
#include "platform/gui/image_utilities.h"
#include "platform/gui/message_box.h"
#include "platform/gui/window_shape.h"
#include "recorder/app/CMainFrmVantor.h"
#include "platform/gui/artwork_sizes.h"

namespace {

using plat::gui::Argb;
using plat::gui::Rect;

double NowSeconds() { return plat::SystemClock().WallSeconds(); }

std::tm LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

// A picture that cannot be loaded gives a null pointer, not an empty image, so users of the result
// must allow for null.
std::shared_ptr<const plat::gui::CanvasImage> LoadCanvasPicture(const std::string& path) {
    QImage image = plat::gui::LoadPicture(path);
    if (image.isNull()) return nullptr;
    return std::make_shared<plat::gui::QtCanvasImage>(std::move(image));
}

constexpr Argb kBorderGreen{255, 50, 250, 50};

}  // namespace

GUI_VirtualRecorder_CWnd::GUI_VirtualRecorder_CWnd(CMainFrmVantor* frame, QWidget* parent,
                                                   const std::string& graphicsFolder, const CRecorderConfig* config)
    : ShapedPictureWindow(parent, graphicsFolder + artwork::kPanelFile,
                          QSize(artwork::kPanelWidth, artwork::kPanelHeight)),
      frame_(frame), config_(config), status_(std::make_unique<CRecorderStatus>()) {
    setObjectName("100");
    // This count is not clamped here, which is why the loops that use channelCount_ also stop at
    // kMeterCount.
    if (config) channelCount_ = const_cast<CRecorderConfig*>(config)->GetChannelCount();
    // Runs before the meters exist. SetDrawBorders skips null meters for this reason, and each
    // meter takes over the flag when it is created below.
    SetDrawBorders(true);

    button_ = std::make_unique<plat::gui::chxButton>(graphicsFolder + "Record", kRecordButtonId, LoadCanvasPicture,
                                                     this, [this](int) {
                                                         // Posted, as the button's command is.
                                                         QMetaObject::invokeMethod(
                                                             this, [this] { OnRecordButton(); }, Qt::QueuedConnection);
                                                     });
    buttonWidget_ = new plat::gui::ControlWidget(button_.get(), this);
    buttonWidget_->setObjectName(QString::number(kRecordButtonId));

    // The band pictures are loaded once and handed to each meter, so their order in the vector
    // must follow the band number.
    std::vector<plat::gui::HorizontalMeteredChannel::Picture> pictures;
    for (int band = 0; band < artwork::kMeterBands; ++band) {
        pictures.push_back(LoadCanvasPicture(graphicsFolder + plat::Format(artwork::kMeterFileFormat, band)));
    }
    for (int i = 0; i < kMeterCount; ++i) {
        meters_[i] = std::make_unique<plat::gui::HorizontalMeteredChannel>();
        auto* widget = new plat::gui::ControlWidget(meters_[i].get(), this);
        widget->setObjectName(QString::number(kFirstMeterId + i));
        meters_[i]->Create(kFirstMeterId + i, i, pictures, this, nullptr, [widget] { widget->update(); });
        meters_[i]->SetDrawBorder(GetDrawBorders());
        // Meters start hidden, whatever the channel count. SetChannelCount shows them, or
        // SetLevels when the first level arrives.
        widget->hide();
        meterWidgets_[i] = widget;
    }
    // The first layout has to wait until here because OnSize uses the button and the meter
    // widgets.
    OnSize({0, 0, width(), height()});
}

GUI_VirtualRecorder_CWnd::~GUI_VirtualRecorder_CWnd() {
    // The widgets refer to the controls: they go first.
    delete buttonWidget_;
    // Left to Qt, these children would be deleted by the QWidget base destructor, after the
    // unique_ptr members had already destroyed the controls they point to.
    for (auto* w : meterWidgets_) delete w;
}

std::string GUI_VirtualRecorder_CWnd::TitleText(const std::string& job, const std::string& recorderName) {
    const char* shownJob = job.empty() ? "( unlabeled )" : job.c_str();
    if (recorderName.empty()) return plat::Format("Recording Session: %s ", shownJob);
    return plat::Format("Recording Session: %s - %s ", shownJob, recorderName.c_str());
}

// The name is chosen in steps: none without a frame or with fewer than two panels, then a
// non-empty Location, then the position in the frame's list. The third panel without a location
// reads "Recorder 3", and a panel not in the list shows the job alone.
std::string GUI_VirtualRecorder_CWnd::GetTitleText() const {
    if (!frame_) return TitleText(std::string());
    const std::string job = frame_->GetJobDescription();
    const std::vector<GUI_VirtualRecorder_CWnd*>& panels = frame_->GetRecorderPanels();
    if (panels.size() < 2) return TitleText(job);
    if (config_ && !config_->Location.empty()) return TitleText(job, config_->Location);
    const auto self = std::find(panels.begin(), panels.end(), this);
    if (self == panels.end()) return TitleText(job);
    return TitleText(job, plat::Format("Recorder %d", static_cast<int>(self - panels.begin()) + 1));
}

std::string GUI_VirtualRecorder_CWnd::ClockText(bool recording, const std::tm& local) {
    if (!recording) return "--:--:--   ";
    return ChxAnnotation::FormatTwelveHour(local.tm_hour, local.tm_min, local.tm_sec);
}

// Pure arithmetic on its arguments, so it can be called without a panel. For a client of 1000 by
// 300 at the origin the title ends at y 34, and the meter area is 792 by 246 at (200, 44). That
// gives cells of 198 by 123, so meter 5 (second column, second row) lies at (398, 167).
GUI_VirtualRecorder_CWnd::Areas GUI_VirtualRecorder_CWnd::ComputeLayout(const Rect& client, int buttonWidth,
                                                                       int buttonHeight, int channelCount) {
    Areas a;
    const int L = client.x, T = client.y, R = client.x + client.w, B = client.y + client.h;
    a.title = {L + 8, T + 8, R - 4 - (L + 8), 26};
    const int titleBottom = a.title.y + a.title.h;
    // Without its picture the button keeps the generated picture's height,
    // so it stays reachable.
    const int scaled = buttonWidth > 0 ? static_cast<int>(buttonHeight * 144.0 / buttonWidth) : artwork::kRecordHeight;
    // The bottom edge is 90 + scaled while the top is 94, so a scaled height of 72 leaves a button
    // 68 high.
    a.button = {10, 94, 144, 90 + scaled - 94};
    a.clock = {10, titleBottom + 10, 144, a.button.y - 2 - (titleBottom + 10)};
    a.meters = {200, titleBottom + 10, R - 8 - 200, B - 10 - (titleBottom + 10)};
    const int columnWidth = a.meters.w / 4, rowHeight = a.meters.h / 2;
    // Entries past the channel count keep their default rectangle, which OnSize tests with Empty.
    for (int i = 0; i < kMeterCount && i < channelCount; ++i) {
        a.meter[i] = {a.meters.x + (i % 4) * columnWidth, a.meters.y + (i / 4) * rowHeight, columnWidth, rowHeight};
    }
    return a;
}

void GUI_VirtualRecorder_CWnd::OnSize(const Rect& client) {
    // Without the button there is no picture size to lay out from, and the child widgets may not
    // exist yet.
    if (!button_) return;
    areas_ = ComputeLayout(client, button_->GetPictureWidth(), button_->GetPictureHeight(), channelCount_);
    const Rect& b = areas_.button;
    // A very flat picture (scaled below 4) makes the computed height negative, so it is raised to
    // 0.
    buttonWidget_->setGeometry(b.x, b.y, b.w, std::max(0, b.h));
    for (int i = 0; i < kMeterCount; ++i) {
        const Rect& m = areas_.meter[i];
        if (!m.Empty()) meterWidgets_[i]->setGeometry(m.x, m.y, m.w, m.h);
    }
}

// Out-of-range counts are clamped, so 12 becomes 8 and -1 becomes 0. The layout runs before the
// loop so that a meter has its place when it is shown.
void GUI_VirtualRecorder_CWnd::SetChannelCount(int count) {
    channelCount_ = std::clamp(count, 0, kMeterCount);
    OnSize({0, 0, width(), height()});
    for (int i = 0; i < kMeterCount; ++i) {
        if (i < channelCount_) {
            meters_[i]->SetDrawBorder(GetDrawBorders());
            meterWidgets_[i]->show();
        } else {
            meterWidgets_[i]->hide();
        }
    }
    update();
}

void GUI_VirtualRecorder_CWnd::SetLevels(const double* levels, int count) {
    count = std::min(count, kMeterCount);
    for (int i = 0; i < count; ++i) {
        // isHidden reports the widget's own flag, so a meter is not taken for hidden merely
        // because the window around it is not on screen.
        if (meterWidgets_[i]->isHidden()) {
            meters_[i]->SetDrawBorder(GetDrawBorders());
            meterWidgets_[i]->show();
        }
        meters_[i]->SetLevel(levels[i]);
    }
}

void GUI_VirtualRecorder_CWnd::SetLevel(int channel, double level) {
    if (channel >= 0 && channel < kMeterCount) meters_[channel]->SetLevel(level);
}

// The vector is moved into the queued call, so the sender keeps no buffer alive and does not wait
// for the GUI thread. The guarded pointer is tested again when the call runs.
void GUI_VirtualRecorder_CWnd::PostLevels(std::vector<double> levels) {
    QPointer<GUI_VirtualRecorder_CWnd> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, levels = std::move(levels)] {
            if (self) self->SetLevels(levels.data(), static_cast<int>(levels.size()));
        },
        Qt::QueuedConnection);
}

void GUI_VirtualRecorder_CWnd::ShowGainControls(bool show) {
    for (int i = 0; i < kMeterCount && i < channelCount_; ++i) meters_[i]->ShowGainControl(show);
    update();
}

void GUI_VirtualRecorder_CWnd::SetDrawBorders(bool on) {
    ShapedPictureWindow::SetDrawBorders(on);
    for (int i = 0; i < kMeterCount && i < channelCount_; ++i) {
        if (!meters_[i]) continue;
        meters_[i]->SetDrawBorder(on);
        meterWidgets_[i]->update();
    }
}

void GUI_VirtualRecorder_CWnd::SetRecordButtonActive(bool active) {
    // Repeated calls with the same state cost no repaint.
    if (button_->IsActive() == active) return;
    button_->SetActive(active);
    buttonWidget_->update();
    // The whole panel is repainted too, because the clock's text and colour follow the button's
    // state.
    update();
}

void GUI_VirtualRecorder_CWnd::RefreshClockIfDue() {
    // DrawPanel sets lastPaintTime_ on every paint, whatever caused it. After a paint at 10.0 s a
    // call at 10.5 s does nothing and one at 11.0 s repaints the clock area.
    if (NowSeconds() - lastPaintTime_ >= 0.9) {
        const Rect& c = areas_.clock;
        update(c.x, c.y, c.w, c.h);
    }
}

// A new object replaces the old one, so a reference taken earlier from GetRecorderStatus must not
// be used after this call.
void GUI_VirtualRecorder_CWnd::StoreRecorderStatus(const CRecorderStatus& s) {
    status_ = std::make_unique<CRecorderStatus>(s.sessionStartedTime, s.recordingStartedTime, s.recorderTime,
                                                s.recordingStatus, s.diskSpaceRemainingInSeconds,
                                                s.audioDriverStatus, s.status, s.assignedUser, s.timezoneOffset,
                                                s.activeChannelCount);
}

void GUI_VirtualRecorder_CWnd::SetRecorderConfig(const CRecorderConfig* config) {
    // The pointer is borrowed: the title reads Location through it at each paint, so the owner
    // must rebind or clear it before freeing the configuration.
    config_ = config;
    update();
}

void GUI_VirtualRecorder_CWnd::SetRecordingHandlers(std::function<void(const CRecorderConfig*)> start,
                                                    std::function<void(const CRecorderConfig*)> stop) {
    startRecording_ = std::move(start);
    stopRecording_ = std::move(stop);
}

// Starting leaves the button inactive here; whoever learns that recording has begun calls
// SetRecordButtonActive(true). Stopping switches it off at once, after the stop handler has
// returned. Handlers that are not set are skipped.
void GUI_VirtualRecorder_CWnd::OnRecordButton() {
    if (!button_->IsActive()) {
        if (startRecording_) startRecording_(config_);
        return;
    }
    if (!AskStopRecording(this)) return;
    if (stopRecording_) stopRecording_(config_);
    SetRecordButtonActive(false);
}

bool GUI_VirtualRecorder_CWnd::AskStopRecording(QWidget* parent) {
    // Enter keeps the hearing recording: stopping takes Yes itself.
    return plat::gui::MessageBox(parent, "Stop Recording?", "", plat::gui::Buttons::YesNo,
                                 plat::gui::Icon::Question, plat::gui::kIdNo) == plat::gui::kIdYes;
}

void GUI_VirtualRecorder_CWnd::DrawContent(plat::gui::Canvas& canvas, const Rect& client) {
    DrawPanel(canvas, client, LocalNow());
}

// The rectangles come from areas_, as the last OnSize left them, and not from the client argument.
// The time is passed in so that the clock's text depends only on the arguments and the button.
void GUI_VirtualRecorder_CWnd::DrawPanel(plat::gui::Canvas& canvas, const Rect&, const std::tm& local) {
    if (GetDrawBorders()) {
        canvas.DrawRect(areas_.meters, kBorderGreen);
        canvas.DrawRect(areas_.title, kBorderGreen);
        canvas.DrawRect(areas_.clock, kBorderGreen);
    }
    lastPaintTime_ = NowSeconds();
    // Alpha 245 in every text: a transparency of 10.
    const Rect& t = areas_.title;
    plat::gui::DrawTextWithGdiplus(canvas, GetTitleText(), t.x, t.y, t.w, t.h, 16, 10, false, 0, 50, 50, 190,
                                   "Verdana", 0);
    const bool recording = button_->IsActive();
    const Rect& c = areas_.clock;
    // Only r, g and b are passed on below; the transparency of the clock text comes from the
    // argument 10.
    const Argb clock = recording ? Argb{245, 230, 15, 15} : Argb{245, 80, 80, 200};
    plat::gui::DrawTextWithGdiplus(canvas, ClockText(recording, local), c.x, c.y, c.w, c.h, 18, 10, false, 1, clock.r,
                                   clock.g, clock.b, "Consolas", 1);
    // Asked again at each paint, so the message goes away with the next repaint once the frame
    // returns an empty text. It is drawn in the meter area, starting 20 pixels below its top.
    const std::string error = frame_ ? frame_->GetStartupErrorText() : std::string();
    if (!error.empty()) {
        const Rect& m = areas_.meters;
        plat::gui::DrawTextWithGdiplus(canvas, error, m.x, m.y + 20, m.w, m.h - 20, 18, 10, false, 1, 230, 65, 39,
                                       "Consolas", 0);
    }
}
