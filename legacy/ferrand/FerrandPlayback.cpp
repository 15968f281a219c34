// The player's decoding of serialized chunks and its hand-over to the output.
#include <algorithm>
#include <cstring>

#include "CommonLibrary/audioVideo/MpegAudioCompressor.h"
#include "legacy/ferrand/CWaveBufferQueue.h"
#include "legacy/ferrand/CWavePlaybackHandler.h"
#include "legacy/ferrand/FerrandSlots.h"
#include "legacy/ferrand/cFerrand.h"

namespace {

// The decoder is fed in pieces of at most this many bytes: one 32 kbit/s
// MP3 frame at 16000 Hz.
constexpr int kDecoderPiece = 144;

}  // namespace

// Holds feed_ through decoding, mixing and hand-over, so chunks are processed one at a time and
// the shared mix buffers stay intact until the output has copied them.
bool cFerrand::PlaySerializedChunks(const uint8_t* buffer, int length) {
    if (buffer == nullptr || length < 1) return false;
    std::lock_guard<std::mutex> feed(feed_);
    if (!initialized_) return false;
    switch (decodeMode_) {
    case 1:
        return DemuxPlaybackMP3TOPCM(buffer, length);
    case 2:
        return DemuxPlaybackWAVTOPCM(buffer, length);
    default:
        return DemuxPlaybackPCM(buffer, length);
    }
}

// Decoding state (slots, decoders, sizes) changes only under feed_, which
// the caller holds; the mix reads the channels under lock_.
int cFerrand::DecodeMP3Blocks(const uint8_t* buffer, int length) {
    const int count = static_cast<int>(slots_.size());
    // The buffer holds one block of chunkSize_ bytes per slot, back to back. With 3 slots of 288
    // bytes it needs 864, and slot 2 starts at 576. A shorter buffer gives -1; extra bytes are
    // ignored.
    if (count == 0 || length < count * chunkSize_) return -1;
    int mixLength = 0;
    for (int k = 0; k < count; ++k) {
        ferrand::ChannelSlot& slot = *slots_[static_cast<size_t>(k)];
        MpegAudioCompressor& decoder = *decoders_[static_cast<size_t>(k)];
        std::memcpy(slot.input.data(), buffer + static_cast<size_t>(k) * static_cast<size_t>(chunkSize_),
                    static_cast<size_t>(chunkSize_));
        // Cleared because the mix runs to the longest channel: one that decoded less must add
        // silence there, not the end of its previous chunk.
        std::fill(slot.decoded.begin(), slot.decoded.end(), 0);
        slot.decodedBytes = 0;
        // The last piece may be shorter: a chunk of 400 bytes is fed as 144, 144 and 112. Output
        // is appended at decodedBytes, since a piece may produce nothing.
        for (int at = 0; at < chunkSize_; at += kDecoderPiece) {
            const size_t piece = static_cast<size_t>(std::min(kDecoderPiece, chunkSize_ - at));
            size_t produced = 0;
            // A piece the decoder fails on gives nothing; the next goes on.
            decoder.decodeStream(slot.input.data() + at, piece, slot.decoded.data() + slot.decodedBytes,
                                 slot.decoded.size() - static_cast<size_t>(slot.decodedBytes), &produced);
            slot.decodedBytes += static_cast<int>(produced);
        }
        // A whole chunk without output restarts the decoder at the input format's sample rate, so
        // the next chunk does not meet the same stuck state.
        if (slot.decodedBytes == 0) {
            decoder.closeDecoder();
            decoder.openStreamDecoder(static_cast<int>(gavinor::GetFormatFromTypeIndex(inputFormat_ - 100)->nSamplesPerSec));
        }
        mixLength = std::max(mixLength, slot.decodedBytes);
    }
    return mixLength;
}

int cFerrand::DecodeWAVBlocks(const uint8_t* buffer, int length) {
    const int count = static_cast<int>(slots_.size());
    if (count == 0 || length < count * chunkSize_) return -1;
    int mixLength = 0;
    for (int k = 0; k < count; ++k) {
        ferrand::ChannelSlot& slot = *slots_[static_cast<size_t>(k)];
        std::memcpy(slot.codecInput.data(), buffer + static_cast<size_t>(k) * static_cast<size_t>(chunkSize_),
                    static_cast<size_t>(chunkSize_));
        std::fill(slot.decoded.begin(), slot.decoded.end(), 0);
        // Unlike the MP3 path, the whole block is converted in one call. A negative result counts
        // as 0 and so also leads to the reopening below.
        slot.decodedBytes = std::max(
            0, slot.converter->Convert(slot.codecInput.data(), static_cast<uint32_t>(chunkSize_), slot.decoded.data(),
                                       static_cast<uint32_t>(slot.decoded.size()),
                                       gavinor::CAudioConverter::kConvertBlockAlign));
        if (slot.decodedBytes == 0) {
            slot.converter->LoadFormats();
            slot.converter->Open();
        }
        mixLength = std::max(mixLength, slot.decodedBytes);
    }
    return mixLength;
}

