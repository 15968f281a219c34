#pragma once
#include <QObject>
#include <QTimer>
#include <cstdint>

class TimeSliderModel;

// What the pedal drives in the player: the transport, the time slider and
// the two winding buttons (fast forward 102, rewind 100), whose pressed
// state is the jog's memory of which pedal is held, so a mouse press on a
// winding button keeps a jog going too. The main window implements it.
class PedalTarget {
public:
    enum class Winding { Forward, Backward };
    virtual ~PedalTarget() = default;
    virtual void Play() = 0;
    virtual void Pause() = 0;
    // Moves playback (paused) to seconds.
    virtual void SeekTo(double seconds) = 0;
    virtual TimeSliderModel& Slider() = 0;
    // False when the button does not exist.
    virtual bool SetWindingPressed(Winding which, bool pressed) = 0;
    virtual bool WindingPressed(Winding which) const = 0;
};

// The foot pedal's state byte turned into play, pause and seeks, and the
// jog: while a winding pedal is held the slider moves one step at once (2
// ms) and then every 200 ms, jumping over gaps between recorded blocks and
// clamped to the slider's range; releasing the pedal seeks there.
//
// Bit 0 is the left pedal, bit 1 the centre and bit 2 the right; the
// orientation (0, 1, 2) says which does what, as the configuration's texts
// name them. Every pedal whose bit changed is acted on, in the order play,
// fast forward, rewind. The play pedal's release steps back by "Rewind on
// Play (seconds)". Runs on the GUI thread; the jog timer is a single-shot
// GUI-thread timer, and a tick that comes after the release finds no
// winding button pressed and ends the jog.
class PedalJog : public QObject {
public:
    static constexpr int kFirstStepMs = 2, kStepMs = 200;
    enum Pedal : uint8_t { kNone = 0, kPlay = 1, kFastForward = 2, kRewind = 3 };

    explicit PedalJog(PedalTarget* target);

    // The settings the pedal reads at each use.
    void SetOrientation(int orientation) { orientation_ = orientation; }
    void SetDurations(int advanceSeconds, int rewindSeconds) {
        advanceSeconds_ = advanceSeconds;
        rewindSeconds_ = rewindSeconds;
    }
    void SetRewindOnPlaySeconds(int seconds) { rewindOnPlaySeconds_ = seconds; }

    // A report's state byte (byte 1); bits above the third are ignored.
    void HandlePedalState(uint8_t state);
    // One jog step (the timer's tick).
    void handleJogTimer();
    bool JogPending() const { return jogTimer_.isActive(); }
    // Which pedal a bit (0 left, 1 centre, 2 right) is under an orientation.
    static Pedal PedalOf(int bit, int orientation);

private:
    PedalTarget* target_;
    QTimer jogTimer_;
    uint8_t lastPedalState_ = 0;
    int orientation_ = 0;
    int advanceSeconds_ = 5, rewindSeconds_ = 5, rewindOnPlaySeconds_ = 5;
};
