/*
 * Recuts incoming audio chunks into pieces of one fixed length and pairs each piece with a video
 * frame whose time falls inside it, if there is one. Producers fill two bounded queues, whose slot
 * semaphores hold them back when full, while a third semaphore counts the whole pieces a consumer
 * may take. initialize comes before any other use, and the first accepted audio chunk sets the
 * sizes for the object's life. Semaphore waits happen outside the lock, so that the other side can
 * go on, and the state is therefore checked again once the lock is held.
 */
#include "CommonLibrary/audioVideo/AudioVideoCorrelator.h"

#include <cmath>
#include <cstring>

#include "CommonLibrary/PointerChecks.h"
#include "platform/sync/timeout.h"

namespace {
// Halves away from zero.
int64_t RoundHalfAway(double x) { return static_cast<int64_t>(x >= 0 ? std::floor(x + 0.5) : std::ceil(x - 0.5)); }
}  // namespace

AudioVideoCorrelator::AudioVideoCorrelator(int maxQueuedVideoFrames, int audioBufferSeconds,
                                           float outputPieceSeconds, bool flushVideoOnEarlierFrame,
                                           double timeOffsetSeconds)
    : maxQueuedVideoFrames_(maxQueuedVideoFrames),
      audioBufferSeconds_(audioBufferSeconds),
      outputPieceSeconds_(outputPieceSeconds),
      timeOffset_(timeOffsetSeconds),
      flushVideoOnEarlierFrame_(flushVideoOnEarlierFrame) {}

AudioVideoCorrelator::~AudioVideoCorrelator() { clearAll(); }

// The mutex doubles as the sign that the object is initialized: other methods return early while
// it is null. They read that pointer without a lock, so this call has to finish before other
// threads use the object. A repeated call changes nothing.
bool AudioVideoCorrelator::initialize() {
    if (mutex_) return true;
    videoSlots_ = std::make_unique<plat::Semaphore>(maxQueuedVideoFrames_, maxQueuedVideoFrames_);
    mutex_ = std::make_unique<plat::Mutex>();
    return true;
}

// Called under the lock. As an example, take 160-sample chunks at 8000 Hz, 2 seconds of buffer and
// 0.1-second pieces: a chunk lasts 0.02 s, so 100 chunks may queue, a piece has 800 samples, and
// the full queue holds 100 × 160 / 800 = 20 pieces. One more unit is allowed for the chunk being
// cut (160 / 800 + 1 = 1).
void AudioVideoCorrelator::configureFrom(const AudioChunk* chunk) {
    sampleRate_ = chunk->getSampleRate();
    channelCount_ = chunk->getChannelCount();
    samplesPerInputChunk_ = chunk->getSampleCountPerChannel();
    const float secondsPerSample = 1.0f / static_cast<float>(sampleRate_);
    const float chunkSeconds = static_cast<float>(samplesPerInputChunk_) * secondsPerSample;
    maxQueuedAudioChunks_ =
        chunkSeconds > 0 ? static_cast<uint32_t>(RoundHalfAway(audioBufferSeconds_ / chunkSeconds)) : 0;
    samplesPerOutputPiece_ = static_cast<uint32_t>(RoundHalfAway(outputPieceSeconds_ / secondsPerSample));
    maxOutputUnits_ = samplesPerOutputPiece_ == 0
                          ? 0
                          : static_cast<uint32_t>(static_cast<uint64_t>(maxQueuedAudioChunks_) *
                                                  samplesPerInputChunk_ / samplesPerOutputPiece_);
    const auto slots = static_cast<int32_t>(maxQueuedAudioChunks_);
    audioSlots_ = std::make_unique<plat::Semaphore>(slots, slots);
    // The chunk being cut holds samples beyond the queue's: room for its pieces too.
    const uint32_t extra = samplesPerOutputPiece_ == 0 ? 0 : samplesPerInputChunk_ / samplesPerOutputPiece_ + 1;
    outputUnits_ = std::make_unique<plat::Semaphore>(0, static_cast<int32_t>(maxOutputUnits_ + extra));
}