// The caller holds lock_, because the mix reads channel volumes and mutes. Inputs are in slot
// order, so input k is scaled by channel k; mixLength is in bytes.
void cFerrand::MixDecodedLocked(int mixLength, uint8_t* out) {
    std::vector<const int16_t*> inputs;
    for (auto& slot : slots_) inputs.push_back(reinterpret_cast<const int16_t*>(slot->decoded.data()));
    Mix16XN(inputs.data(), static_cast<int>(inputs.size()), reinterpret_cast<int16_t*>(out), mixLength);
}

bool cFerrand::DemuxPlaybackMP3TOPCM(const uint8_t* buffer, int length) {
    const int mixLength = DecodeMP3Blocks(buffer, length);
    // Covers both a refused buffer (-1) and a chunk in which no channel decoded anything (0).
    if (mixLength <= 0) return false;
    // Taken only after decoding, so the slow part does not block those who need lock_ alone.
    std::unique_lock<std::mutex> lock(lock_);
    MixDecodedLocked(mixLength, mix_.data());
    return PlayChunkLocked(lock, mix_.data(), mixLength);
}

bool cFerrand::DemuxPlaybackWAVTOPCM(const uint8_t* buffer, int length) {
    const int mixLength = DecodeWAVBlocks(buffer, length);
    if (mixLength <= 0) return false;
    std::unique_lock<std::mutex> lock(lock_);
    MixDecodedLocked(mixLength, mix_.data());
    return PlayChunkLocked(lock, mix_.data(), mixLength);
}

bool cFerrand::DemuxPlaybackPCM(const uint8_t* buffer, int length) {
    const int count = static_cast<int>(slots_.size());
    if (count == 0) return false;
    // Here the block size follows from the length: 1280 bytes for 4 slots give 320 each, with slot
    // 3 at 960. A share below one sample or above either limit is refused. The decoded buffers
    // need no clearing, as the mix reads just the bytes copied now.
    const int perChannel = length / count;
    if (perChannel < 2 || perChannel > kPcmMixBytes || perChannel > adjustedChunkSize_) return false;
    for (int k = 0; k < count; ++k)
        std::memcpy(slots_[static_cast<size_t>(k)]->decoded.data(),
                    buffer + static_cast<size_t>(k) * static_cast<size_t>(perChannel), static_cast<size_t>(perChannel));
    std::unique_lock<std::mutex> lock(lock_);
    MixDecodedLocked(perChannel, pcmMix_.data());
    return PlayChunkLocked(lock, pcmMix_.data(), perChannel);
}

// Sends PCM straight to the output, past the slots, volumes and meters. It locks feed_ before
// lock_, the order the other calls here use; reversing it could deadlock.
bool cFerrand::PlayChunk(const uint8_t* buffer, int length) {
    if (buffer == nullptr || length < 1) return false;
    std::lock_guard<std::mutex> feed(feed_);
    std::unique_lock<std::mutex> lock(lock_);
    return PlayChunkLocked(lock, buffer, length);
}

// Entered with the lock held and left with it released on each path. The result depends on the
// output: the ring reports whether the data ended exactly at a buffer's end, the queue whether
// this call started a waiting block.
bool cFerrand::PlayChunkLocked(std::unique_lock<std::mutex>& lock, const uint8_t* buffer, int length) {
    if (auto pcm = pcmHandler_) {
        // The ring may wait for a buffer still playing: not under lock_, so
        // the window's thread goes on handling the device's notices.
        lock.unlock();
        return pcm->Write(buffer, length);
    }
    auto queue = queueHandler_;
    const int minimum = minimumBufferCount_;
    lock.unlock();
    if (!queue || !queue->Queue(buffer, length)) return false;
    // Tops the device up to the minimum: with a minimum of 2 and one block out, the oldest waiting
    // block is started; with two out, the new one just waits. So false here does not mean the data
    // was lost.
    if (queue->GetInDeviceCount() < minimum && !queue->IsResetting() && !queue->IsPaused()) {
        queue->PlayNext();
        return true;
    }
    return false;
}

// Decodes and mixes like playback but returns the bytes to the caller. It shares the decoders and
// level windows with playback, so it advances both.
int cFerrand::DemuxMP3TOPCM(const uint8_t* source, int sourceLength, uint8_t* destination, int capacity) {
    if (source == nullptr || destination == nullptr || sourceLength < 1) return 0;
    std::lock_guard<std::mutex> feed(feed_);
    if (!initialized_ || decodeMode_ != 1) return 0;
    const int mixLength = DecodeMP3Blocks(source, sourceLength);
    // The capacity is checked after decoding, when the length is known; a result that does not fit
    // is dropped although the decoders have moved on.
    if (mixLength <= 0 || mixLength > capacity) return 0;
    std::lock_guard<std::mutex> guard(lock_);
    MixDecodedLocked(mixLength, mix_.data());
    std::memcpy(destination, mix_.data(), static_cast<size_t>(mixLength));
    return mixLength;
}
