#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "player/kit/Win32_WindowlessButton.h"

// One channel of the player's channel strip (or the master): a level meter
// in the right two thirds of the control, a gain marker (a triangle pointing
// at the meter) dragged up and down over it, and a mute button underneath.
//
// The gain follows the marker: 2.0 with the marker at the meter's top, 0.0
// seven pixels above its bottom. A press in the meter column unmutes the
// channel and starts a drag; the release inside the column posts
// (gain message, control id, percent) to the parent, percent being the
// marker's height in the meter. The mute button belongs to the control:
// the control presses and releases it, the window never hands it events.
//
// Threads: pointer handling, Setup, SetPosition, Mute and Unmute run on the
// GUI thread; SetLevel runs on the audio output thread and only stores the
// level and queues a repaint when the meter picture changes; the feeder
// reads GetGain and IsMuted while the user drags. The fields they share are
// single atomic words: a value one drag step old is fine.
class Win32_AudioChannelControl : public Win32_WindowlessBase {
public:
    static constexpr float kMinimumGain = 0.0f, kMaximumGain = 2.0f;
    static constexpr int kMeterImages = 6;
    static constexpr uint32_t kBlueMarker = 0xFF2864FF, kRedMarker = 0xFFF02828, kMasterBar = 0xC855AFC0;

    // The main window passes an empty rectangle with both flags false for a
    // channel, both true for the master.
    Win32_AudioChannelControl(WindowlessParent* parent, int x, int y, int width, int height, int controlId,
                              bool blueMarker, bool noMeter);
    ~Win32_AudioChannelControl() override;

    // Makes the mute button (normal picture audible, pressed picture muted),
    // lays the control out and loads the six meter pictures
    // "Graphics\Meters_Vertical_0.png" (silent) to "_5.png" from the
    // program's archive; a missing one is null and its band draws nothing.
    void Setup(const std::string& normalImage, const std::string& pressedImage, int muteButtonId,
               uint32_t latchMessage, uint32_t unlatchMessage, uint32_t gainMessage);

    // Moves the control and lays it out again, which puts the marker back
    // in the middle of the meter.
    void SetPosition(int x, int y, int width, int height) override;
    // Moves the control, keeping its gain (and so its marker's place in the
    // meter) and its mute.
    void Relocate(const plat::gui::Rect& to);
    void OnMouseMove(int x, int y) override;
    void OnLeftButtonDown(int x, int y) override;
    void OnLeftButtonUp(int x, int y) override;
    void Draw(plat::gui::Canvas& canvas) override;
    using Win32_WindowlessBase::Draw;

    // level in [0, 100] (clamped); repaints only when the meter picture's
    // band changes. Any thread.
    void SetLevel(double level);
    double GetLevel() const { return level_.load(); }
    // The band a level shows: 0 up to 3, then 1 to 5 above 3, 25, 50, 75, 90.
    static int MeterBandFor(double level);
    // -1 until the first SetLevel.
    int SelectedMeterImage() const { return selected_.load(); }

    float GetGain() const;
    bool IsMuted() const;
    void Mute();
    void Unmute();
    // One pixel up or down per call, within the drag's limits; each step that
    // moves posts the gain message as a drag's end does.
    void NudgeUp();
    void NudgeDown();

    bool IsGainChanged() const { return gainChanged_; }
    void SetGainChanged() { gainChanged_ = true; }
    void ClearGainChanged() { gainChanged_ = false; }
    bool IsDragging() const { return dragging_; }

    // Left, top, right, bottom in the parent's client coordinates.
    struct MeterRect {
        int left = 0, top = 0, right = 0, bottom = 0;
    };
    MeterRect GetMeterRect() const { return {meterLeft_, meterTop_.load(), meterRight_, meterBottom_.load()}; }
    plat::gui::Point GetMarker() const { return {markerX_, markerY_.load()}; }
    Win32_WindowlessPushButton* MuteButton() const { return muteButton_.get(); }
    // The meter pictures without the archive (tests, other owners).
    void SetMeterImage(int band, Win32_WindowlessButton::Picture picture);

private:
    void Layout();
    int ClampMarker(int y) const;
    bool InMeterColumn(int x, int y) const;
    // The marker's height in the meter as a drag's end reports it.
    int DragPercent() const;
    void PostGain(int percent) const;

    bool blueMarker_, noMeter_;
    int meterLeft_ = 0, meterRight_ = 0, markerX_ = 0;
    std::atomic<int> meterTop_{0}, meterBottom_{0}, markerY_{0};
    std::atomic<double> level_{0.0};
    std::atomic<int> selected_{-1};
    std::array<Win32_WindowlessButton::Picture, kMeterImages> meterImages_;
    std::unique_ptr<Win32_WindowlessPushButton> muteButton_;
    std::atomic<bool> muted_{false};
    bool dragging_ = false, gainChanged_ = false;
    uint32_t gainMessage_ = 0;
};
