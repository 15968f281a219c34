#pragma once
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "CommonLibrary/audioVideo/session/AudioDecoderGroup.h"

// Reads a decoder group's synchronized rounds with every channel decoded on a
// thread of its own: channel 0's thread steps channel 0 and notes where it
// stood before each round, and each other channel's thread follows it there
// round by round, as AudioDecoderGroup::getNextDecodedChunks does in one
// thread. The rounds handed out are the same, chunk for chunk. The threads
// decode up to roundsAhead rounds ahead of what was handed out, so the
// decoders stand further on than the rounds show: meant for a reader that
// reads on to the end (the mix-down), not for one that positions or refreshes
// the group. The group (the channels it has at construction) stays the
// caller's, must outlive this object and is not used elsewhere meanwhile.
// Its readers are one thread at a time.
class ThreadedAudioRounds {
public:
    ThreadedAudioRounds(AudioDecoderGroup* group, unsigned roundsAhead);
    // Stops the threads; the chunks decoded ahead are deleted.
    ~ThreadedAudioRounds();
    ThreadedAudioRounds(const ThreadedAudioRounds&) = delete;
    ThreadedAudioRounds& operator=(const ThreadedAudioRounds&) = delete;

    // The next round as AudioDecoderGroup::getNextDecodedChunks(any, all, true).
    std::list<DecodedAudioChunk*>* getNextDecodedChunks(bool* anyChannelEnded, bool* allChannelsEnded);
    // Up to rounds rounds as InterleavedAudioVideoDecoder gives its audio
    // (TakeDecodedChunkRounds); true when a round was appended.
    bool getNextRounds(unsigned rounds, std::list<std::list<DecodedAudioChunk*>*>* out);

private:
    // One round on its way: the lead from channel 0's thread, one chunk and
    // end flag from each channel's.
    struct Round {
        AudioDecoderGroup::RoundLead lead;
        std::vector<DecodedAudioChunk*> chunks;
        std::vector<uint8_t> ended;
    };
    void channelLoop(size_t channel);
    // Rounds channel c may step to (exclusive), under the lock.
    uint64_t channelLimitLocked(size_t channel) const;
    // Rounds every channel has finished, under the lock.
    uint64_t readyLocked() const;

    AudioDecoderGroup* group_;
    std::vector<AudioDecoder*> channels_;
    // Round r lives in rounds_[r % size].
    std::vector<Round> rounds_;

    std::mutex mutex_;
    // Rounds each channel's thread has finished and shown, and rounds the
    // reader has taken and shown; each side shows its progress every few
    // rounds and before it waits, so the threads wake once per batch.
    std::vector<uint64_t> shown_;
    uint64_t taken_ = 0;
    std::vector<uint8_t> channelWaits_;
    bool readerWaits_ = false;
    std::vector<std::condition_variable> channelWake_;
    std::condition_variable readerWake_;
    bool stopping_ = false;

    // The reader's own view.
    uint64_t next_ = 0;
    uint64_t ready_ = 0;
    uint64_t takenShown_ = 0;
    std::vector<std::thread> threads_;
};
