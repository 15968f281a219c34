/*
 * Decodes rounds ahead into a ring of slots and hands them out in order. The reader's thread steps
 * channel 0, records each round's lead and shows how far it has come; follower threads step their
 * channels up to that mark and show their own counts. A round leaves once the lowest count has
 * passed it. Used chunks travel back through returning_, given and spent to the thread that
 * decodes their channel.
 */
#include "CommonLibrary/audioVideo/session/ThreadedAudioRounds.h"

#include <algorithm>
#include <new>

#include "CommonLibrary/PointerChecks.h"

namespace {

// Rounds a side steps before it shows its progress to the others.
constexpr uint64_t kShowEvery = 64;

}  // namespace

ThreadedAudioRounds::ThreadedAudioRounds(AudioDecoderGroup* group, unsigned roundsAhead, unsigned threads)
    : group_(group) {
    const int count = group ? group->getDecoderCount() : 0;
    // At least two batches of 64: at round 1 with rounds 0 to 63 stepped, the reader still has
    // slots for 64 to 127 without touching a round not yet handed out.
    roundCount_ = std::max<size_t>(roundsAhead, 2 * kShowEvery);
    leads_.resize(roundCount_);
    for (int c = 0; c < count; ++c) {
        auto channel = std::make_unique<Channel>();
        channel->decoder = group->getDecoder(c);
        channel->chunks.assign(roundCount_, nullptr);
        channel->ended.assign(roundCount_, 0);
        channels_.push_back(std::move(channel));
    }
    returning_.resize(channels_.size());
    const size_t workers = threads == 0 ? channels_.size() : std::min<size_t>(threads, channels_.size());
    for (size_t w = 0; w < workers; ++w) {
        workers_.push_back(std::make_unique<Worker>());
        // Channels are dealt in strides: five channels on two workers give 0, 2, 4 to the reader
        // and 1, 3 to the follower.
        for (size_t c = w; c < channels_.size(); c += workers) {
            workers_.back()->channels.push_back(c);
            channels_[c]->worker = w;
        }
    }
    // Started last, because the followers read channels_ and workers_ without a lock; worker 0
    // gets no thread, it is whoever calls the reader's methods.
    for (size_t w = 1; w < workers; ++w) threads_.emplace_back([this, w]() { followerLoop(w); });
}

ThreadedAudioRounds::~ThreadedAudioRounds() {
    // The followers wait for the reader's progress: a counter past anything
    // they wait for releases them.
    stopping_.store(true);
    if (!workers_.empty()) {
        workers_[0]->show(UINT64_MAX);
    }
    for (std::thread& thread : threads_) thread.join();
    // Only after the joins does no other thread touch these lists. Slots already handed out hold
    // null, so nothing the caller owns is deleted.
    for (const auto& channel : channels_) {
        for (DecodedAudioChunk* chunk : channel->chunks) delete chunk;
        for (DecodedAudioChunk* chunk : channel->given) delete chunk;
        for (DecodedAudioChunk* chunk : channel->spent) delete chunk;
    }
    for (std::vector<DecodedAudioChunk*>& chunks : returning_)
        for (DecodedAudioChunk* chunk : chunks) delete chunk;
}

void ThreadedAudioRounds::stepRound(const Worker& worker, uint64_t round) {
    const size_t at = round % roundCount_;
    // Channel 0 comes first in worker 0's list, so this round's lead is written before the
    // reader's other channels use it.
    for (size_t c : worker.channels) {
        Channel& channel = *channels_[c];
        if (!channel.spent.empty()) {
            delete channel.spent.back();
            channel.spent.pop_back();
        }
        bool ended = false;
        channel.chunks[at] = c == 0 ? group_->stepLeadChannel(channel.decoder, true, &leads_[at], &ended)
                                    : AudioDecoderGroup::stepFollowingChannel(channel.decoder, leads_[at], &ended);
        channel.ended[at] = ended ? 1 : 0;
    }
}

