/*
 * Turns 8000 Hz mono telephone codecs (G.711, GSM 6.10, G.723.1 and G.729) into 16-bit PCM. The
 * converter copies the two format records its indexes select, MakeStream picks a CodecStream for
 * that pair, and Convert passes it whole blocks one after another. Except for G.711, the streams
 * keep decoder state between blocks, so blocks must arrive in order and an unrelated recording
 * must begin with kConvertStart. A pair that does not convert leaves no stream, and conversion and
 * both size calculations then give 0.
 */
#include "legacy/gavinor/AudioConverter.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <bcg729/decoder.h>
#include <gsm.h>
#include <libavcodec/avcodec.h>
}

namespace gavinor {

// A decoder from one codec's blocks to 16-bit PCM samples.
class CodecStream {
public:
    virtual ~CodecStream() = default;
    // Source bytes per block and samples per block.
    virtual uint32_t BlockBytes() const = 0;
    // At most 320, the size of the buffer Convert decodes into; a codec with longer blocks needs
    // that buffer enlarged.
    virtual uint32_t BlockSamples() const = 0;
    // Reads exactly BlockBytes and has room for BlockSamples. There is no error result: the GSM
    // and G.723.1 streams write silence for a block that fails.
    virtual void DecodeBlock(const uint8_t* block, int16_t* samples) = 0;
    // Forgets what earlier blocks left behind. Doing nothing suits a codec without state, such as
    // G.711.
    virtual void Restart() {}
};

namespace {

// G.711 expansion (ITU-T G.711): A-law codes carry the even bits inverted.
int16_t ALawToLinear(uint8_t code) {
    code ^= 0x55;
    const int exponent = (code >> 4) & 0x07;
    int magnitude = (code & 0x0F) << 4;
    // The 8 puts the result in the middle of its step, and 0x100 is the leading bit implied from
    // segment 1 on. Segments 0 and 1 share a step size, hence the shift by exponent - 1. Code 0xD5
    // becomes 0x80 and gives 8; code 0xAA becomes 0xFF and gives (240 + 264) << 6 = 32256.
    magnitude += exponent == 0 ? 8 : 0x108;
    if (exponent > 1) magnitude <<= exponent - 1;
    return static_cast<int16_t>((code & 0x80) ? magnitude : -magnitude);
}

// Mu-law codes are stored with all bits inverted, and the bias of 0x84 (132) is taken off after
// the shift. Code 0xFF gives 0; code 0x00 gives 132 - (252 << 7) = -32124. Unlike in A-law above,
// a set sign bit here means negative.
int16_t MuLawToLinear(uint8_t code) {
    code = static_cast<uint8_t>(~code);
    const int exponent = (code >> 4) & 0x07;
    const int magnitude = (((code & 0x0F) << 3) + 0x84) << exponent;
    return static_cast<int16_t>((code & 0x80) ? 0x84 - magnitude : magnitude - 0x84);
}

struct G711Tables {
    int16_t alaw[256];
    int16_t mulaw[256];
    G711Tables() {
        for (int i = 0; i < 256; ++i) {
            alaw[i] = ALawToLinear(static_cast<uint8_t>(i));
            mulaw[i] = MuLawToLinear(static_cast<uint8_t>(i));
        }
    }
};

// Built on first use, which the language makes safe between threads, and kept until the program
// ends, so streams may hold bare pointers into it.
const G711Tables& Tables() {
    static const G711Tables tables;
    return tables;
}

class G711Stream : public CodecStream {
public:
    // The table is not owned and needs 256 entries, since any byte value may index it.
    explicit G711Stream(const int16_t* table) : table_(table) {}
    uint32_t BlockBytes() const override { return 1; }
    uint32_t BlockSamples() const override { return 1; }
    void DecodeBlock(const uint8_t* block, int16_t* samples) override { samples[0] = table_[block[0]]; }

private:
    const int16_t* table_;
};

// GSM 6.10 as WAV files carry it: two frames packed into 65 bytes (33 and
// 32 bytes), 320 samples.
class GsmStream : public CodecStream {
public:
    GsmStream() { Restart(); }
    ~GsmStream() override {
        if (handle_ != nullptr) gsm_destroy(handle_);
    }
    bool valid() const { return handle_ != nullptr; }
    uint32_t BlockBytes() const override { return 65; }
    uint32_t BlockSamples() const override { return 320; }
    void DecodeBlock(const uint8_t* block, int16_t* samples) override {
        // libgsm reads the frames through non-const pointers but never writes them.
        uint8_t copy[65];
        std::memcpy(copy, block, sizeof copy);
        // The second frame starts at byte 33 and fills samples 160 to 319. If either frame fails,
        // the whole block is silenced, even a first half that decoded.
        if (gsm_decode(handle_, copy, samples) < 0 || gsm_decode(handle_, copy + 33, samples + 160) < 0)
            std::fill(samples, samples + 320, int16_t{0});
    }
    void Restart() override {
        if (handle_ != nullptr) gsm_destroy(handle_);
        handle_ = gsm_create();
        if (handle_ != nullptr) {
            int one = 1;
            // Without this option libgsm expects separate 33-byte frames. It belongs to the
            // handle, so it must be set again on each new one.
            gsm_option(handle_, GSM_OPT_WAV49, &one);
        }
    }

private:
    gsm handle_ = nullptr;
};

// G.729: 10-byte frames of 80 samples.
class G729Stream : public CodecStream {
public:
    G729Stream() { Restart(); }
    ~G729Stream() override {
        if (context_ != nullptr) closeBcg729DecoderChannel(context_);
    }
    bool valid() const { return context_ != nullptr; }
    uint32_t BlockBytes() const override { return 10; }
    uint32_t BlockSamples() const override { return 80; }
    void DecodeBlock(const uint8_t* block, int16_t* samples) override {
        // The three zeros mark the frame as received, as speech rather than a silence description,
        // and as not being RFC 3389 comfort noise.
        bcg729Decoder(context_, block, 10, 0, 0, 0, samples);
    }
    void Restart() override {
        if (context_ != nullptr) closeBcg729DecoderChannel(context_);
        context_ = initBcg729DecoderChannel();
    }

private:
    bcg729DecoderChannelContextStruct* context_ = nullptr;
};

// G.723.1 through libavcodec's decoder: one frame per 24-byte block, 240
// samples. A block holds one frame of the kind its first byte names (6.3 or
// 5.3 kbit/s, a silence description or an untransmitted frame), so only
// that frame's bytes are handed over and the rest of the block is padding.
class G7231Stream : public CodecStream {
public:
    G7231Stream() { Restart(); }
    ~G7231Stream() override { Close(); }
    bool valid() const { return context_ != nullptr; }
    uint32_t BlockBytes() const override { return 24; }
    uint32_t BlockSamples() const override { return 240; }
    void DecodeBlock(const uint8_t* block, int16_t* samples) override {
        // Indexed by the low two bits of the first byte: a block starting with 0x01 has 20 bytes
        // of frame and 4 of padding.
        static constexpr int kFrameBytes[4] = {24, 20, 4, 1};
        // Silence first, so that every early exit below still leaves 240 defined samples.
        std::fill(samples, samples + 240, int16_t{0});
        packet_->data = const_cast<uint8_t*>(block);  // the decoder only reads it
        packet_->size = kFrameBytes[block[0] & 3];
        const bool sent = avcodec_send_packet(context_, packet_) == 0;
        // The packet only borrows the caller's bytes, so the pointer must not outlast this call.
        packet_->data = nullptr;
        packet_->size = 0;
        if (!sent || avcodec_receive_frame(context_, frame_) != 0) return;
        // One channel: planar and packed 16-bit samples lie alike.
        const bool s16 = frame_->format == AV_SAMPLE_FMT_S16 || frame_->format == AV_SAMPLE_FMT_S16P;
        if (s16 && frame_->nb_samples == 240) std::memcpy(samples, frame_->data[0], 240 * sizeof(int16_t));
        av_frame_unref(frame_);
    }
    void Restart() override {
        Close();
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_G723_1);
        if (codec == nullptr) return;
        context_ = avcodec_alloc_context3(codec);
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
        if (context_ != nullptr) {
            context_->sample_rate = 8000;
            av_channel_layout_default(&context_->ch_layout, 1);
        }
        // All or nothing: a partial setup is undone, so valid() can test the context alone and
        // still vouch for the packet and frame.
        if (context_ == nullptr || packet_ == nullptr || frame_ == nullptr ||
            avcodec_open2(context_, codec, nullptr) != 0)
            Close();
    }

private:
    // The libav functions accept null and reset the pointers, so this may run repeatedly or after
    // a partial setup.
    void Close() {
        avcodec_free_context(&context_);
        av_packet_free(&packet_);
        av_frame_free(&frame_);
    }

