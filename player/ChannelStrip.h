#pragma once
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

// What the channel strip holds that playback reads: a gain and a mute for
// every channel and for the master, and the meter levels playback measured.
//
// Two immutable snapshots, each replaced whole (copy on write) under a short
// lock and handed out as a shared pointer, so a reader keeps one consistent
// strip for a whole time step or callback while the GUI thread adds, drops
// or changes channels:
// - Settings: gains and mutes. The GUI thread writes them (the channel
//   controls drive SetGain and SetMuted; a session opening or the live
//   refresh drives SetChannelCount); the feeder takes them once per step.
// - Levels: per channel and master, 0..1000 (1000 x the power level). The
//   audio player's output thread publishes them; the GUI thread draws them.
//
// Any thread may call any member.
class ChannelStrip {
public:
    // The master is addressed as channel kMaster.
    static constexpr int kMaster = -1;
    static constexpr float kMinimumGain = 0.0f;
    static constexpr float kMaximumGain = 2.0f;

    struct Channel {
        float gain = 1.0f;
        bool muted = false;
    };
    struct Settings {
        std::vector<Channel> channels;
        Channel master;
    };
    struct Levels {
        std::vector<double> channels;
        double master = 0.0;
    };

    ChannelStrip();

    // Grows (new channels at gain 1, unmuted) or shrinks to count channels;
    // the others keep their settings. False (nothing published) when the
    // count is already that.
    bool SetChannelCount(size_t count);
    size_t ChannelCount() const;
    // Gain clamped to 0..2; a channel that does not exist is ignored (false).
    bool SetGain(int channel, float gain);
    bool SetMuted(int channel, bool muted);
    std::shared_ptr<const Settings> GetSettings() const;

    // The mixer's vectors for one step of chunkCount channels, from one
    // snapshot: gain = channel gain x master gain; muted when the master or
    // the channel is muted. A channel the strip does not have yet (the
    // refresh found it after this snapshot) stays silent until it has its
    // control.
    static void MixerVectors(const Settings& settings, size_t chunkCount, std::vector<float>* gains,
                             std::vector<bool>* mutes);

    void PublishLevels(Levels levels);
    std::shared_ptr<const Levels> GetLevels() const;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const Settings> settings_;
    std::shared_ptr<const Levels> levels_;
};
