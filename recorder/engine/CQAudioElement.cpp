#include "recorder/engine/CQAudioElement.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

CQAudioElement::~CQAudioElement() { Release(); }

bool CQAudioElement::AllocateChannels(int32_t channelCount, int32_t bytesPerChannel,
                                      double durationOfBuffer) {
    epochTimeInUTC_ = 0.0;
    filledBytes_ = 0;
    bytesPerChannel_ = bytesPerChannel;
    durationOfBuffer_ = durationOfBuffer;
    const size_t size = bytesPerChannel > 0 ? static_cast<size_t>(bytesPerChannel) : 1;
    for (int32_t c = 0; c < channelCount; ++c) {
        std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[size]);
        if (!block) return false;
        channels_.push_back(std::move(block));
    }
    return true;
}

uint8_t* CQAudioElement::GetChannelBuffer(int32_t n) {
    if (n < 0 || n >= GetChannelCount()) return nullptr;
    return channels_[static_cast<size_t>(n)].get();
}

const uint8_t* CQAudioElement::GetChannelBuffer(int32_t n) const {
    if (n < 0 || n >= GetChannelCount()) return nullptr;
    return channels_[static_cast<size_t>(n)].get();
}

void CQAudioElement::SetFilledBytes(int32_t bytes) {
    filledBytes_ = std::clamp(bytes, 0, bytesPerChannel_);
}

void CQAudioElement::AppendChannelData(const uint8_t* const* sources, int32_t sourceCount,
                                       int32_t sourceOffset, int32_t byteCount,
                                       double epochTimeInUTC, int32_t* bytesTaken) {
    const int32_t free = bytesPerChannel_ - filledBytes_;
    if (sourceCount != GetChannelCount() || sourceCount == 0 || !sources || !sources[0] || free <= 0)
        return;
    epochTimeInUTC_ = epochTimeInUTC;
    const int32_t take = std::max(0, std::min(free, byteCount));
    int32_t copied = 0;
    for (int32_t c = 0; c < sourceCount; ++c) {
        if (!sources[c] || !channels_[static_cast<size_t>(c)]) continue;
        std::memcpy(channels_[static_cast<size_t>(c)].get() + filledBytes_, sources[c] + sourceOffset,
                    static_cast<size_t>(take));
        ++copied;
    }
    if (copied == sourceCount) {
        if (bytesTaken) *bytesTaken = take;
        filledBytes_ += take;
    }
}

GenericCircularQueueElement* CQAudioElement::Clone() const {
    std::unique_ptr<CQAudioElement> copy(new (std::nothrow) CQAudioElement());
    if (!copy) return nullptr;
    if (!copy->AllocateChannels(GetChannelCount(), bytesPerChannel_, durationOfBuffer_)) return nullptr;
    copy->CopyFrom(this);
    return copy.release();
}

void CQAudioElement::Clear() {
    for (auto& block : channels_)
        if (block && bytesPerChannel_ > 0) std::memset(block.get(), 0, static_cast<size_t>(bytesPerChannel_));
    filledBytes_ = 0;
}

bool CQAudioElement::Release() {
    channels_.clear();
    filledBytes_ = 0;
    bytesPerChannel_ = 0;
    epochTimeInUTC_ = 0.0;
    return false;
}

bool CQAudioElement::AllocateLike(GenericCircularQueueElement* target) const {
    auto* audio = dynamic_cast<CQAudioElement*>(target);
    if (!audio) return false;
    return audio->AllocateChannels(GetChannelCount(), bytesPerChannel_, durationOfBuffer_);
}

bool CQAudioElement::CopyFrom(const GenericCircularQueueElement* source) {
    const auto* other = dynamic_cast<const CQAudioElement*>(source);
    if (!other) return false;
    if (other == this) return true;
    if (other->bytesPerChannel_ != bytesPerChannel_ || GetChannelCount() == 0) {
        Release();
        if (!AllocateChannels(other->GetChannelCount(), other->bytesPerChannel_,
                              other->durationOfBuffer_))
            return false;
    }
    // Counted after a reshape, so that a shapeless destination receives the data.
    const int32_t n = std::min(GetChannelCount(), other->GetChannelCount());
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
    return result;
}

bool CQAudioElement::CopyTo(GenericCircularQueueElement* target) const {
    auto* other = dynamic_cast<CQAudioElement*>(target);
    if (!other || other == this) return other == this;
    if (other->GetChannelCount() != GetChannelCount() || other->bytesPerChannel_ != bytesPerChannel_)
        return false;
    for (int32_t c = 0; c < GetChannelCount(); ++c) {
        uint8_t* to = other->GetChannelBuffer(c);
        const uint8_t* from = GetChannelBuffer(c);
        if (to && from && filledBytes_ > 0) std::memcpy(to, from, static_cast<size_t>(filledBytes_));
    }
    other->filledBytes_ = filledBytes_;
    other->epochTimeInUTC_ = epochTimeInUTC_;
    other->durationOfBuffer_ = durationOfBuffer_;
    return GetChannelBuffer(0) && other->GetChannelBuffer(0);
}

bool CQAudioElement::SwapContent(GenericCircularQueueElement* other) {
    auto* audio = dynamic_cast<CQAudioElement*>(other);
    if (!audio || audio == this) return audio == this;
    if (audio->GetChannelCount() != GetChannelCount() || audio->bytesPerChannel_ != bytesPerChannel_) return false;
    channels_.swap(audio->channels_);
    std::swap(filledBytes_, audio->filledBytes_);
    std::swap(epochTimeInUTC_, audio->epochTimeInUTC_);
    std::swap(durationOfBuffer_, audio->durationOfBuffer_);
    return true;
}