void ThreadedAudioRounds::followerLoop(size_t w) {
    Worker& self = *workers_[w];
    const Worker& leader = *workers_[0];
    uint64_t next = 0;
    uint64_t limit = 0;
    uint64_t shownAt = 0;
    for (;;) {
        // Show before a possible wait, or the reader could sleep on rounds that are already done;
        // with work in hand, show only every 64 rounds.
        if (next >= limit || next - shownAt >= kShowEvery) {
            self.show(shownAt = next);
            for (size_t c : self.channels) {
                Channel& channel = *channels_[c];
                std::lock_guard<std::mutex> lock(channel.givenMutex);
                channel.spent.insert(channel.spent.end(), channel.given.begin(), channel.given.end());
                channel.given.clear();
            }
            for (;;) {
                // Stopping is set before the lead moves past everything: a
                // lead read first and stopping read false is a real lead.
                limit = leader.shown.load(std::memory_order_acquire);
                if (stopping_.load(std::memory_order_acquire)) return;
                if (next < limit) break;
                leader.waitPast(limit);
            }
        }
        stepRound(self, next);
        ++next;
    }
}

void ThreadedAudioRounds::waitForRound() {
    Worker& self = *workers_[0];
    // Hand the chunks given back on: the reader's own channels' at once,
    // the others' to their threads.
    for (size_t c = 0; c < channels_.size(); ++c) {
        if (returning_[c].empty()) continue;
        Channel& channel = *channels_[c];
        if (channel.worker == 0) {
            channel.spent.insert(channel.spent.end(), returning_[c].begin(), returning_[c].end());
        } else {
            std::lock_guard<std::mutex> lock(channel.givenMutex);
            channel.given.insert(channel.given.end(), returning_[c].begin(), returning_[c].end());
        }
        returning_[c].clear();
    }
    // Until every thread has finished this round and the lead is a batch
    // past it: step the reader's own channels a batch on while the rounds
    // kept have room for it (the followers then have work while the reader
    // hands out what they finished), else wait on the thread furthest behind.
    for (;;) {
        const uint64_t lead = self.shown.load(std::memory_order_relaxed);
        Worker* slowest = &self;
        uint64_t least = lead;
        for (size_t w = 1; w < workers_.size(); ++w) {
            const uint64_t shown = workers_[w]->shown.load(std::memory_order_acquire);
            if (shown < least) {
                least = shown;
                slowest = workers_[w].get();
            }
        }
        ready_ = least;
        if (ready_ > next_ && lead >= next_ + kShowEvery) return;
        // Round r reuses the slot of r - roundCount_, so the lead must not pass next_ +
        // roundCount_. With 128 slots and next_ at 0 it goes to 64, then 128, and the batch after
        // that has no room until next_ is 64.
        if (lead + kShowEvery <= next_ + roundCount_) {
            for (uint64_t r = lead; r < lead + kShowEvery; ++r) stepRound(self, r);
            self.show(lead + kShowEvery);
            continue;
        }
        if (ready_ > next_) return;
        // Here the lead is beyond next_, so the slowest is a follower that still has rounds to
        // step, never the reader itself.
        slowest->waitPast(least);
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
    // ready_ is kept from the last look at the followers, so their counters are not read again
    // while finished rounds remain and the lead is a batch ahead.
    if (next_ >= ready_ || workers_[0]->shown.load(std::memory_order_relaxed) < next_ + kShowEvery) waitForRound();
    const size_t at = next_ % roundCount_;
    bool any = false;
    bool all = true;
    for (const auto& channel : channels_) {
        out->push_back(channel->chunks[at]);
        channel->chunks[at] = nullptr;
        any = any || channel->ended[at];
        all = all && channel->ended[at];
    }
    ++next_;
    // Set only when true and otherwise left as it was, so the caller clears it first;
    // allChannelsEnded is written either way.
    if (any && anyChannelEnded) *anyChannelEnded = true;
    if (allChannelsEnded) *allChannelsEnded = all;
    return out;
}

void ThreadedAudioRounds::giveBack(size_t channel, DecodedAudioChunk* chunk) {
    if (!chunk) return;
    if (channel >= returning_.size()) {
        delete chunk;
        return;
    }
    // Only parked here, without a lock, as the reader alone uses returning_; the next waitForRound
    // passes it on.
    returning_[channel].push_back(chunk);
}

bool ThreadedAudioRounds::getNextRounds(unsigned rounds, std::list<std::list<DecodedAudioChunk*>*>* out) {
    CHECK_POINTER(out, false);
    return TakeDecodedChunkRounds(
        rounds, [this](bool* any, bool* all) { return getNextDecodedChunks(any, all); }, out, nullptr, nullptr);
}
