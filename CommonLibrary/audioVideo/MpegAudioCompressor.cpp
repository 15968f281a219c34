/*
 * Decodes MPEG audio through mpg123 and encodes PCM through LAME, with separate state for each
 * direction. For decoding, feedEncodedChunk opens the decoder on first use and queues one time per
 * frame, and getNextDecodedChunk collects samples in decodedPending_ and labels them from that
 * queue. openStreamDecoder and decodeStream use the same decoder handle for raw bytes without
 * times. For encoding, CompressChunk gathers LAME's output in encodedPending_ and cutEncodedChunks
 * turns it into timed chunks in encodedReady_. finishCompression must follow the last input to
 * bring out the rest, which takeEncodedChunk then hands over.
 */
#include "CommonLibrary/audioVideo/MpegAudioCompressor.h"

#include <lame/lame.h>
#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "CommonLibrary/ConstantRateMp3Encoder.h"
#include "CommonLibrary/audioVideo/AvDebugLogger.h"
#include "CommonLibrary/audioVideo/MpegAudioFile.h"

namespace {

// mpg123's library state is set up once per process, whichever thread asks first.
bool InitializeMpg123() {
    // The outcome is kept too: after a failed set-up each later call returns false without trying
    // again.
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = mpg123_init() == MPG123_OK; });
    return ok;
}

// The largest decoded chunk a caller may ask for: one minute at 48 kHz.
constexpr int kMaxDecodedSamples = 48000 * 60;

}  // namespace

MpegAudioCompressor::MpegAudioCompressor(int inputSampleRate, int outputSampleRate, int bitrateKbps, int lameQuality)
    : AudioCompressor("MPEG Audio"), inputSampleRate_(inputSampleRate), outputSampleRate_(outputSampleRate),
      bitrateKbps_(bitrateKbps), lameQuality_(lameQuality) {}

MpegAudioCompressor::~MpegAudioCompressor() {
    closeDecoder();
    if (encoder_) lame_close(encoder_);
    // Chunks that were not collected are still owned here; takeEncodedChunk is what passes
    // ownership on.
    for (EncodedAudioChunk* chunk : encodedReady_) delete chunk;
}

bool MpegAudioCompressor::canDecode(AudioChunk* chunk) { return chunk && chunk->getFormatName() == "MPEG Audio"; }

bool MpegAudioCompressor::canCompress(AudioChunk* chunk) { return chunk && chunk->getFormatName() == "PCM"; }

// ---- decoding ----

bool MpegAudioCompressor::feedEncodedChunk(EncodedAudioChunk* chunk) {
    // An MPEG frame header takes four bytes, so a shorter chunk cannot be examined.
    if (!chunk || !chunk->getBuffer() || chunk->getBytesUsed() < 4) return false;
    MpegFrameHeader header;
    MpegAudioFile::decodeFrameHeader(chunk->getBuffer(), &header);
    const unsigned frameBytes = MpegAudioFile::frameLengthInBytes(header.samplesPerFrame, header.bitrateKbps,
                                                                  header.sampleRate, header.padding);
    if (header.samplesPerFrame == 0 || frameBytes == 0) return false;
    // Only whole frames whose byte and sample counts agree are fed.
    const uint32_t samples = chunk->getSampleCount();
    const uint32_t used = chunk->getBytesUsed();
    // The first frame's header stands for the whole chunk. With 1152 samples and 192 bytes a
    // frame, 11520 samples must come with 1920 bytes, ten frames by both counts.
    if (samples % header.samplesPerFrame != 0 || used % frameBytes != 0 ||
        samples / header.samplesPerFrame != used / frameBytes)
        return false;
    const uint32_t frames = used / frameBytes;

    if (!decoderOpen_) {
        if (!InitializeMpg123()) return false;
        int error = MPG123_OK;
        decoder_ = mpg123_new(nullptr, &error);
        if (!decoder_) return false;
        // 16-bit samples at the stream's own rate; mono stays mono.
        mpg123_format_none(decoder_);
        if (mpg123_format(decoder_, static_cast<long>(chunk->getSampleRate()), MPG123_MONO | MPG123_STEREO,
                          MPG123_ENC_SIGNED_16) != MPG123_OK ||
            mpg123_open_feed(decoder_) != MPG123_OK) {
            // decoderOpen_ is still false here, so the next chunk fed tries again with a new
            // handle.
            mpg123_delete(decoder_);
            decoder_ = nullptr;
            return false;
        }
        // Taken from the first chunk only; the decoded chunks are labelled and cut by these values
        // until closeDecoder clears them.
        decodedSampleRate_ = chunk->getSampleRate();
        decodedChannelCount_ = chunk->getChannelCount();
        samplesPerFrame_ = header.samplesPerFrame;
        decoderOpen_ = true;
    }
    const double frameDuration = static_cast<float>((1.0 / header.sampleRate) * header.samplesPerFrame);
    // Each frame gets its own time, because decoded chunks need not match the fed ones. At 1152
    // samples and 48000 Hz a frame lasts 0.024 s, so the fourth (i = 3) starts 0.072 s after the
    // chunk.
    for (uint32_t i = 0; i < frames; ++i)
        frameTimes_.push_back({chunk->getEpochTime() + i * frameDuration, *chunk->getTransactionId()});
    if (mpg123_feed(decoder_, chunk->getBuffer(), used) != MPG123_OK) return false;
    // New input after endOfInput makes the stream a running one again.
    inputEnded_ = false;
    // Counts chunks, not frames: getNextDecodedChunk gives nothing out until this reaches 0 or the
    // input has ended.
    if (leadInCount_ > 0) --leadInCount_;
    return true;
}

