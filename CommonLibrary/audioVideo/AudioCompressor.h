#pragma once
#include <string>

#include "CommonLibrary/audioVideo/DecodedAudioChunk.h"
#include "CommonLibrary/audioVideo/EncodedAudioChunk.h"

// The media library's audio codec: encoded chunks in and decoded chunks out
// for playing, decoded in and encoded out for the mix-down. One object is
// used by one thread at a time.
class AudioCompressor {
public:
    // Results of getNextDecodedChunk.
    enum DecodeStatus { kDecodeFailed = 0, kChunkReady = 1, kNeedMoreInput = 2 };

    explicit AudioCompressor(std::string name) : name_(std::move(name)) {}
    virtual ~AudioCompressor() = default;
    AudioCompressor(const AudioCompressor&) = delete;
    AudioCompressor& operator=(const AudioCompressor&) = delete;

    // Encodes one PCM chunk (still the caller's); a completed encoded chunk,
    // if any, goes to *out (owned by the caller). True when *out was set.
    virtual bool CompressChunk(DecodedAudioChunk* pcm, EncodedAudioChunk** out, int bufferBytes, int unused) = 0;
    // Hands an encoded chunk's bytes to the decoder; the chunk stays the caller's.
    virtual bool feedEncodedChunk(EncodedAudioChunk* chunk) = 0;
    // kChunkReady with a chunk of exactly sampleCount samples in *out (owned
    // by the caller), kNeedMoreInput, or kDecodeFailed.
    virtual int getNextDecodedChunk(int sampleCount, DecodedAudioChunk** out) = 0;
    virtual int getTypeCode() = 0;
    // Back to the state before the first feed.
    virtual bool closeDecoder() = 0;
    // No more input for now (the end of the data): what the decoder still
    // holds is handed out by the next requests, in chunks of whole frames
    // that may be shorter than asked. A later feed goes on as before.
    virtual void endOfInput() {}
    virtual bool canDecode(AudioChunk* chunk) = 0;
    virtual bool canCompress(AudioChunk* chunk) = 0;

    std::string getName() const { return name_; }

private:
    std::string name_;
};