    AVCodecContext* context_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
};

// The stream for a pair of records; null when the pair does not convert.
std::unique_ptr<CodecStream> MakeStream(const WaveFormatEx* from, const WaveFormatEx* to) {
    if (from == nullptr || to == nullptr) return nullptr;
    // There is no resampling or channel mixing, so the only destination is 8000 Hz mono 16-bit PCM
    // and the source must have the same rate and channel count.
    const bool toPcm8k = to->wFormatTag == kWaveFormatPcm && to->nChannels == 1 && to->nSamplesPerSec == 8000 &&
                         to->wBitsPerSample == 16 && to->nBlockAlign == 2;
    if (!toPcm8k || from->nChannels != 1 || from->nSamplesPerSec != 8000) return nullptr;
    switch (from->wFormatTag) {
        case kWaveFormatALaw: return std::make_unique<G711Stream>(Tables().alaw);
        case kWaveFormatMuLaw: return std::make_unique<G711Stream>(Tables().mulaw);
        case kWaveFormatGsm610: {
            // Convert steps by the stream's own BlockBytes, so a record with another block size
            // would be cut in the wrong places.
            if (from->nBlockAlign != 65) return nullptr;
            auto stream = std::make_unique<GsmStream>();
            return stream->valid() ? std::move(stream) : nullptr;
        }
        case kWaveFormatG7231: {
            if (from->nBlockAlign != 24) return nullptr;
            auto stream = std::make_unique<G7231Stream>();
            return stream->valid() ? std::move(stream) : nullptr;
        }
        case kWaveFormatG729: {
            if (from->nBlockAlign != 10) return nullptr;
            auto stream = std::make_unique<G729Stream>();
            return stream->valid() ? std::move(stream) : nullptr;
        }
        default: return nullptr;
    }
}

}  // namespace

