#pragma once
#include <cstdint>
#include <memory>

#include "CommonLibrary/IAmLoggable.h"

struct lame_global_struct;

// One mono MP3 stream over LAME: constant bit rate, strict ISO, no bit
// reservoir, no Xing/LAME tag and no ID3 tag, so that every frame stands on
// its own and has the same size (144 bytes at 16000 Hz and 32 kbit/s). PCM is
// gathered in a staging buffer of whole frames and encoded when it is full.
class LameMpegAudioEncoder : public IAmLoggable {
public:
    LameMpegAudioEncoder();
    ~LameMpegAudioEncoder() override;
    LameMpegAudioEncoder(const LameMpegAudioEncoder&) = delete;
    LameMpegAudioEncoder& operator=(const LameMpegAudioEncoder&) = delete;

    // Sets up LAME once; a second call fails. The staging buffer holds whole
    // frames and at least elementBytes bytes.
    bool Initialize(int32_t inputRate, int32_t outputRate, int32_t bitRateKbps, int32_t quality,
                    int32_t elementBytes, int32_t bitsPerSample);
    // Stages bytes of 16-bit PCM and encodes every full staging buffer,
    // appending the MP3 bytes to mp3Out (never past mp3Capacity). mp3Bytes gets
    // the bytes written this call; bytesLeft the input bytes still unstaged
    // after the last encode; secondsTaken the wall time of the call. True when
    // an encode produced bytes.
    bool Encode(const uint8_t* pcm, int32_t bytes, int32_t channel, uint8_t* mp3Out, int32_t mp3Capacity,
                int32_t* mp3Bytes, double* secondsTaken, int32_t* bytesLeft);
    // Encodes what the staging buffer holds short of a full one, appending
    // the MP3 bytes to mp3Out; LAME keeps its own look-ahead as always. For
    // the end of a recording, after which the staging starts empty. True when
    // bytes came out; *mp3Bytes gets their count.
    bool EncodeStaged(uint8_t* mp3Out, int32_t mp3Capacity, int32_t* mp3Bytes);

    int32_t GetInputRate() const { return inputRate_; }
    int32_t GetOutputRate() const { return outputRate_; }
    int32_t GetStagingSize() const { return stagingSize_; }
    int32_t GetFrameSamples() const { return frameSamples_; }
    // Bytes of an unpadded frame: frame samples × bit rate / 8 / rate.
    int32_t GetFrameBytes() const { return frameBytes_; }
    int32_t GetEncoderDelay() const { return encoderDelay_; }
    double GetSecondsPerFrame() const { return secondsPerFrame_; }
    bool HasEncoder() const { return lame_ != nullptr; }
    bool IsInitialized() const { return initialized_; }
    int32_t GetFailureCount() const { return failureCount_; }

private:
    int32_t inputRate_ = 0;
    int32_t outputRate_ = 0;
    lame_global_struct* lame_ = nullptr;
    bool initialized_ = false;
    int32_t frameSamples_ = 0;
    int32_t frameBytes_ = 0;
    int32_t encoderDelay_ = 0;
    double secondsPerFrame_ = 0.0;
    std::unique_ptr<uint8_t[]> staging_;
    int32_t stagingSize_ = 0;
    int32_t stagingFilled_ = 0;
    int32_t failureCount_ = 0;
};
