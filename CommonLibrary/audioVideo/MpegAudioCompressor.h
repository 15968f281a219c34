#pragma once
#include <cstdint>
#include <deque>
#include <vector>

#include "CommonLibrary/audioVideo/AudioCompressor.h"
#include "CommonLibrary/audioVideo/TransactionId.h"

struct mpg123_handle_struct;
struct lame_global_struct;

// MP3 codec ("MPEG Audio", type code 3): an mpg123 decoder in feed mode and a
// LAME encoder (mono, constant bit rate, strict ISO, no bit reservoir, no
// tag). Decoding: each fed chunk of whole frames queues one time record per
// frame; a decoded chunk takes the time and transaction id of its first
// frame. Decoding answers "more input" until three chunks were fed after an
// open. Decoded samples that do not fill a requested chunk wait for the next
// request, so none is lost between chunks.
// Encoding: LAME writes into a scratch buffer (1.25 × samples + 7200 bytes);
// the bytes are cut into encoded chunks of the requested size, each timed by
// its first frame. finishCompression flushes LAME's last frames; after it
// takeEncodedChunk also hands out the last, partly filled chunk.
class MpegAudioCompressor : public AudioCompressor {
public:
    static constexpr int kTypeCode = 3;
    static constexpr int kLeadInChunks = 3;

    MpegAudioCompressor(int inputSampleRate, int outputSampleRate, int bitrateKbps, int lameQuality);
    ~MpegAudioCompressor() override;

    bool CompressChunk(DecodedAudioChunk* pcm, EncodedAudioChunk** out, int bufferBytes, int unused) override;
    // A completed encoded chunk waiting to be handed out, if any.
    bool takeEncodedChunk(EncodedAudioChunk** out);
    // Flushes the encoder; false when it was never set up or LAME failed.
    bool finishCompression();

    // False when the chunk was not fed: no buffer, not whole frames, or the
    // decoder could not be opened.
    bool feedEncodedChunk(EncodedAudioChunk* chunk) override;
    int getNextDecodedChunk(int sampleCount, DecodedAudioChunk** out) override;
    int getTypeCode() override { return kTypeCode; }
    bool closeDecoder() override;
    void endOfInput() override;
    bool canDecode(AudioChunk* chunk) override;
    bool canCompress(AudioChunk* chunk) override;

    // Stream decoding, for a player fed pieces of a stream as they come: any
    // bytes go in (frames may be split between pieces), 16-bit mono samples
    // come out at outputRate, resampled when the stream's rate differs.
    // Uses the decoder of this object apart from the chunk interface above;
    // closeDecoder ends it. False when mpg123 refuses the set-up.
    bool openStreamDecoder(int outputRate);
    // Feeds the bytes and writes decoded samples to out, at most outCapacity
    // bytes (samples that do not fit wait for the next call); *produced gets
    // the bytes written. False, nothing produced, when the decoder is not
    // open or failed on the input (the caller opens it again).
    bool decodeStream(const uint8_t* input, size_t inputBytes, uint8_t* out, size_t outCapacity, size_t* produced);

    int getEncoderFailureCount() const { return encoderFailures_; }
    size_t getPendingFrameTimes() const { return frameTimes_.size(); }

private:
    struct FrameTime {
        double epochTime;
        TransactionId id;
    };

    bool setUpEncoder(const DecodedAudioChunk* pcm);
    void cutEncodedChunks(bool takePartial);

    // Decoder.
    bool decoderOpen_ = false;
    mpg123_handle_struct* decoder_ = nullptr;
    unsigned decodedSampleRate_ = 0;
    unsigned decodedChannelCount_ = 0;
    unsigned samplesPerFrame_ = 0;
    std::deque<FrameTime> frameTimes_;
    std::vector<uint8_t> decodedPending_;
    int leadInCount_ = kLeadInChunks;
    bool inputEnded_ = false;

    // Encoder.
    bool encoderReady_ = false;
    bool encoderFinished_ = false;
    lame_global_struct* encoder_ = nullptr;
    std::vector<uint8_t> scratch_;
    std::vector<uint8_t> encodedPending_;
    std::deque<EncodedAudioChunk*> encodedReady_;
    uint32_t chunkBytes_ = 0;
    uint32_t frameBytes_ = 0;
    uint32_t encodedSampleRate_ = 0;
    // Chunk times count whole frames from the first PCM chunk's time.
    double firstEncodedTime_ = 0.0;
    uint64_t framesHandedOut_ = 0;
    bool encodedTimeKnown_ = false;
    int encoderFailures_ = 0;

    int inputSampleRate_;
    int outputSampleRate_;
    int bitrateKbps_;
    int lameQuality_;
};