CAudioConverter::CAudioConverter(int inputIndex, int outputIndex) : inputIndex_(inputIndex), outputIndex_(outputIndex) {
    // Must come before Open, which chooses the stream from these copies. A failed Open shows only
    // in later calls giving 0.
    LoadFormats();
    Open();
}

CAudioConverter::~CAudioConverter() = default;

void CAudioConverter::LoadFormats() {
    // Records differ in length; the zero fill defines the bytes after a shorter one.
    sourceFormat_.assign(kMaxFormatSize, 0);
    destinationFormat_.assign(kMaxFormatSize, 0);
    const WaveFormatEx* source = GetFormatFromTypeIndex(inputIndex_);
    const WaveFormatEx* destination = GetFormatFromTypeIndex(outputIndex_);
    std::memcpy(sourceFormat_.data(), source, GetFormatRecordSize(source));
    std::memcpy(destinationFormat_.data(), destination, GetFormatRecordSize(destination));
}

const WaveFormatEx* CAudioConverter::GetSourceFormat() const {
    return sourceFormat_.empty() ? nullptr : reinterpret_cast<const WaveFormatEx*>(sourceFormat_.data());
}

const WaveFormatEx* CAudioConverter::GetDestinationFormat() const {
    return destinationFormat_.empty() ? nullptr : reinterpret_cast<const WaveFormatEx*>(destinationFormat_.data());
}

bool CAudioConverter::Open() {
    stream_.reset();
    stream_ = MakeStream(GetSourceFormat(), GetDestinationFormat());
    return stream_ != nullptr;
}

int32_t CAudioConverter::Convert(const uint8_t* source, uint32_t sourceBytes, uint8_t* destination,
                                 uint32_t destinationBytes, uint32_t convertFlags) {
    if (!stream_ || source == nullptr || destination == nullptr) return 0;
    if (convertFlags & kConvertStart) stream_->Restart();
    const uint32_t blockBytes = stream_->BlockBytes();
    const uint32_t outBytes = stream_->BlockSamples() * 2;
    // Both sides round down to whole blocks. For G.729, 25 source bytes and 400 of room give
    // min(2, 2) blocks: 320 bytes are written, and the last 5 source bytes are neither used nor
    // kept, so the caller has to pass them again.
    const uint32_t blocks = std::min(sourceBytes / blockBytes, destinationBytes / outBytes);
    int16_t samples[320];
    for (uint32_t i = 0; i < blocks; ++i) {
        stream_->DecodeBlock(source + static_cast<size_t>(i) * blockBytes, samples);
        // Little-endian 16-bit samples, whatever the destination's alignment.
        std::memcpy(destination + static_cast<size_t>(i) * outBytes, samples, outBytes);
    }
    return static_cast<int32_t>(blocks * outBytes);
}

uint32_t CAudioConverter::GetOutputSize(uint32_t sourceBytes) const {
    if (!stream_) return 0;
    // Dividing first drops a partial block: 129 bytes of GSM count as one block and give 640,
    // while 130 give 1280.
    return sourceBytes / stream_->BlockBytes() * stream_->BlockSamples() * 2;
}

uint32_t CAudioConverter::GetInputSize(uint32_t destinationBytes) const {
    if (!stream_) return 0;
    // Rounds down so that the output fits: for G.729, 1000 bytes of room hold 6 blocks of 160,
    // which take 60 source bytes.
    return destinationBytes / (stream_->BlockSamples() * 2) * stream_->BlockBytes();
}

}  // namespace gavinor