int MpegAudioCompressor::getNextDecodedChunk(int sampleCount, DecodedAudioChunk** out) {
    if (!out) return kDecodeFailed;
    if ((leadInCount_ > 0 && !inputEnded_) || !decoderOpen_) return kNeedMoreInput;
    if (sampleCount <= 0 || sampleCount > kMaxDecodedSamples) return kDecodeFailed;
    // Two bytes for each 16-bit sample of one channel.
    const size_t asked = static_cast<size_t>(sampleCount) * 2;
    while (decodedPending_.size() < asked) {
        const size_t have = decodedPending_.size();
        // The buffer grows to the full request so mpg123 can write behind the bytes already held,
        // and is then cut back to what was really delivered.
        decodedPending_.resize(asked);
        size_t done = 0;
        const int status = mpg123_read(decoder_, decodedPending_.data() + have, asked - have, &done);
        decodedPending_.resize(have + done);
        // A new-format status only announces the output format; the next read goes on with the
        // samples.
        if (status == MPG123_NEW_FORMAT || status == MPG123_OK) continue;
        if (status != MPG123_NEED_MORE) return kDecodeFailed;
        // At the end of the input the whole frames still held go out shorter.
        const size_t frameBytes = size_t{samplesPerFrame_} * 2;
        // Samples decoded so far stay in decodedPending_, so a later call with the same request
        // continues from them after more input.
        if (!inputEnded_ || frameBytes == 0 || decodedPending_.size() < frameBytes) return kNeedMoreInput;
        // With 1152 samples a frame (2304 bytes) and 5000 bytes held, two frames go out as 2304
        // samples; the other 392 bytes stay behind.
        sampleCount = static_cast<int>(decodedPending_.size() / frameBytes * samplesPerFrame_);
        break;
    }
    const size_t wanted = static_cast<size_t>(sampleCount) * 2;
    auto chunk = std::make_unique<DecodedAudioChunk>(static_cast<uint32_t>(sampleCount), decodedSampleRate_,
                                                     decodedChannelCount_, "PCM", -1.0, false, 0, 0);
    if (!chunk->allocateBuffer(false) || !chunk->appendData(decodedPending_.data(), static_cast<uint32_t>(wanted)))
        return kDecodeFailed;
    chunk->addBytesUsed(static_cast<int>(wanted));
    decodedPending_.erase(decodedPending_.begin(), decodedPending_.begin() + static_cast<std::ptrdiff_t>(wanted));
    // The front entry belongs to the first frame of this chunk. With no entry queued the chunk
    // keeps the time -1.0 it was made with.
    if (!frameTimes_.empty()) {
        chunk->setEpochTime(frameTimes_.front().epochTime);
        chunk->copyTransactionId(&frameTimes_.front().id);
    }
    // Drops the times of the frames just handed out: 2304 samples at 1152 a frame remove two,
    // leaving the next chunk's at the front. The division is whole, so times and samples stay in
    // step only when sampleCount is a multiple of the frame's samples.
    const size_t consumed = samplesPerFrame_ ? static_cast<size_t>(sampleCount) / samplesPerFrame_ : 0;
    for (size_t i = 0; i < consumed && !frameTimes_.empty(); ++i) frameTimes_.pop_front();
    *out = chunk.release();
    return kChunkReady;
}

void MpegAudioCompressor::endOfInput() { inputEnded_ = true; }

