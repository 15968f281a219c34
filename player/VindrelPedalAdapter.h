#pragma once
#include "player/PedalJog.h"
#include "player/VindrelUserInterface.h"

// What the pedal drives: the window's transport, its time slider model and
// the winding buttons, whose pressed pictures show the jog.
class VindrelUserInterface::PedalAdapter : public PedalTarget {
public:
    explicit PedalAdapter(VindrelUserInterface* window) : window_(window) {}
    void Play() override;
    void Pause() override;
    void SeekTo(double seconds) override;
    TimeSliderModel& Slider() override;
    bool SetWindingPressed(Winding which, bool pressed) override;
    bool WindingPressed(Winding which) const override;

private:
    VindrelUserInterface* window_;
};