bool AudioVideoCorrelator::addUncompressedAudioChunkToCorrelate(AudioChunk* chunk, bool wait) {
    CHECK_POINTER(chunk, false);
    // From here on every failed return deletes the chunk, so the caller must not use it after the
    // call, whatever the result.
    std::unique_ptr<AudioChunk> owned(chunk);
    if (!mutex_ || chunk->getSampleRate() == 0) return false;
    // The sizes and the semaphores are made once, under the lock, by the
    // first chunk; they are read under it and never replaced afterwards.
    plat::Semaphore* slots = nullptr;
    {
        plat::MutexLock lock(*mutex_);
        if (sampleRate_ == 0) configureFrom(chunk);
        // The first chunk's size bounds the queue's slots and units; a
        // shorter chunk (a decoder hands one out where a file's frames run
        // short) fits them, a longer one does not.
        const uint32_t count = chunk->getSampleCountPerChannel();
        // A piece length of zero would divide by zero in the unit count below. The buffer test
        // keeps the later copies, which read count times channel count bytes, within the chunk's
        // memory.
        if (channelCount_ == 0 || samplesPerOutputPiece_ == 0 || count == 0 || count > samplesPerInputChunk_ ||
            chunk->getBufferSize() / channelCount_ < count)
            return false;
        slots = audioSlots_.get();
    }
    // No slot (full, and not waiting): the chunk is not queued.
    if (!slots->Wait(wait ? plat::kInfinite : 0)) return false;
    plat::MutexLock lock(*mutex_);
    // A clearAll between the wait and the lock refills the slots, including the one just taken, so
    // a slot alone does not prove there is room.
    if (audioQueue_.size() >= maxQueuedAudioChunks_) {
        slots->Release(1);
        return false;
    }
    // Only audio times are shifted, so the offset moves the sound against the video frames.
    chunk->addToEpochTime(timeOffset_);
    const uint32_t count = chunk->getSampleCountPerChannel();
    audioQueue_.push_back(std::move(owned));
    queuedSamples_ += count;
    // One unit for every whole piece of all the audio added since the start
    // (or the last clearAll), whatever has been cut meanwhile.
    samplesAdded_ += count;
    // Counting from the running total carries leftovers over from chunk to chunk. With 800-sample
    // pieces and 1000-sample chunks, the first three chunks each release one unit, and the fourth
    // brings the total to 4000, which is five pieces, so it releases two.
    const uint64_t pieces = samplesAdded_ / samplesPerOutputPiece_;
    if (pieces > piecesSignalled_) outputUnits_->Release(static_cast<int32_t>(pieces - piecesSignalled_));
    piecesSignalled_ = pieces;
    return true;
}

bool AudioVideoCorrelator::addVideoFrameToCorrelate(VideoSegmentFrame* frame, bool wait) {
    std::unique_ptr<VideoSegmentFrame> owned(frame);
    if (!frame || !mutex_) return false;
    if (!videoSlots_->Wait(wait ? plat::kInfinite : 0)) return false;
    plat::MutexLock lock(*mutex_);
    // Runs after this frame has taken its own slot. The flush gives back one slot for each frame
    // it removes, and the new frame keeps its own. The lock is taken a second time inside, which
    // relies on the mutex being recursive.
    if (flushVideoOnEarlierFrame_) flushAllVideoFramesIfLaterTimeFound(frame->getEpochTime());
    if (videoQueue_.size() >= static_cast<size_t>(maxQueuedVideoFrames_)) {
        videoSlots_->Release(1);
        return false;
    }
    videoQueue_.push_back(std::move(owned));
    return true;
}

// One queued frame later than the given time empties the whole queue, earlier frames included.
// With 5.0 and 5.1 queued, a time of 5.05 drops both, while 5.1 drops none because equal times do
// not count as later.
bool AudioVideoCorrelator::flushAllVideoFramesIfLaterTimeFound(double time) {
    if (!mutex_) return false;
    plat::MutexLock lock(*mutex_);
    bool later = false;
    for (const auto& frame : videoQueue_) {
        CHECK_POINTER(frame.get(), false);
        if (frame->getEpochTime() > time) {
            later = true;
            break;
        }
    }
    if (!later) return false;
    for (size_t i = 0; i < videoQueue_.size(); ++i) videoSlots_->Release(1);
    videoQueue_.clear();
    return true;
}

// Needs the lock and a queue that is not empty. The chunk's samples move from the queued count to
// the remaining count, so the sum of the two, which the consumer checks, stays the same. The freed
// slot can wake a waiting producer.
void AudioVideoCorrelator::takeNextInputChunkLocked() {
    currentChunk_ = std::move(audioQueue_.front());
    audioQueue_.pop_front();
    audioSlots_->Release(1);
    samplesRemaining_ = currentChunk_->getSampleCountPerChannel();
    queuedSamples_ -= samplesRemaining_;
}

