/*
 * Feeds 16-bit PCM to LAME in blocks of one fixed size and collects the MP3 bytes that come out.
 * Initialize has to succeed first, because it creates both the encoder and the staging buffer that
 * the encode methods need. Encode keeps an incomplete block in the staging buffer for its next
 * call, and EncodeStaged encodes that rest at the end of a recording. The fill count is the state
 * the two share.
 */
#include "recorder/engine/LameMpegAudioEncoder.h"

#include <lame/lame.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "CommonLibrary/ConstantRateMp3Encoder.h"
#include "CommonLibrary/StopWatch.h"
#include "platform/fmt/c_format.h"

LameMpegAudioEncoder::LameMpegAudioEncoder() : IAmLoggable("LameMpegAudioEncoder") {}

LameMpegAudioEncoder::~LameMpegAudioEncoder() {
    // There is no encoder to close when Initialize was never called or could not create one.
    if (lame_) lame_close(lame_);
}

bool LameMpegAudioEncoder::Initialize(int32_t inputRate, int32_t outputRate, int32_t bitRateKbps,
                                      int32_t quality, int32_t elementBytes, int32_t bitsPerSample) {
    inputRate_ = inputRate;
    outputRate_ = outputRate;
    if (outputRate < 1) {
        LogError(plat::Format("ERROR: Initialize() - Invalid Parameters! in Frequency = %d Hz, out Frequency = %d Hz, BitRate = %d, Quality Index = %d",
                              inputRate, outputRate, bitRateKbps, quality));
    } else {
        LogDiagnostic(plat::Format("Initialize() - Parameters: in Frequency = %d Hz, out Frequency = %d Hz, BitRate = %d, Quality Index = %d, (Calculated) bps = %d",
                                   inputRate, outputRate, bitRateKbps, quality, 16));
    }
    // A second setup would lose the encoder that lame_ already owns, so it is refused.
    if (initialized_ || lame_) {
        LogError("ERROR: Initialize() - FAILED!");
        return false;
    }
    lame_ = NewConstantRateMp3Encoder(inputRate, outputRate, bitRateKbps, quality);
    if (!lame_) {
        LogError("ERROR: Initialize() - FAILED!");
        return false;
    }
    initialized_ = true;
    frameSamples_ = lame_get_framesize(lame_);
    const int32_t actualRate = lame_get_out_samplerate(lame_);
    // LAME rounds a bit rate that MPEG does not have to a valid one; the frame
    // size follows the rate actually used.
    frameBytes_ = actualRate > 0 ? frameSamples_ / 8 * lame_get_brate(lame_) * 1000 / actualRate : 0;
    encoderDelay_ = lame_get_encoder_delay(lame_);
    // For example, 576 samples at 16000 Hz last 0.036 seconds.
    secondsPerFrame_ = outputRate > 0 ? static_cast<double>(frameSamples_) / outputRate : 0.0;

    // A sample size below 8 bits, such as 0, falls back to 2 bytes.
    const int32_t bytesPerSample = bitsPerSample / 8 > 0 ? bitsPerSample / 8 : 2;
    int32_t size = frameSamples_ * bytesPerSample;
    // Rounds up to whole frames: with a frame of 1152 bytes and elements of 4000, (4000 + 1151) /
    // 1152 is 4, so the buffer gets 4608 bytes.
    if (size > 0 && size < elementBytes) size *= (elementBytes + size - 1) / size;
    staging_.reset(size > 0 ? new (std::nothrow) uint8_t[static_cast<size_t>(size)] : nullptr);
    stagingSize_ = staging_ ? size : 0;
    stagingFilled_ = 0;
    LogDiagnostic(plat::Format("Initialize() - SUCCESSFUL! Encoder output frame size = '%d' bytes, mp3 buffer size = '%d' bytes, Encoder delay = '%d'.",
                               frameSamples_, frameBytes_, encoderDelay_));
    // initialized_ is true even when this allocation failed, which is why Encode and EncodeStaged
    // test staging_ as well.
    return staging_ != nullptr;
}

bool LameMpegAudioEncoder::Encode(const uint8_t* pcm, int32_t bytes, int32_t /*channel*/,
                                  uint8_t* mp3Out, int32_t mp3Capacity, int32_t* mp3Bytes,
                                  double* secondsTaken, int32_t* bytesLeft) {
    StopWatch watch;
    watch.Start();
    bool produced = false;
    int32_t written = 0;
    if (initialized_ && staging_ && pcm && mp3Out) {
        int32_t taken = 0;
        int32_t remaining = bytes;
        while (remaining > 0) {
            // A whole staging block with nothing staged before it is encoded
            // where it lies; only a part of one is gathered in the staging
            // buffer. Samples are 16-bit: the element's blocks are aligned for them.
            const uint8_t* block = pcm + taken;
            const bool direct = stagingFilled_ == 0 && remaining >= stagingSize_ &&
                                reinterpret_cast<uintptr_t>(block) % alignof(short) == 0;
            // With a buffer of 1152 bytes, 400 of them filled, and 2000 bytes of input, the first
            // pass copies 752 and encodes. The second encodes 1152 in place, and the third stages
            // the last 96 for the next call.
            const int32_t copy = std::min(remaining, stagingSize_ - stagingFilled_);
            if (!direct) {
                std::memcpy(staging_.get() + stagingFilled_, block, static_cast<size_t>(copy));
                block = staging_.get();
            }
            // Also counted for a direct block, although nothing was copied: the count then equals
            // the staging size and the block passes the check below.
            stagingFilled_ += copy;
            taken += copy;
            remaining -= copy;
            // Too little for a block: the bytes wait in the staging buffer for the next call.
            // bytesLeft is written only after an encode, so a call that fills no block leaves the
            // caller's value as it was.
            if (stagingFilled_ < stagingSize_) break;
            // Each encode appends after what this call has written already.
            const int result = lame_encode_buffer(
                lame_, reinterpret_cast<const short*>(block), nullptr, stagingSize_ / 2,
                mp3Out + written, std::max(0, mp3Capacity - written));
            if (result > 0) {
                written += result;
                produced = true;
                failureCount_ = 0;
            } else {
                // An encode that gives no bytes counts here as well as one that returns an error;
                // the next output in this loop sets the count back to 0.
                ++failureCount_;
            }
            // The block is given up even when its encode failed, so the same samples are not
            // encoded twice.
            stagingFilled_ = 0;
            if (bytesLeft) *bytesLeft = remaining;
        }
    }
    if (mp3Bytes) *mp3Bytes = written;
    watch.Stop();
    if (secondsTaken) *secondsTaken = watch.GetElapsedSeconds();
    return produced;
}

bool LameMpegAudioEncoder::EncodeStaged(uint8_t* mp3Out, int32_t mp3Capacity, int32_t* mp3Bytes) {
    if (mp3Bytes) *mp3Bytes = 0;
    // Fewer than 2 bytes do not make one 16-bit sample.
    if (!initialized_ || !staging_ || !mp3Out || stagingFilled_ < 2) return false;
    const int result = lame_encode_buffer(lame_, reinterpret_cast<const short*>(staging_.get()), nullptr,
                                          stagingFilled_ / 2, mp3Out, std::max(0, mp3Capacity));
    stagingFilled_ = 0;
    if (result <= 0) {
        // No output is not counted as a failure here: LAME may still be holding the samples of a
        // short block.
        if (result < 0) ++failureCount_;
        return false;
    }
    if (mp3Bytes) *mp3Bytes = result;
    return true;
}
