#pragma once
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "CommonLibrary/audioVideo/session/AudioDecoderGroup.h"

// Reads a decoder group's synchronized rounds with the channels decoded on
// several threads, the reader's among them: the reader steps channel 0 and
// notes where it stood before each round, and every other channel follows
// it there round by round, as AudioDecoderGroup::getNextDecodedChunks does
// in one thread. The rounds handed out are the same, chunk for chunk. With T
// threads, thread t steps channels t, t + T, ... in that order; thread 0 is
// the reader, which steps its channels a batch of rounds at a time, ahead of
// what it hands out, while the other threads follow. The decoders stand
// further on than the rounds show: meant for a reader that reads on to the
// end (the mix-down), not for one that positions or refreshes the group.
// The group (the channels it has at construction) stays the caller's, must
// outlive this object and is not used elsewhere meanwhile. Its readers are
// one thread at a time.
//
// A chunk crosses from the thread that decoded it to the reader, and its
// memory back again: each thread costs that traffic for every chunk it
// decodes, so a channel decoded by the reader itself is the cheapest.
class ThreadedAudioRounds {
public:
    // threads 0: one per channel; never more than the channels. roundsAhead:
    // the rounds decoded and not yet handed out, at most (at least 128).
    ThreadedAudioRounds(AudioDecoderGroup* group, unsigned roundsAhead, unsigned threads = 0);
    // Stops the threads; the chunks decoded ahead are deleted.
    ~ThreadedAudioRounds();
    ThreadedAudioRounds(const ThreadedAudioRounds&) = delete;
    ThreadedAudioRounds& operator=(const ThreadedAudioRounds&) = delete;

    // The next round as AudioDecoderGroup::getNextDecodedChunks(any, all, true).
    std::list<DecodedAudioChunk*>* getNextDecodedChunks(bool* anyChannelEnded, bool* allChannelsEnded);
    // Up to rounds rounds as InterleavedAudioVideoDecoder gives its audio
    // (TakeDecodedChunkRounds); true when a round was appended.
    bool getNextRounds(unsigned rounds, std::list<std::list<DecodedAudioChunk*>*>* out);
    // A chunk of channel's that was handed out and is no longer used: it is
    // deleted on the thread that decodes that channel, which made it.
    // (Memory freed on another thread than the one that took it goes back to
    // that thread's heap under its lock, and a decoding thread takes new
    // memory for every step: the two would contend at every step.) Null is
    // ignored; a chunk of no channel of this reader is deleted here.
    void giveBack(size_t channel, DecodedAudioChunk* chunk);

private:
    // What one channel's thread owns. Each channel's part lies apart from
    // the others' (its own allocation), so that the threads do not write
    // into one cache line at every step.
    struct Channel {
        AudioDecoder* decoder = nullptr;
        // The thread that steps it (0: the reader).
        size_t worker = 0;
        // Round r's chunk and end flag at r % roundCount_; written by the
        // channel's thread until shown, then read and emptied by the reader.
        std::vector<DecodedAudioChunk*> chunks;
        std::vector<uint8_t> ended;
        // Chunks given back that the channel's thread deletes, one per step,
        // just before the step takes memory for the next: the allocator
        // hands the same blocks out again. Only that thread touches spent.
        std::mutex givenMutex;
        std::vector<DecodedAudioChunk*> given;
        std::vector<DecodedAudioChunk*> spent;
    };
    // One thread: its channels and the rounds it has finished for all of
    // them and shows to the others (on a cache line of its own). Each
    // thread shows its progress every few rounds and before it waits, and
    // waits on the counter it needs to move; the counters are the only
    // hand-over, so a thread that has work never takes a lock to find it.
    struct alignas(64) Worker {
        std::atomic<uint64_t> shown{0};
        // Counts the shows: the word a waiter sleeps on (a 32-bit atomic
        // waits on its own address, where a 64-bit one would share a
        // wake-up list with unrelated addresses and wake for them too).
        std::atomic<uint32_t> shows{0};
        std::vector<size_t> channels;

        void show(uint64_t rounds) {
            shown.store(rounds, std::memory_order_release);
            shows.fetch_add(1, std::memory_order_release);
            shows.notify_all();
        }
        // Returns once shown is no longer seen.
        void waitPast(uint64_t seen) const {
            for (;;) {
                const uint32_t at = shows.load(std::memory_order_acquire);
                if (shown.load(std::memory_order_acquire) != seen) return;
                shows.wait(at, std::memory_order_acquire);
            }
        }
    };
    // Steps worker w's channels in round `round`.
    void stepRound(const Worker& worker, uint64_t round);
    void followerLoop(size_t w);
    // The reader: steps its own channels on to a batch past the rounds it
    // hands out, and waits until every thread has finished round next_.
    void waitForRound();

    AudioDecoderGroup* group_;
    // Rounds kept on their way; round r's lead (from the reader's step of
    // channel 0, read by the others) lives in leads_[r % roundCount_].
    size_t roundCount_ = 0;
    std::vector<AudioDecoderGroup::RoundLead> leads_;
    std::vector<std::unique_ptr<Channel>> channels_;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::atomic<bool> stopping_{false};

    // The reader's own view.
    alignas(64) uint64_t next_ = 0;
    uint64_t ready_ = 0;
    // Chunks given back since the reader last handed them on.
    std::vector<std::vector<DecodedAudioChunk*>> returning_;
    std::vector<std::thread> threads_;
};
