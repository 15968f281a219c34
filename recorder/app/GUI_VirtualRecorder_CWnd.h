#pragma once
#include <array>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CommonLibrary/CRecorderStatus.h"
#include "platform/gui/controls/HorizontalMeteredChannel.h"
#include "platform/gui/controls/chxButton.h"
#include "platform/gui/controls/control_widget.h"
#include "recorder/app/ShapedPictureWindow.h"

class CMainFrmVantor;
class CRecorderConfig;

// The recorder panel (control id 100): shaped from its picture, it shows the
// session title, a clock that runs while the record button is active, the
// start-up error text, the record button (id 1025) and one level meter per
// configured channel (ids 200 to 207, at most eight, four to a row).
//
// GUI thread only, except PostLevels, which any thread may call: the levels
// are carried to the GUI thread and applied there by SetLevels.
class GUI_VirtualRecorder_CWnd : public ShapedPictureWindow {
public:
    static constexpr int kMeterCount = 8;
    static constexpr int kRecordButtonId = 1025;
    static constexpr int kFirstMeterId = 200;

    GUI_VirtualRecorder_CWnd(CMainFrmVantor* frame, QWidget* parent, const std::string& graphicsFolder,
                             const CRecorderConfig* config);
    ~GUI_VirtualRecorder_CWnd() override;

    // "Recording Session: <job> ", the job "( unlabeled )" when empty; with a
    // recorder name "Recording Session: <job> - <name> ".
    static std::string TitleText(const std::string& job, const std::string& recorderName = std::string());
    // This panel's title: the job, and, while the window shows several
    // recorders, this recorder's location (else "Recorder <n>", counted from
    // 1 in the window's order), so each panel says whose meters it holds.
    std::string GetTitleText() const;
    // The running clock "hh:mm:ss AM" in twelve-hour form while recording,
    // else "--:--:--   ".
    static std::string ClockText(bool recording, const std::tm& local);

    struct Areas {
        plat::gui::Rect title, clock, meters, button;
        std::array<plat::gui::Rect, kMeterCount> meter{};
    };
    // The layout of a client rectangle for a record button picture of that
    // size and a channel count.
    static Areas ComputeLayout(const plat::gui::Rect& client, int buttonWidth, int buttonHeight, int channelCount);

    void SetLevels(const double* levels, int count);
    void SetLevel(int channel, double level);
    // Any thread.
    void PostLevels(std::vector<double> levels);
    void ShowGainControls(bool show);
    // Also passed to the meters of the configured channels.
    void SetDrawBorders(bool on) override;
    void SetRecordButtonActive(bool active);
    bool IsRecordButtonActive() const { return button_->IsActive(); }
    // Repaints the clock when 0.9 s or more passed since the last drawing.
    void RefreshClockIfDue();
    // Keeps a copy of the first recorder's status.
    void StoreRecorderStatus(const CRecorderStatus& status);
    const CRecorderStatus& GetRecorderStatus() const { return *status_; }

    // The recorder whose location the title shows and whose record button
    // this is (null for none); the window rebinds its panels when its
    // configuration's recorders are replaced.
    void SetRecorderConfig(const CRecorderConfig* config);
    const CRecorderConfig* GetRecorderConfig() const { return config_; }

    // What the record button asks for: start when inactive, stop (after the
    // question "Stop Recording?") when active.
    void SetRecordingHandlers(std::function<void(const CRecorderConfig*)> start,
                              std::function<void(const CRecorderConfig*)> stop);
    // The record button's command (WM_COMMAND 1025).
    void OnRecordButton();
    // Asks "Stop Recording?" (Yes/No); true on Yes. Every way of stopping a
    // recording by hand asks it: one key or click must not end the record.
    static bool AskStopRecording(QWidget* parent);

    // The number of meters in use (at most eight), once the device's real
    // channels are known: laid out again, meters past it hidden.
    void SetChannelCount(int count);
    int GetChannelCount() const { return channelCount_; }
    const Areas& GetAreas() const { return areas_; }
    plat::gui::HorizontalMeteredChannel& Meter(int i) { return *meters_[i]; }
    QWidget* MeterWidget(int i) { return meterWidgets_[i]; }
    plat::gui::chxButton& RecordButton() { return *button_; }
    QWidget* RecordButtonWidget() { return buttonWidget_; }
    double GetLastPaintTime() const { return lastPaintTime_; }
    // Draws the panel's content as of a local time (the clock's source).
    void DrawPanel(plat::gui::Canvas& canvas, const plat::gui::Rect& client, const std::tm& local);

protected:
    void DrawContent(plat::gui::Canvas& canvas, const plat::gui::Rect& client) override;
    void OnSize(const plat::gui::Rect& client) override;

private:
    CMainFrmVantor* frame_;
    const CRecorderConfig* config_;
    int channelCount_ = 0;
    std::unique_ptr<CRecorderStatus> status_;
    double lastPaintTime_ = 0.0;
    Areas areas_;
    std::unique_ptr<plat::gui::chxButton> button_;
    plat::gui::ControlWidget* buttonWidget_ = nullptr;
    std::array<std::unique_ptr<plat::gui::HorizontalMeteredChannel>, kMeterCount> meters_;
    std::array<plat::gui::ControlWidget*, kMeterCount> meterWidgets_{};
    std::function<void(const CRecorderConfig*)> startRecording_, stopRecording_;
};