bool AudioVideoCorrelator::getNextCorrelatedChunk(AudioChunkWithCorrelatedVideoFrame** out, bool wait) {
    if (!out || !mutex_) return false;
    plat::Semaphore* units = nullptr;
    {
        plat::MutexLock lock(*mutex_);
        units = outputUnits_.get();
    }
    // Before the first audio chunk there is no unit semaphore, so the call returns false at once
    // even when asked to wait.
    if (!units || !units->Wait(wait ? plat::kInfinite : 0)) return false;
    plat::MutexLock lock(*mutex_);
    const uint64_t available = queuedSamples_ + samplesRemaining_;
    // Only after a clearAll between the wait and the lock: the unit taken
    // stood for audio that is gone.
    if (available == 0 || samplesPerOutputPiece_ == 0 || available < samplesPerOutputPiece_) return false;
    if (!currentChunk_) takeNextInputChunkLocked();

    const AudioChunk* current = currentChunk_.get();
    // The piece starts where the last cut ended: if 60 of a chunk's samples are already used at
    // 8000 Hz, it begins 0.0075 s after the chunk's own time.
    const double start =
        current->getEpochTime() +
        static_cast<float>(current->getSampleCountPerChannel() - samplesRemaining_) * current->getSecondsPerSample();
    std::unique_ptr<MixedDecodedAudioChunk> piece(new (std::nothrow) MixedDecodedAudioChunk(
        samplesPerOutputPiece_, sampleRate_, channelCount_, current->getFormatName().c_str(), start));
    if (!piece || !piece->allocateBuffer(true)) return false;

    const uint32_t width = channelCount_;
    uint32_t filled = 0;
    // The check on available samples guarantees that the queue can fill the piece. With 800-sample
    // pieces and 300-sample chunks, two chunks are used up and 200 samples come from the third,
    // leaving 100 for the next call.
    while (filled < samplesPerOutputPiece_) {
        if (!currentChunk_) takeNextInputChunkLocked();
        // Runs again for each chunk that contributes, so a piece cut from several chunks ends with
        // the id and channel levels of the last one.
        piece->copyTransactionId(currentChunk_->getTransactionId());
        fillComponentsFromAnotherMixedChunk(piece.get(), currentChunk_.get());
        const uint32_t take = samplesPerOutputPiece_ - filled;
        const uint32_t offset = (currentChunk_->getSampleCountPerChannel() - samplesRemaining_) * width;
        if (take < samplesRemaining_) {
            std::memcpy(piece->getBuffer() + filled * width, currentChunk_->getBuffer() + offset, take * width);
            samplesRemaining_ -= take;
            filled += take;
        } else {
            std::memcpy(piece->getBuffer() + filled * width, currentChunk_->getBuffer() + offset,
                        samplesRemaining_ * width);
            filled += samplesRemaining_;
            samplesRemaining_ = 0;
            // A chunk that is used up exactly is dropped here too, so a current chunk always has
            // samples left when the next call begins.
            currentChunk_.reset();
        }
    }

    const double end = start + piece->getDuration();
    std::unique_ptr<VideoSegmentFrame> picked;
    // Frames before the piece are discarded, the first one within start and end (both inclusive)
    // is picked, and a later one goes back to the front with its slot still taken. For a piece
    // from 10.0 to 10.5 and frames at 9.9, 10.2 and 10.7, the first is dropped, the second shown
    // and the third kept.
    while (!picked && !videoQueue_.empty()) {
        std::unique_ptr<VideoSegmentFrame> frame = std::move(videoQueue_.front());
        videoQueue_.pop_front();
        const double t = frame->getEpochTime();
        if (t > end) {
            videoQueue_.push_front(std::move(frame));
            break;
        }
        videoSlots_->Release(1);
        if (t >= start) picked = std::move(frame);
    }
    *out = new AudioChunkWithCorrelatedVideoFrame(piece.release(), picked.release());
    return true;
}

// Old components are removed before the source is examined, so a source that is not a mixed chunk
// leaves the target with none and gives false. The new components are built from the power levels
// alone, not from the source's samples.
bool AudioVideoCorrelator::fillComponentsFromAnotherMixedChunk(MixedDecodedAudioChunk* target, AudioChunk* source) {
    CHECK_POINTER(target, false);
    target->deleteAllComponents();
    auto* mixed = dynamic_cast<MixedDecodedAudioChunk*>(source);
    if (!mixed) return false;
    for (int i = 0; i < mixed->getComponentCount(); ++i) {
        auto* level = new (std::nothrow) DecodedAudioChunk(mixed->getPowerLevelForChannel(i));
        CHECK_ALLOCATION(level, false);
        target->addComponent(level);
    }
    return true;
}

// The sizes learned from the first chunk stay in force. Resetting the added and signalled totals
// together with the queues keeps later units in step with the new audio.
void AudioVideoCorrelator::clearAll() {
    if (!mutex_) return;
    plat::MutexLock lock(*mutex_);
    videoQueue_.clear();
    audioQueue_.clear();
    currentChunk_.reset();
    samplesRemaining_ = 0;
    queuedSamples_ = 0;
    samplesAdded_ = 0;
    piecesSignalled_ = 0;
    // Release fails once the semaphore is at its maximum, which ends the loop with every slot
    // free.
    while (videoSlots_->Release(1)) {
    }
    if (audioSlots_) {
        while (audioSlots_->Release(1)) {
        }
    }
    if (outputUnits_) {
        // Takes back the units of pieces that no longer exist; a consumer that already holds one
        // is turned away by the available-samples check.
        while (outputUnits_->Wait(0)) {
        }
    }
}
