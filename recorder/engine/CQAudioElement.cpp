/*
 * Holds one queue element of audio: a single allocation with the channels one after another, and
 * the fill count, time, duration and sequence number that go with it. An element can have a shape
 * but no storage; CopyFrom and CopyTo then allocate through Provision when they write to it, while
 * AllocateChannels allocates at once. AppendChannelData needs storage to be there already. The
 * fill count is in bytes per channel and holds for all channels alike.
 */
#include "recorder/engine/CQAudioElement.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <utility>

namespace {
// One gate for the whole process, consulted by Provision but not by AllocateChannels. Null means
// no gate.
std::atomic<CQAudioElement::ProvisionGate> g_provisionGate{nullptr};
}

void CQAudioElement::SetProvisionGateForTesting(ProvisionGate gate) { g_provisionGate.store(gate); }

CQAudioElement::~CQAudioElement() { Release(); }

void CQAudioElement::SetShape(int32_t channelCount, int32_t bytesPerChannel, double durationOfBuffer) {
    // The old storage goes first because its size belongs to the old shape. Negative sizes become
    // 0, and the sequence number is left as it was.
    storage_.reset();
    channelCount_ = std::max(channelCount, 0);
    bytesPerChannel_ = std::max(bytesPerChannel, 0);
    durationOfBuffer_ = durationOfBuffer;
    epochTimeInUTC_ = 0.0;
    filledBytes_ = 0;
}

bool CQAudioElement::AllocateChannels(int32_t channelCount, int32_t bytesPerChannel,
                                      double durationOfBuffer) {
    SetShape(channelCount, bytesPerChannel, durationOfBuffer);
    // At least one byte is requested, so an element of size zero still gets non-null storage; a
    // null pointer can then mean only that nothing is allocated.
    const size_t size = std::max<size_t>(GetStorageBytesFor(channelCount_, bytesPerChannel_), 1);
    storage_.reset(new (std::nothrow) uint8_t[size]);
    return storage_ != nullptr;
}

size_t CQAudioElement::GetStorageBytes() const {
    return storage_ ? GetStorageBytesFor(channelCount_, bytesPerChannel_) : 0;
}

bool CQAudioElement::Provision() {
    if (storage_) return true;
    if (channelCount_ <= 0) return false;
    // The gate is loaded once into a local, so a change from another thread cannot turn it null
    // between the test and the call. A gate that returns false has the effect of a failed
    // allocation.
    if (const ProvisionGate gate = g_provisionGate.load(); gate && !gate(*this)) return false;
    const size_t size = std::max<size_t>(GetStorageBytesFor(channelCount_, bytesPerChannel_), 1);
    // The new bytes are not zeroed; only the first filledBytes_ of each channel hold audio.
    storage_.reset(new (std::nothrow) uint8_t[size]);
    return storage_ != nullptr;
}

uint8_t* CQAudioElement::GetChannelBuffer(int32_t n) {
    if (n < 0 || n >= channelCount_ || !storage_) return nullptr;
    // With 960 bytes per channel, channel 1 starts at byte 960. The pointer is valid only until
    // the storage is replaced or released.
    return storage_.get() + static_cast<size_t>(n) * static_cast<size_t>(bytesPerChannel_);
}

const uint8_t* CQAudioElement::GetChannelBuffer(int32_t n) const {
    if (n < 0 || n >= channelCount_ || !storage_) return nullptr;
    return storage_.get() + static_cast<size_t>(n) * static_cast<size_t>(bytesPerChannel_);
}

void CQAudioElement::SetFilledBytes(int32_t bytes) {
    filledBytes_ = std::clamp(bytes, 0, bytesPerChannel_);
}

void CQAudioElement::AppendChannelData(const uint8_t* const* sources, int32_t sourceCount,
                                       int32_t sourceOffset, int32_t byteCount,
                                       double epochTimeInUTC, int32_t* bytesTaken) {
    const int32_t free = bytesPerChannel_ - filledBytes_;
    // On this early return bytesTaken is not written, so the caller should set it to 0 beforehand.
    if (sourceCount != channelCount_ || sourceCount == 0 || !sources || !sources[0] || free <= 0 || !storage_)
        return;
    // Each accepted append replaces the time, so the element carries that of the latest one.
    epochTimeInUTC_ = epochTimeInUTC;
    // With 960 bytes per channel and 800 filled, an offer of 400 takes 160; the caller keeps the
    // remaining 240 for another element.
    const int32_t take = std::max(0, std::min(free, byteCount));
    int32_t copied = 0;
    for (int32_t c = 0; c < sourceCount; ++c) {
        if (!sources[c]) continue;
        std::memcpy(GetChannelBuffer(c) + filledBytes_, sources[c] + sourceOffset, static_cast<size_t>(take));
        ++copied;
    }
    // The fill count advances only if every channel had a source. After a missing one, the bytes
    // already copied lie beyond the count and the next append overwrites them.
    if (copied == sourceCount) {
        if (bytesTaken) *bytesTaken = take;
        filledBytes_ += take;
    }
}

