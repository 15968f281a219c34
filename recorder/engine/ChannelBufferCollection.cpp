/*
 * Builds one buffer per channel and fills them in parallel from per-channel source pointers. The
 * allocators append buffers; AppendChannelData then copies behind the shared filled count and
 * advances it, until the capacity is reached and ClearAll starts the next round. Lookups go either
 * by channel index or by list position, and the two can differ once an allocation has failed
 * partway or been repeated.
 */
#include "recorder/engine/ChannelBufferCollection.h"

#include <cstring>
#include <new>

bool ChannelBufferCollection::Allocate(int32_t channelCount, int32_t bytesPerChannel,
                                       int16_t bitsPerSample, int32_t samplesPerSecond) {
    const int32_t bytesPerSample = bitsPerSample / 8;
    // Fewer than 8 bits gives zero bytes per sample, which must be refused before the division
    // below. With 16 bits, 9600 bytes per channel make 4800 samples.
    if (bytesPerSample <= 0) return false;
    return AllocateWithFormat(bytesPerChannel, bytesPerChannel / bytesPerSample, bitsPerSample,
                              samplesPerSecond, channelCount, 1);
}

bool ChannelBufferCollection::AllocateWithFormat(int32_t bytesPerChannel, int32_t sampleCount,
                                                 int16_t bitsPerSample, int32_t samplesPerSecond,
                                                 int32_t channelCount, int32_t format) {
    int32_t appended = 0;
    for (int32_t i = 0; i < channelCount; ++i) {
        std::unique_ptr<SimpleBuffer> buffer(new (std::nothrow) SimpleBuffer());
        // A channel that fails is skipped and the loop goes on, so a false result can leave the
        // other channels' buffers in the list, each still carrying its own channel index.
        if (!buffer) continue;
        if (!buffer->Initialize(bytesPerChannel, sampleCount, bitsPerSample, samplesPerSecond, 0.0, i,
                                format))
            continue;
        buffers_.push_back(std::move(buffer));
        ++appended;
    }
    return appended == channelCount;
}

bool ChannelBufferCollection::AllocateNonPCM(int32_t bytesPerBuffer, int32_t sampleCount, int32_t samplesPerSecond,
                                             int32_t channelCount) {
    if (channelCount < 0) return false;
    int32_t appended = 0;
    for (int32_t i = 0; i < channelCount; ++i) {
        std::unique_ptr<SimpleBuffer> buffer(new (std::nothrow) SimpleBuffer());
        if (!buffer || !buffer->InitializeNonPCM(bytesPerBuffer, sampleCount, samplesPerSecond, i, 0.0)) continue;
        buffers_.push_back(std::move(buffer));
        ++appended;
    }
    return appended == channelCount;
}

void ChannelBufferCollection::SetFilledBytes(int32_t bytes) {
    filledBytes_ = bytes < 0 ? 0 : bytes;
    for (auto& buffer : buffers_) buffer->SetFilledBytes(filledBytes_);
}

void ChannelBufferCollection::ClearAll() {
    for (auto& buffer : buffers_) buffer->Clear();
    filledBytes_ = 0;
}

bool ChannelBufferCollection::CopyFrom(const ChannelBufferCollection& other) {
    const int32_t count = GetCount();
    if (count == 0 || count != other.GetCount()) return false;
    bool allCopied = true;
    for (int32_t j = 0; j < count; ++j) {
        SimpleBuffer* target = GetBufferForChannel(j);
        const SimpleBuffer* source = other.GetBufferForChannel(j);
        // One failed pair does not stop the rest, so after false some channels may already hold
        // the new data.
        if (!target || !source || !target->CopyFrom(*source)) allCopied = false;
    }
    return allCopied;
}

bool ChannelBufferCollection::AppendChannelData(const uint8_t* const* sources, int32_t sourceOffset,
                                                int32_t byteCount, int32_t* bytesTaken) {
    int32_t take = byteCount < 0 ? 0 : byteCount;
    if (const SimpleBuffer* first = GetBufferForChannel(0)) {
        // Cuts the request to the room left: with a capacity of 9600, 9000 filled and 1000
        // offered, 600 are taken. The caller learns this through bytesTaken and can offer the
        // remaining 400 once the collection is cleared.
        if (filledBytes_ + take > first->GetBufferSizeInBytes())
            take = first->GetBufferSizeInBytes() - filledBytes_;
    }
    // The room is negative when SetFilledBytes was given more than the capacity, since the
    // collection's own count is not clamped to it.
    if (take < 0) take = 0;
    bool firstCopied = false;
    for (size_t i = 0; i < buffers_.size(); ++i) {
        SimpleBuffer* buffer = buffers_[i].get();
        // Every buffer is bounded by its own size as well, whatever channel 0 says.
        if (!buffer->GetData() || !sources || !sources[i]) continue;
        if (filledBytes_ + take > buffer->GetBufferSizeInBytes()) continue;
        if (take > 0)
            std::memcpy(reinterpret_cast<uint8_t*>(buffer->GetData()) + filledBytes_,
                        sources[i] + sourceOffset, static_cast<size_t>(take));
        // The first buffer in the list decides how far the shared count moves; a skipped later
        // buffer does not change the result.
        if (i == 0) firstCopied = true;
    }
    // A full collection takes nothing, and says so, so that gathering loops end.
    const int32_t taken = firstCopied ? take : 0;
    if (bytesTaken) *bytesTaken = taken;
    filledBytes_ += taken;
    for (auto& buffer : buffers_) buffer->SetFilledBytes(filledBytes_);
    return taken > 0;
}

SimpleBuffer* ChannelBufferCollection::GetBufferForChannel(int32_t n) {
    // Searches by index because position is no substitute: after repeated allocations an index can
    // occur twice, and the earliest buffer wins.
    for (auto& buffer : buffers_)
        if (buffer->GetChannelIndex() == n) return buffer.get();
    return nullptr;
}

const SimpleBuffer* ChannelBufferCollection::GetBufferForChannel(int32_t n) const {
    for (const auto& buffer : buffers_)
        if (buffer->GetChannelIndex() == n) return buffer.get();
    return nullptr;
}

SimpleBuffer* ChannelBufferCollection::GetBufferAt(int32_t position) {
    if (position < 0 || position >= GetCount()) return nullptr;
    return buffers_[static_cast<size_t>(position)].get();
}

void ChannelBufferCollection::SetStartTime(double epochTimeInUTC) {
    for (auto& buffer : buffers_) buffer->SetStartTime(epochTimeInUTC);
}
