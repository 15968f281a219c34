#include "CommonLibrary/audioVideo/session/ThreadedAudioRounds.h"

#include <algorithm>
#include <new>

#include "CommonLibrary/PointerChecks.h"

namespace {

// Rounds a side steps before it shows its progress to the others.
constexpr uint64_t kShowEvery = 64;

}  // namespace

ThreadedAudioRounds::ThreadedAudioRounds(AudioDecoderGroup* group, unsigned roundsAhead) : group_(group) {
    const int count = group ? group->getDecoderCount() : 0;
    for (int c = 0; c < count; ++c) channels_.push_back(group->getDecoder(c));
    const size_t n = channels_.size();
    rounds_.resize(std::max<uint64_t>(roundsAhead, 2 * kShowEvery));
    for (Round& round : rounds_) {
        round.chunks.assign(n, nullptr);
        round.ended.assign(n, 0);
    }
    shown_.assign(n, 0);
    channelWaits_.assign(n, 0);
    channelWake_ = std::vector<std::condition_variable>(n);
    for (size_t c = 0; c < n; ++c) threads_.emplace_back([this, c]() { channelLoop(c); });
}

ThreadedAudioRounds::~ThreadedAudioRounds() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    for (std::condition_variable& wake : channelWake_) wake.notify_all();
    for (std::thread& thread : threads_) thread.join();
    for (Round& round : rounds_)
        for (DecodedAudioChunk* chunk : round.chunks) delete chunk;
}

uint64_t ThreadedAudioRounds::channelLimitLocked(size_t channel) const {
    // Channel 0 leads as far as the rounds kept allow; the others follow it.
    return channel == 0 ? taken_ + rounds_.size() : shown_[0];
}

uint64_t ThreadedAudioRounds::readyLocked() const { return *std::min_element(shown_.begin(), shown_.end()); }

void ThreadedAudioRounds::channelLoop(size_t channel) {
    uint64_t next = 0;
    uint64_t limit = 0;
    uint64_t shownAt = 0;
    for (;;) {
        if (next >= limit || next - shownAt >= kShowEvery) {
            std::unique_lock<std::mutex> lock(mutex_);
            shown_[channel] = shownAt = next;
            if (readerWaits_) readerWake_.notify_one();
            if (channel == 0)
                for (size_t c = 1; c < channels_.size(); ++c)
                    if (channelWaits_[c]) channelWake_[c].notify_one();
            while (!stopping_ && next >= (limit = channelLimitLocked(channel))) {
                channelWaits_[channel] = 1;
                channelWake_[channel].wait(lock);
                channelWaits_[channel] = 0;
            }
            if (stopping_) return;
        }
        Round& round = rounds_[next % rounds_.size()];
        bool ended = false;
        round.chunks[channel] = channel == 0 ? group_->stepLeadChannel(channels_[0], true, &round.lead, &ended)
                                             : AudioDecoderGroup::stepFollowingChannel(channels_[channel], round.lead,
                                                                                       &ended);
        round.ended[channel] = ended ? 1 : 0;
        ++next;
    }
}

std::list<DecodedAudioChunk*>* ThreadedAudioRounds::getNextDecodedChunks(bool* anyChannelEnded,
                                                                         bool* allChannelsEnded) {
    auto* out = new (std::nothrow) std::list<DecodedAudioChunk*>();
    CHECK_ALLOCATION(out, nullptr);
    if (channels_.empty()) {
        if (allChannelsEnded) *allChannelsEnded = true;
        return out;
    }
    if (next_ >= ready_ || next_ - takenShown_ >= kShowEvery) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The rounds before this one are taken: channel 0 may use their places.
        taken_ = takenShown_ = next_;
        if (channelWaits_[0]) channelWake_[0].notify_one();
        while ((ready_ = readyLocked()) <= next_) {
            readerWaits_ = true;
            readerWake_.wait(lock);
            readerWaits_ = false;
        }
    }
    Round& round = rounds_[next_ % rounds_.size()];
    bool any = false;
    bool all = true;
    for (size_t c = 0; c < channels_.size(); ++c) {
        out->push_back(round.chunks[c]);
        round.chunks[c] = nullptr;
        any = any || round.ended[c];
        all = all && round.ended[c];
    }
    ++next_;
    if (any && anyChannelEnded) *anyChannelEnded = true;
    if (allChannelsEnded) *allChannelsEnded = all;
    return out;
}

bool ThreadedAudioRounds::getNextRounds(unsigned rounds, std::list<std::list<DecodedAudioChunk*>*>* out) {
    CHECK_POINTER(out, false);
    return TakeDecodedChunkRounds(
        rounds, [this](bool* any, bool* all) { return getNextDecodedChunks(any, all); }, out, nullptr, nullptr);
}