// The caller owns the returned element. A source without storage yields a shape and its time only,
// so cloning it allocates no audio memory.
GenericCircularQueueElement* CQAudioElement::Clone() const {
    std::unique_ptr<CQAudioElement> copy(new (std::nothrow) CQAudioElement());
    if (!copy) return nullptr;
    if (!storage_) {
        copy->SetShape(channelCount_, bytesPerChannel_, durationOfBuffer_);
        copy->epochTimeInUTC_ = epochTimeInUTC_;
        return copy.release();
    }
    if (!copy->AllocateChannels(channelCount_, bytesPerChannel_, durationOfBuffer_)) return nullptr;
    copy->CopyFrom(this);
    return copy.release();
}

void CQAudioElement::Clear() {
    if (storage_) std::memset(storage_.get(), 0, GetStorageBytes());
    filledBytes_ = 0;
}

// The shape goes along with the storage, so Provision fails afterwards until the element is given
// a new shape.
bool CQAudioElement::Release() {
    storage_.reset();
    channelCount_ = 0;
    filledBytes_ = 0;
    bytesPerChannel_ = 0;
    epochTimeInUTC_ = 0.0;
    return false;
}

bool CQAudioElement::AllocateLike(GenericCircularQueueElement* target) const {
    auto* audio = dynamic_cast<CQAudioElement*>(target);
    if (!audio) return false;
    return audio->AllocateChannels(channelCount_, bytesPerChannel_, durationOfBuffer_);
}

bool CQAudioElement::CopyFrom(const GenericCircularQueueElement* source) {
    const auto* other = dynamic_cast<const CQAudioElement*>(source);
    if (!other) return false;
    if (other == this) return true;
    // Only a different size per channel, or having no channels, causes a reshape. A different
    // channel count alone keeps the shape, and just the channels both elements have are copied.
    if (other->bytesPerChannel_ != bytesPerChannel_ || channelCount_ == 0) {
        if (!AllocateChannels(other->channelCount_, other->bytesPerChannel_, other->durationOfBuffer_))
            return false;
    }
    // A shaped element takes its blocks now that it is written.
    if (!Provision()) return false;
    // Counted after a reshape, so that a shapeless destination receives the data.
    const int32_t n = std::min(channelCount_, other->channelCount_);
    // If the source has no storage the result is false, yet its fill count, time, duration and
    // sequence number are still taken over below.
    const bool result = GetChannelBuffer(0) && other->GetChannelBuffer(0);
    const int32_t filled = std::clamp(other->filledBytes_, 0, bytesPerChannel_);
    for (int32_t c = 0; c < n; ++c) {
        uint8_t* to = GetChannelBuffer(c);
        const uint8_t* from = other->GetChannelBuffer(c);
        if (to && from && filled > 0) std::memcpy(to, from, static_cast<size_t>(filled));
    }
    filledBytes_ = filled;
    epochTimeInUTC_ = other->epochTimeInUTC_;
    durationOfBuffer_ = other->durationOfBuffer_;
    sequence_ = other->sequence_;
    return result;
}

bool CQAudioElement::CopyTo(GenericCircularQueueElement* target) const {
    auto* other = dynamic_cast<CQAudioElement*>(target);
    // A target of another type is null after the cast and gives false; copying onto itself counts
    // as done.
    if (!other || other == this) return other == this;
    // Unlike CopyFrom, this direction does not reshape the destination: both sizes must match
    // already.
    if (other->channelCount_ != channelCount_ || other->bytesPerChannel_ != bytesPerChannel_) return false;
    if (!other->Provision()) return false;
    for (int32_t c = 0; c < channelCount_; ++c) {
        uint8_t* to = other->GetChannelBuffer(c);
        const uint8_t* from = GetChannelBuffer(c);
        if (to && from && filledBytes_ > 0) std::memcpy(to, from, static_cast<size_t>(filledBytes_));
    }
    other->filledBytes_ = filledBytes_;
    other->epochTimeInUTC_ = epochTimeInUTC_;
    other->durationOfBuffer_ = durationOfBuffer_;
    other->sequence_ = sequence_;
    return GetChannelBuffer(0) && other->GetChannelBuffer(0);
}

bool CQAudioElement::SwapContent(GenericCircularQueueElement* other) {
    auto* audio = dynamic_cast<CQAudioElement*>(other);
    if (!audio || audio == this) return audio == this;
    // The shape fields are not exchanged, so they must be equal for the swapped storage to fit its
    // new owner.
    if (audio->channelCount_ != channelCount_ || audio->bytesPerChannel_ != bytesPerChannel_) return false;
    // Only pointers change hands, no audio is copied. Channel pointers obtained earlier follow the
    // storage into the other element, and if one side has none, the storage simply moves across.
    storage_.swap(audio->storage_);
    std::swap(filledBytes_, audio->filledBytes_);
    std::swap(epochTimeInUTC_, audio->epochTimeInUTC_);
    std::swap(durationOfBuffer_, audio->durationOfBuffer_);
    std::swap(sequence_, audio->sequence_);
    return true;
}
