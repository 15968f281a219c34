#include "CommonLibrary/audioVideo/session/AudioDecoderGroup.h"

#include <cmath>
#include <new>

#include "CommonLibrary/PointerChecks.h"

namespace {

// Moves slave to master's file and byte position. True when it then stands
// at master's time: it holds a file that starts within 1 s of master's and
// reached its position, or both stand on files that hold no readable audio
// (sealed ones), which reading steps over alike.
bool followsMaster(AudioDecoder* slave, AudioDecoder* master, CompressedAudioFile* masterFile) {
    if (slave->slaveToAnotherDecoder(master)) return true;
    CompressedAudioFile* own = slave->getCurrentFile();
    return masterFile && own && !masterFile->isDecodable() &&
           std::fabs(own->getStartTime() - masterFile->getStartTime()) < 1.0;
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
        std::vector<bool> inStep(decoders_.size(), true);
        AudioDecoder* master = decoders_.empty() ? nullptr : decoders_.front().get();
        CompressedAudioFile* masterFile = master ? master->getCurrentFile() : nullptr;
        // A channel 0 that did not move in the last round (its data ended, or
        // it waits for a growing file) gives no position to follow: put back
        // there each round, the others would read the same chunk for ever.
        // They read on by themselves until channel 0 moves again.
        const float masterOffset = masterFile ? masterFile->getCurrentTimeOffset() : 0.0f;
        const bool masterStuck = masterFile && !masterMoved_ && masterFile == lastMasterFile_ &&
                                 masterOffset == lastMasterOffset_;
        if (synchronize && master && !masterStuck) {
            for (size_t c = 1; c < decoders_.size(); ++c)
                inStep[c] = followsMaster(decoders_[c].get(), master, masterFile);
        }
        for (size_t c = 0; c < decoders_.size(); ++c) {
            // A channel with nothing at channel 0's time gives no chunk rather
            // than audio of another time, and counts as ended for the round.
            bool ended = !inStep[c];
            DecodedAudioChunk* chunk = inStep[c] ? decoders_[c]->getNextDecodedChunk(&ended) : nullptr;
            any = any || ended;
            all = all && ended;
            round->push_back(chunk);
        }
        CompressedAudioFile* after = master ? master->getCurrentFile() : nullptr;
        const float afterOffset = after ? after->getCurrentTimeOffset() : 0.0f;
        masterMoved_ = after != masterFile || afterOffset != masterOffset;
        lastMasterFile_ = after;
        lastMasterOffset_ = afterOffset;
    }
    if (any && anyChannelEnded) *anyChannelEnded = true;
    if (allChannelsEnded) *allChannelsEnded = all;
    return round;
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