bool MpegAudioCompressor::openStreamDecoder(int outputRate) {
    // Whatever was open before is dropped with its pending samples and times, even when the
    // opening below then fails.
    closeDecoder();
    if (outputRate <= 0 || !InitializeMpg123()) return false;
    int error = MPG123_OK;
    decoder_ = mpg123_new(nullptr, &error);
    if (!decoder_) return false;
    // Every stream rate is resampled to outputRate and mixed down to mono.
    mpg123_param(decoder_, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_FORCE_MONO, 0.0);
    mpg123_param(decoder_, MPG123_FORCE_RATE, outputRate, 0.0);
    mpg123_format_none(decoder_);
    if (mpg123_format(decoder_, outputRate, MPG123_MONO, MPG123_ENC_SIGNED_16) != MPG123_OK ||
        mpg123_open_feed(decoder_) != MPG123_OK) {
        mpg123_delete(decoder_);
        decoder_ = nullptr;
        return false;
    }
    decodedSampleRate_ = static_cast<unsigned>(outputRate);
    decodedChannelCount_ = 1;
    decoderOpen_ = true;
    return true;
}

bool MpegAudioCompressor::decodeStream(const uint8_t* input, size_t inputBytes, uint8_t* out, size_t outCapacity,
                                       size_t* produced) {
    if (produced) *produced = 0;
    if (!decoderOpen_ || !decoder_ || !produced) return false;
    const unsigned char* in = input;
    size_t inBytes = input ? inputBytes : 0;
    // The input is given to mpg123 on the first pass only, since it keeps its own copy and would
    // otherwise decode the bytes twice. Later passes just draw out more samples.
    for (;;) {
        size_t done = 0;
        const int status =
            mpg123_decode(decoder_, in, inBytes, out ? out + *produced : nullptr, outCapacity - *produced, &done);
        in = nullptr;
        inBytes = 0;
        *produced += done;
        if (status == MPG123_NEED_MORE || status == MPG123_DONE) return true;
        if (status == MPG123_NEW_FORMAT) continue;
        if (status != MPG123_OK) {
            *produced = 0;
            return false;
        }
        // The output is full but the decoder may hold more; a further call with null input
        // continues from there.
        if (*produced >= outCapacity) return true;
        // Success without any bytes would otherwise repeat for ever.
        if (done == 0) return true;
    }
}

bool MpegAudioCompressor::closeDecoder() {
    if (decoder_) mpg123_delete(decoder_);
    decoder_ = nullptr;
    decoderOpen_ = false;
    decodedSampleRate_ = 0;
    decodedChannelCount_ = 0;
    samplesPerFrame_ = 0;
    // The next stream has to build up its lead-in again before samples are given out.
    leadInCount_ = kLeadInChunks;
    frameTimes_.clear();
    decodedPending_.clear();
    inputEnded_ = false;
    return true;
}

// ---- encoding ----

bool MpegAudioCompressor::setUpEncoder(const DecodedAudioChunk* pcm) {
    // The input rate comes from the first PCM chunk and holds for the encoder's life; later chunks
    // are not compared with it.
    encoder_ = NewConstantRateMp3Encoder(static_cast<int>(pcm->getSampleRate()), outputSampleRate_, bitrateKbps_,
                                         lameQuality_);
    if (!encoder_) return false;
    AvDebugLogger::getInstance()->log(AvDebugLogger::kInfo, "lame says OUTPUT frame size (samples) is: %d, lag is %d",
                                      lame_get_framesize(encoder_), lame_get_encoder_delay(encoder_));
    frameBytes_ = MpegAudioFile::frameLengthInBytes(static_cast<unsigned>(lame_get_framesize(encoder_)),
                                                    static_cast<unsigned>(lame_get_brate(encoder_)),
                                                    static_cast<unsigned>(lame_get_out_samplerate(encoder_)), false);
    encodedSampleRate_ = static_cast<uint32_t>(lame_get_out_samplerate(encoder_));
    // With a frame size of 0 the encoder handle remains but is not ready, so CompressChunk refuses
    // further input instead of setting up again.
    encoderReady_ = frameBytes_ > 0;
    return encoderReady_;
}

