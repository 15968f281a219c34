#include "CommonLibrary/audioVideo/session/AudioDecoderGroup.h"

#include <cmath>
#include <new>

#include "CommonLibrary/PointerChecks.h"

namespace {

// Moves the channel to channel 0's file and byte position. True when it then
// stands at channel 0's time: it holds a file that starts within 1 s of
// channel 0's and reached its position, or both stand on files that hold no
// readable audio (sealed ones), which reading steps over alike.
bool followsLead(AudioDecoder* channel, const AudioDecoderGroup::RoundLead& lead) {
    if (!lead.hasFile) return false;
    if (channel->followReadPoint(lead.point)) return true;
    CompressedAudioFile* own = channel->getCurrentFile();
    return own && !lead.point.decodable && std::fabs(own->getStartTime() - lead.point.startTime) < 1.0;
}

}  // namespace

AudioDecoderGroup::~AudioDecoderGroup() = default;

void AudioDecoderGroup::addDecoder(AudioDecoder* decoder) {
    CHECK_POINTER(decoder);
    plat::MutexLock lock(channelsMutex_);
    decoders_.emplace_back(decoder);
}

bool AudioDecoderGroup::addFileToDecoder(int channel, CompressedAudioFile* file) {
    std::unique_ptr<CompressedAudioFile> owned(file);
    AudioDecoder* decoder = getDecoder(channel);
    if (!decoder || !owned) return false;
    return decoder->addFileToDecodeList(owned.release());
}

bool AudioDecoderGroup::fileNameIsInDecoder(int channel, const std::string& path) {
    AudioDecoder* decoder = getDecoder(channel);
    return decoder && decoder->fileNameIsInDecodeList(path);
}

int AudioDecoderGroup::getDecoderCount() {
    plat::MutexLock lock(channelsMutex_);
    return static_cast<int>(decoders_.size());
}

AudioDecoder* AudioDecoderGroup::getDecoder(int channel) {
    plat::MutexLock lock(channelsMutex_);
    if (channel < 0 || static_cast<size_t>(channel) >= decoders_.size()) return nullptr;
    return decoders_[static_cast<size_t>(channel)].get();
}

int AudioDecoderGroup::getAvailableTimeBlocks(int channel, std::list<TimeBlock>* blocks, bool merge) {
    AudioDecoder* decoder = getDecoder(channel);
    if (!decoder) return 0;
    return decoder->getAvailableTimeBlocks(blocks, merge, kTimeBlockGapSeconds);
}

std::list<DecodedAudioChunk*>* AudioDecoderGroup::getNextDecodedChunks(bool* anyChannelEnded,
                                                                       bool* allChannelsEnded, bool synchronize) {
    auto* round = new (std::nothrow) std::list<DecodedAudioChunk*>();
    CHECK_ALLOCATION(round, nullptr);
    bool all = true;
    bool any = false;
    {
        // Held for the whole round: a channel added meanwhile joins the next one.
        plat::MutexLock lock(channelsMutex_);
        RoundLead lead;
        for (size_t c = 0; c < decoders_.size(); ++c) {
            bool ended = false;
            DecodedAudioChunk* chunk = c == 0 ? stepLeadChannel(decoders_[c].get(), synchronize, &lead, &ended)
                                              : stepFollowingChannel(decoders_[c].get(), lead, &ended);
            any = any || ended;
            all = all && ended;
            round->push_back(chunk);
        }
    }
    if (any && anyChannelEnded) *anyChannelEnded = true;
    if (allChannelsEnded) *allChannelsEnded = all;
    return round;
}

DecodedAudioChunk* AudioDecoderGroup::stepLeadChannel(AudioDecoder* channel0, bool synchronize, RoundLead* lead,
                                                      bool* ended) {
    CompressedAudioFile* file = channel0->getCurrentFile();
    // A channel 0 that did not move in the last round (its data ended, or it
    // waits for a growing file) gives no position to follow: put back there
    // each round, the others would read the same chunk for ever. They read
    // on by themselves until channel 0 moves again.
    const float offset = file ? file->getCurrentTimeOffset() : 0.0f;
    const bool stuck = file && !masterMoved_ && file == lastMasterFile_ && offset == lastMasterOffset_;
    lead->follow = synchronize && !stuck;
    lead->hasFile = file != nullptr;
    lead->point = file ? file->getReadPoint() : CompressedAudioFile::ReadPoint();
    *ended = false;
    DecodedAudioChunk* chunk = channel0->getNextDecodedChunk(ended);
    CompressedAudioFile* after = channel0->getCurrentFile();
    const float afterOffset = after ? after->getCurrentTimeOffset() : 0.0f;
    masterMoved_ = after != file || afterOffset != offset;
    lastMasterFile_ = after;
    lastMasterOffset_ = afterOffset;
    return chunk;
}

DecodedAudioChunk* AudioDecoderGroup::stepFollowingChannel(AudioDecoder* channel, const RoundLead& lead,
                                                           bool* ended) {
    // A channel with nothing at channel 0's time gives no chunk rather than
    // audio of another time, and counts as ended for the round.
    if (lead.follow && !followsLead(channel, lead)) {
        *ended = true;
        return nullptr;
    }
    *ended = false;
    return channel->getNextDecodedChunk(ended);
}

bool AudioDecoderGroup::refreshAllFileInformation(double windowSeconds) {
    plat::MutexLock lock(channelsMutex_);
    bool result = true;
    for (const auto& decoder : decoders_) result = decoder->refreshAllFileInformation(windowSeconds) && result;
    return result;
}

bool AudioDecoderGroup::setPositionByWallClockTime(double epochSeconds, float mode) {
    plat::MutexLock lock(channelsMutex_);
    masterMoved_ = true;
    bool result = true;
    for (const auto& decoder : decoders_) result = decoder->setPositionByWallClockTime(epochSeconds, mode) && result;
    return result;
}

double AudioDecoderGroup::totalPlayTimeIs() {
    AudioDecoder* first = getDecoder(0);
    return first ? first->totalPlayTimeIs() : 0.0;
}

void DeleteDecodedChunkList(std::list<DecodedAudioChunk*>* round) {
    if (!round) return;
    for (DecodedAudioChunk* chunk : *round) delete chunk;
    delete round;
}

void DeleteDecodedChunkRounds(std::list<std::list<DecodedAudioChunk*>*>* rounds) {
    if (!rounds) return;
    for (auto* round : *rounds) DeleteDecodedChunkList(round);
    rounds->clear();
}

bool TakeDecodedChunkRounds(unsigned rounds, const DecodedChunkRoundSource& next,
                            std::list<std::list<DecodedAudioChunk*>*>* out, double* firstTime, double* endTime) {
    bool appended = false;
    for (unsigned r = 0; r < rounds; ++r) {
        bool any = false;
        bool all = false;
        std::list<DecodedAudioChunk*>* round = next(&any, &all);
        if (!round) continue;
        if (all) {
            DeleteDecodedChunkList(round);
            continue;
        }
        DecodedAudioChunk* first = nullptr;
        for (DecodedAudioChunk* chunk : *round) {
            if (chunk) {
                first = chunk;
                break;
            }
        }
        if (!first) {
            DeleteDecodedChunkList(round);
            break;
        }
        out->push_back(round);
        const double chunkTime = first->getEpochTime();
        if (firstTime && (!appended || *firstTime < 0.0)) *firstTime = chunkTime;
        if (endTime) *endTime = chunkTime + first->getDuration();
        appended = true;
    }
    return appended;
}
