/*
 * Holds the strip's settings and levels as shared snapshots that are not modified once published.
 * A setter copies the current settings, changes the copy and swaps the pointer under the mutex, so
 * a reader still holding the older pointer sees no change. Both pointers are set at construction,
 * which is why no method tests them for null.
 */
#include "player/ChannelStrip.h"

#include <algorithm>

ChannelStrip::ChannelStrip()
    : settings_(std::make_shared<const Settings>()), levels_(std::make_shared<const Levels>()) {}

bool ChannelStrip::SetChannelCount(size_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (settings_->channels.size() == count) return false;
    auto next = std::make_shared<Settings>(*settings_);
    next->channels.resize(count);
    settings_ = std::move(next);
    return true;
}

size_t ChannelStrip::ChannelCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return settings_->channels.size();
}

bool ChannelStrip::SetGain(int channel, float gain) {
    // NaN fails every comparison, so the negated test catches it where gain < kMinimumGain would
    // let it through. A gain of -1 becomes 0 and 3.5 becomes 2.
    if (!(gain >= kMinimumGain)) gain = kMinimumGain;  // NaN included
    gain = std::min(gain, kMaximumGain);
    std::lock_guard<std::mutex> lock(mutex_);
    // Checked under the same lock as the copy, so the channel count cannot shrink between the test
    // and the indexing.
    if (channel != kMaster && (channel < 0 || static_cast<size_t>(channel) >= settings_->channels.size()))
        return false;
    auto next = std::make_shared<Settings>(*settings_);
    (channel == kMaster ? next->master : next->channels[static_cast<size_t>(channel)]).gain = gain;
    settings_ = std::move(next);
    return true;
}

bool ChannelStrip::SetMuted(int channel, bool muted) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (channel != kMaster && (channel < 0 || static_cast<size_t>(channel) >= settings_->channels.size()))
        return false;
    auto next = std::make_shared<Settings>(*settings_);
    (channel == kMaster ? next->master : next->channels[static_cast<size_t>(channel)]).muted = muted;
    settings_ = std::move(next);
    return true;
}

std::shared_ptr<const ChannelStrip::Settings> ChannelStrip::GetSettings() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return settings_;
}

void ChannelStrip::MixerVectors(const Settings& settings, size_t chunkCount, std::vector<float>* gains,
                                std::vector<bool>* mutes) {
    gains->assign(chunkCount, 0.0f);
    mutes->assign(chunkCount, settings.master.muted);
    // With 4 chunks and 2 strip channels, entries 2 and 3 keep gain 0 and the master's mute; strip
    // channels beyond chunkCount are left out.
    const size_t known = std::min(chunkCount, settings.channels.size());
    for (size_t i = 0; i < known; ++i) {
        (*gains)[i] = settings.channels[i].gain * settings.master.gain;
        (*mutes)[i] = settings.master.muted || settings.channels[i].muted;
    }
}

void ChannelStrip::PublishLevels(Levels levels) {
    auto next = std::make_shared<const Levels>(std::move(levels));
    std::lock_guard<std::mutex> lock(mutex_);
    levels_ = std::move(next);
}

std::shared_ptr<const ChannelStrip::Levels> ChannelStrip::GetLevels() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return levels_;
}