void MpegAudioCompressor::cutEncodedChunks(bool takePartial) {
    if (chunkBytes_ == 0 || frameBytes_ == 0) return;
    const double frameSeconds = static_cast<double>(lame_get_framesize(encoder_)) / encodedSampleRate_;
    // Without takePartial a remainder shorter than a chunk waits for more output; only
    // finishCompression lets it go out short.
    while (encodedPending_.size() >= chunkBytes_ || (takePartial && !encodedPending_.empty())) {
        const auto bytes = static_cast<uint32_t>(std::min<size_t>(chunkBytes_, encodedPending_.size()));
        // Rounded up so a short end counts as a frame: at 192 bytes a frame, 1920 bytes are 10
        // frames and 500 bytes are 3.
        const uint32_t frames = (bytes + frameBytes_ - 1) / frameBytes_;
        // The time is worked out from the count of frames handed out, so rounding errors do not
        // add up. After 10 frames of 0.024 s the next chunk starts 0.24 s after the first.
        auto chunk = std::make_unique<EncodedAudioChunk>(chunkBytes_, encodedSampleRate_,
                                                         frames * static_cast<uint32_t>(lame_get_framesize(encoder_)),
                                                         "MPEG Audio", firstEncodedTime_ + framesHandedOut_ * frameSeconds,
                                                         false, 0, 0);
        if (!chunk->allocateBuffer(true) || !chunk->appendData(encodedPending_.data(), bytes)) {
            // The bytes are not erased yet, so a later call can cut them again.
            ++encoderFailures_;
            return;
        }
        chunk->addBytesUsed(static_cast<int>(bytes));
        encodedPending_.erase(encodedPending_.begin(), encodedPending_.begin() + bytes);
        framesHandedOut_ += frames;
        encodedReady_.push_back(chunk.release());
    }
}

// False can simply mean that no chunk is full yet; encoderFailures_ counts set-up, encoding and
// buffer failures. One call may complete several chunks but returns the oldest, and
// takeEncodedChunk fetches the others.
bool MpegAudioCompressor::CompressChunk(DecodedAudioChunk* pcm, EncodedAudioChunk** out, int bufferBytes,
                                        int /*unused*/) {
    if (!pcm || !out) return false;
    if (!encoder_ && !setUpEncoder(pcm)) {
        ++encoderFailures_;
        return false;
    }
    if (!encoderReady_ || encoderFinished_) return false;
    // The first call fixes the chunk size and later values of bufferBytes are ignored; zero or
    // less means one frame per chunk.
    if (chunkBytes_ == 0) chunkBytes_ = bufferBytes > 0 ? static_cast<uint32_t>(bufferBytes) : frameBytes_;
    // Only the first PCM chunk's time is used. Later output times follow from counted frames, so a
    // gap in the input's times does not show in them.
    if (!encodedTimeKnown_) {
        firstEncodedTime_ = pcm->getEpochTime();
        encodedTimeKnown_ = true;
    }
    // Takes no more than the whole 16-bit samples really present: 1001 used bytes give at most
    // 500.
    const uint32_t samples = std::min(pcm->getSampleCount(), pcm->getBytesUsed() / 2);
    if (samples > 0 && pcm->getBuffer()) {
        // LAME's documented worst case, 1.25 times the samples plus 7200 bytes: 1152 samples need
        // 8640.
        scratch_.resize(samples + samples / 4 + 7200);
        // The chunk's bytes may sit at any alignment; LAME reads shorts.
        std::vector<short> input(samples);
        std::memcpy(input.data(), pcm->getBuffer(), samples * 2u);
        const int written = lame_encode_buffer(encoder_, input.data(), nullptr, static_cast<int>(samples),
                                               scratch_.data(), static_cast<int>(scratch_.size()));
        if (written < 0) {
            ++encoderFailures_;
            AvDebugLogger::getInstance()->log(AvDebugLogger::kSevere,
                                              "MpegAudioCompressor::CompressChunk(): LAME failed with %d", written);
            return false;
        }
        // LAME holds samples back, so written may be 0 for a good call.
        encodedPending_.insert(encodedPending_.end(), scratch_.begin(), scratch_.begin() + written);
        cutEncodedChunks(false);
    }
    return takeEncodedChunk(out);
}

bool MpegAudioCompressor::takeEncodedChunk(EncodedAudioChunk** out) {
    if (!out || encodedReady_.empty()) return false;
    *out = encodedReady_.front();
    encodedReady_.pop_front();
    return true;
}

bool MpegAudioCompressor::finishCompression() {
    if (!encoder_ || !encoderReady_) return false;
    if (encoderFinished_) return true;
    scratch_.resize(7200);
    const int written = lame_encode_flush(encoder_, scratch_.data(), static_cast<int>(scratch_.size()));
    // Set before the result is checked, so the flush runs once and CompressChunk takes no input
    // after it.
    encoderFinished_ = true;
    if (written < 0) {
        ++encoderFailures_;
        return false;
    }
    encodedPending_.insert(encodedPending_.end(), scratch_.begin(), scratch_.begin() + written);
    cutEncodedChunks(true);
    return true;
}
