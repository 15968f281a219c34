#pragma once
#include <cstdint>
#include <memory>

#include "CommonLibrary/GenericCircularQueueElement.h"

// One camera frame in a pooled queue element: the bytes as the camera gave
// them (a JPEG image for MJPG cameras, raw pixels otherwise), the frame size,
// the performance-counter stamp and the UTC epoch time of capture. The block
// only grows; a copy into an element whose block is large enough allocates
// nothing.
class CQJpegElement : public GenericCircularQueueElement {
public:
    CQJpegElement() = default;
    ~CQJpegElement() override;
    CQJpegElement(const CQJpegElement&) = delete;
    CQJpegElement& operator=(const CQJpegElement&) = delete;

    // Replaces the block with one of capacity bytes (content not cleared);
    // length 0. False only when the memory cannot be had (element released).
    bool Allocate(uint32_t capacity);
    // Stores a frame, growing the block when it is too small. data may be the
    // element's own block (then nothing is copied). False, with the element
    // released, when the block cannot grow; false, unchanged, when data is the
    // own block and length exceeds it.
    bool SetData(const uint8_t* data, uint32_t length, uint32_t timeStampLow, uint32_t timeStampHigh,
                 double epochTime, int32_t width, int32_t height);

    const uint8_t* GetData() const { return data_.get(); }
    uint8_t* GetData() { return data_.get(); }
    uint32_t GetLength() const { return length_; }
    uint32_t GetCapacity() const { return capacity_; }
    int32_t GetWidth() const { return width_; }
    int32_t GetHeight() const { return height_; }
    double GetEpochTime() const { return epochTime_; }
    void GetTimeStamp(uint32_t* low, uint32_t* high) const;
    uint64_t GetTimeStamp64() const { return timeStamp_; }

    // Same capacity, same content; nullptr when out of memory.
    GenericCircularQueueElement* Clone() const override;
    // Keeps everything: a frame is always overwritten whole.
    void Clear() override {}
    // Frees the block; sizes, stamp and frame size become 0 (the epoch time
    // stays). Returns true.
    bool Release() override;
    bool AllocateLike(GenericCircularQueueElement* target) const override;
    // False for no source or one that is not a CQJpegElement.
    bool CopyFrom(const GenericCircularQueueElement* source) override;
    bool CopyTo(GenericCircularQueueElement* target) const override;

private:
    std::unique_ptr<uint8_t[]> data_;
    uint32_t capacity_ = 0;
    uint32_t length_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    uint64_t timeStamp_ = 0;
    double epochTime_ = 0.0;
};
