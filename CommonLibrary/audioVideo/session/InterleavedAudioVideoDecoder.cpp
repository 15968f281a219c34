/*
 * Pairs rounds of channel audio with the video frames that fall in their time. The audio is taken
 * first, because its start and end decide whether the next frame is given, held for a later call,
 * or dropped and the video positioned again. The held frame is carried from call to call until the
 * audio reaches it or the video is positioned elsewhere. Decoding and positioning each keep the
 * mutex from start to end.
 */
#include "CommonLibrary/audioVideo/session/InterleavedAudioVideoDecoder.h"

#include "CommonLibrary/PointerChecks.h"
#include "CommonLibrary/audioVideo/AvDebugLogger.h"

InterleavedAudioVideoDecoder::InterleavedAudioVideoDecoder(AudioDecoderGroup* audio, VideoDecoder* video,
                                                           float videoLeadSeconds)
    : video_(video), audio_(audio), videoLeadSeconds_(videoLeadSeconds) {
    CHECK_POINTER(audio);
}

InterleavedAudioVideoDecoder::~InterleavedAudioVideoDecoder() = default;

bool InterleavedAudioVideoDecoder::getNextDecodedChunksAndFrames(unsigned rounds,
                                                                 std::list<std::list<DecodedAudioChunk*>*>* audioOut,
                                                                 std::list<VideoSegmentFrame*>* framesOut,
                                                                 bool audioOnly) {
    plat::MutexLock lock(mutex_);
    CHECK_POINTER(audio_.get(), false);
    CHECK_POINTER(audioOut, false);
    double firstAudioTime = -1.0;
    double audioEnd = -1.0;
    // Both times stay at -1 when no round is appended; the steps below tell from this that there
    // is no audio.
    const bool result = TakeDecodedChunkRounds(
        rounds, [this](bool* any, bool* all) { return audio_->getNextDecodedChunks(any, all, true); }, audioOut,
        &firstAudioTime, &audioEnd);

    if (!video_ || audioOnly || !framesOut) return result;
    bool endOfData = false;
    // The held frame was taken from the decoder before anything it has yet to give, so it goes
    // first.
    VideoSegmentFrame* frame = heldFrame_ ? heldFrame_.release() : video_->getNextFrame(&endOfData, false);
    if (!frame) return result;
    const double frameTime = frame->getEpochTime();
    // Without audio there is nothing to hold the video to.
    const bool haveAudio = firstAudioTime >= 0.0;
    // With audio from 100 to 101 s and a lead of 2 s, frames at 98.0 (behind) and 103.0 (ahead)
    // are out of step, while 98.5 and 102.5 are near enough to be given.
    const bool behind = frameTime < firstAudioTime && firstAudioTime - frameTime >= videoLeadSeconds_;
    const bool ahead = frameTime > audioEnd && frameTime - audioEnd >= videoLeadSeconds_;
    if (haveAudio && ahead) {
        // Positioning the video at the audio's time would give frames again
        // that were given already; this one waits for the audio instead.
        heldFrame_.reset(frame);
        return result;
    }
    if (haveAudio && behind) {
        // Cleared before the seek, so that a failed one leaves no frame and the loop below gives
        // none in this call.
        delete frame;
        frame = nullptr;
        const bool seeked = video_->setPositionByWallClockTime(firstAudioTime, kVideoSeekToleranceSeconds);
        ++autoSeekAttempts_;
        AvDebugLogger* log = AvDebugLogger::getInstance();
        if (seeked) {
            ++autoSeekSuccesses_;
            frame = video_->getNextFrame(&endOfData, false);
        } else {
            log->log(AvDebugLogger::kSevere,
                     "InterleavedAudioVideoDecoder::getNextDecodedChunksAndFrames(): AUTO-SEEK FAILED!!");
        }
        log->log(AvDebugLogger::kWarning,
                 "InterleavedAudioVideoDecoder::getNextDecodedChunksAndFrames(): Performed auto-seek. "
                 "frameTimeStamp=%0.3f, firstAudioChunkTimeStamp=%0.3f,  finalAudioSampleTimeStamp=%0.3f, "
                 "videoSeekSuccessful=%d, autoSeekAttemptCounter=%d, successfulAutoSeekCounter=%d",
                 frameTime, firstAudioTime, audioEnd, seeked ? 1 : 0, static_cast<int>(autoSeekAttempts_),
                 static_cast<int>(autoSeekSuccesses_));
    }
    while (frame) {
        framesOut->push_back(frame);
        // Without audio the end is still -1, so a frame timed at 0 or later stops the loop at
        // once.
        if (frame->getEpochTime() > audioEnd) break;
        frame = video_->getNextFrame(&endOfData, false);
    }
    return result;
}

bool InterleavedAudioVideoDecoder::setPositionByWallClockTime(double epochSeconds, float mode, bool audioOnly) {
    plat::MutexLock lock(mutex_);
    CHECK_POINTER(audio_.get(), false);
    const bool result = audio_->setPositionByWallClockTime(epochSeconds, mode);
    // A frame held from the old position would otherwise come out first at the new one. With
    // audioOnly the video does not move, so its frame stays.
    if (!audioOnly) heldFrame_.reset();
    if (video_ && !audioOnly)
        video_->setPositionByWallClockTime(epochSeconds, mode >= 0.0f ? mode : kVideoSeekToleranceSeconds);
    return result;
}

unsigned InterleavedAudioVideoDecoder::getAutoSeekAttempts() {
    plat::MutexLock lock(mutex_);
    return autoSeekAttempts_;
}

unsigned InterleavedAudioVideoDecoder::getAutoSeekSuccesses() {
    plat::MutexLock lock(mutex_);
    return autoSeekSuccesses_;
}
