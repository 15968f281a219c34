#pragma once
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/AudioDecoder.h"
#include "CommonLibrary/audioVideo/DecodedAudioChunk.h"
#include "platform/sync/mutex.h"

// The channel decoders of one session, one per channel in channel order,
// stepped together: each round aligns every channel on channel 0 and takes one
// decoded chunk from each. Owns its decoders; channels are only ever added.
// The channel list has a lock of its own, so the refresh thread may add
// channels while the feeder thread steps the group; a decoder handed out by
// getDecoder stays valid for the group's life.
class AudioDecoderGroup {
public:
    // The gap below which neighbouring files form one time block.
    static constexpr float kTimeBlockGapSeconds = 5.0f;

    AudioDecoderGroup() = default;
    virtual ~AudioDecoderGroup();
    AudioDecoderGroup(const AudioDecoderGroup&) = delete;
    AudioDecoderGroup& operator=(const AudioDecoderGroup&) = delete;

    // Appends a channel; takes ownership (null is ignored).
    void addDecoder(AudioDecoder* decoder);
    // Adds the file to the channel's decoder. Takes ownership in every case:
    // a file for a channel that does not exist, or of a path the channel
    // holds already, is deleted and the result is false.
    bool addFileToDecoder(int channel, CompressedAudioFile* file);
    // False for a channel that does not exist.
    bool fileNameIsInDecoder(int channel, const std::string& path);
    int getDecoderCount();
    // The channel's decoder (still the group's), null when it does not exist.
    AudioDecoder* getDecoder(int channel);
    // The channel's time blocks (neighbours less than 5 s apart merged when
    // merge is set); 0 for a channel that does not exist.
    int getAvailableTimeBlocks(int channel, std::list<TimeBlock>* blocks, bool merge);
    // One round: a new list (the caller's, with its chunks) holding one entry
    // per channel, null for a channel that gave no chunk. With synchronize,
    // every channel first follows channel 0's file and byte position; one
    // that cannot (no file within 1 s of channel 0's, or a file too short for
    // its position) gives null for the round instead of audio of another time,
    // and counts as ended. While channel 0 stands still (its data ended, or
    // it waits for its file to grow) the others are not put back to its
    // position but read on by themselves, each to its own end. Its codec keeps what it held, so its output stays
    // as far behind its input as channel 0's: the held samples come out when
    // it is back in step, and the channels then match sample for sample.
    // *anyChannelEnded is only ever set (the caller clears it);
    // *allChannelsEnded is true when every channel reported the end of its
    // data, and for a group without channels.
    std::list<DecodedAudioChunk*>* getNextDecodedChunks(bool* anyChannelEnded, bool* allChannelsEnded,
                                                        bool synchronize);
    // A round in parts, for a reader that steps each channel on a thread of
    // its own (ThreadedAudioRounds); getNextDecodedChunks is made of them.
    // Channel 0's step gives the lead that the other channels follow in the
    // same round; each of them then steps by itself, touching only its own
    // decoder. Channel 0's steps follow one another and are never taken
    // beside getNextDecodedChunks or positioning.
    struct RoundLead {
        // The other channels follow channel 0 (synchronize, and channel 0
        // moved in the round before).
        bool follow = false;
        // Channel 0 had a current file; where it stood before its step.
        bool hasFile = false;
        CompressedAudioFile::ReadPoint point;
    };
    // Channel 0's step (*ended as AudioDecoder::getNextDecodedChunk sets it).
    DecodedAudioChunk* stepLeadChannel(AudioDecoder* channel0, bool synchronize, RoundLead* lead, bool* ended);
    // Another channel's step in the round lead belongs to: null and *ended
    // when it cannot stand at channel 0's time.
    static DecodedAudioChunk* stepFollowingChannel(AudioDecoder* channel, const RoundLead& lead, bool* ended);

    // Every decoder's refresh (all are called); the AND of the results.
    bool refreshAllFileInformation(double windowSeconds);
    // Every decoder's positioning (all are called); the AND of the results.
    bool setPositionByWallClockTime(double epochSeconds, float mode);
    // Channel 0's play time; 0.0 without channels.
    double totalPlayTimeIs();

private:
    plat::Mutex channelsMutex_;
    std::vector<std::unique_ptr<AudioDecoder>> decoders_;
    // Where channel 0 stood after the last round, and whether that round
    // moved it.
    CompressedAudioFile* lastMasterFile_ = nullptr;
    float lastMasterOffset_ = 0.0f;
    bool masterMoved_ = true;
};

// Deletes a round's list and the chunks in it (null entries allowed).
void DeleteDecodedChunkList(std::list<DecodedAudioChunk*>* round);
// Deletes every round of the list and empties it.
void DeleteDecodedChunkRounds(std::list<std::list<DecodedAudioChunk*>*>* rounds);

// Gives the next round and its flags, as getNextDecodedChunks does.
using DecodedChunkRoundSource = std::function<std::list<DecodedAudioChunk*>*(bool* anyEnded, bool* allEnded)>;
// Appends up to rounds rounds of next to out: a round in which every channel
// had ended is left out, and a round without any chunk ends the call (both
// are deleted). *firstTime gets the first appended round's time (a negative
// one is replaced by a later round's) and *endTime the end of the last one's
// audio, each left alone when nothing was appended.
// True when a round was appended.
bool TakeDecodedChunkRounds(unsigned rounds, const DecodedChunkRoundSource& next,
                            std::list<std::list<DecodedAudioChunk*>*>* out, double* firstTime, double* endTime);
