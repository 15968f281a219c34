#pragma once
#include <list>
#include <memory>

#include "CommonLibrary/audioVideo/session/AudioDecoderGroup.h"
#include "CommonLibrary/audioVideo/VideoSegmentFrame.h"
#include "CommonLibrary/audioVideo/hxv/VideoDecoder.h"
#include "platform/sync/mutex.h"

// A session's channels and its video, decoded together: each call returns a
// number of rounds of channel chunks (one chunk per channel) and the video
// frames that belong to them, ending with the first frame past the audio.
// When the video falls videoLeadSeconds or more behind the audio it is
// positioned again at the audio's time; a frame that far ahead of the audio
// (the next recording's, while the audio ends the one before) is kept until
// the audio reaches it. Owns the group and the video decoder
// (which may be absent); its own lock serialises its two operations.
class InterleavedAudioVideoDecoder {
public:
    // The drift both the player and the mix-down program allow.
    static constexpr float kDefaultVideoLeadSeconds = 2.0f;
    // The video's tolerance when it is positioned again or with the audio.
    static constexpr float kVideoSeekToleranceSeconds = 1.0f;

    // Takes ownership of audio (must not be null) and video (may be null).
    InterleavedAudioVideoDecoder(AudioDecoderGroup* audio, VideoDecoder* video,
                                 float videoLeadSeconds = kDefaultVideoLeadSeconds);
    virtual ~InterleavedAudioVideoDecoder();
    InterleavedAudioVideoDecoder(const InterleavedAudioVideoDecoder&) = delete;
    InterleavedAudioVideoDecoder& operator=(const InterleavedAudioVideoDecoder&) = delete;

    // Appends up to rounds rounds of audio (each a list with one entry per
    // channel, null for a channel without a chunk) and, unless audioOnly, the
    // decoded frames up to and including the first one past the audio's end.
    // Everything appended is the caller's (DeleteDecodedChunkRounds frees the
    // audio). True when at least one round was appended. Without audio (the
    // end of the data, or only sealed audio) the video goes on by one frame
    // per call and is never positioned.
    bool getNextDecodedChunksAndFrames(unsigned rounds, std::list<std::list<DecodedAudioChunk*>*>* audioOut,
                                       std::list<VideoSegmentFrame*>* framesOut, bool audioOnly);
    // Positions the channels (mode as AudioDecoder's) and, unless audioOnly,
    // the video at the same time (mode as its tolerance when >= 0, else 1 s).
    // The channels' result.
    bool setPositionByWallClockTime(double epochSeconds, float mode, bool audioOnly);

    // The owned decoders, for the session's refresh and for sealing.
    AudioDecoderGroup* getAudioDecoderGroup() { return audio_.get(); }
    VideoDecoder* getVideoDecoder() { return video_.get(); }
    unsigned getAutoSeekAttempts();
    unsigned getAutoSeekSuccesses();

private:
    plat::Mutex mutex_;
    std::unique_ptr<VideoDecoder> video_;
    std::unique_ptr<AudioDecoderGroup> audio_;
    float videoLeadSeconds_;
    // The next frame, when it lay too far ahead of the audio to be given.
    std::unique_ptr<VideoSegmentFrame> heldFrame_;
    unsigned autoSeekAttempts_ = 0;
    unsigned autoSeekSuccesses_ = 0;
};
