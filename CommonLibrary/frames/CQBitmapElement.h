#pragma once
#include <cstdint>
#include <memory>

#include "CommonLibrary/GenericCircularQueueElement.h"
#include "CommonLibrary/frames/BitmapInfoHeader.h"

// One uncompressed frame held as a complete BMP image in memory: a 54-byte
// header ("BM", the pixel byte count, 0, the pixel offset 54 and the 40-byte
// info header, all little-endian) followed by the pixel bytes. Offset 2 holds
// the number of pixel bytes, not the file size, as the frame consumers expect.
class CQBitmapElement : public GenericCircularQueueElement {
public:
    static constexpr uint32_t kHeaderSize = 54;

    CQBitmapElement() = default;
    ~CQBitmapElement() override;
    CQBitmapElement(const CQBitmapElement&) = delete;
    CQBitmapElement& operator=(const CQBitmapElement&) = delete;

    // A buffer of pixelCapacity + 54 bytes whose header carries the capacity
    // and the stored info header; pixel length 0.
    bool Allocate(uint32_t pixelCapacity);
    // Stores the header and writes it into the buffer, when there is one.
    void SetBitmapInfoHeader(const BITMAPINFOHEADER& header);
    // Stores the times; with length > 0 copies the pixels and writes length
    // into the header (true). Length 0 gives false. The buffer grows when
    // too small (the info header is kept); false, released, when it cannot.
    bool SetData(const uint8_t* pixels, uint32_t length, uint32_t timeStampLow,
                 uint32_t timeStampHigh, double epochTime);

    const uint8_t* GetBuffer() const { return buffer_.get(); }
    const uint8_t* GetPixels() const { return buffer_ ? buffer_.get() + kHeaderSize : nullptr; }
    // The buffer size: pixel capacity + 54 (0 when empty).
    uint32_t GetCapacity() const { return bufferSize_; }
    uint32_t GetPixelCapacity() const { return pixelCapacity_; }
    uint32_t GetPixelLength() const { return pixelLength_; }
    double GetEpochTime() const { return epochTime_; }
    void GetTimeStamp(uint32_t* low, uint32_t* high) const;
    const BITMAPINFOHEADER& GetBitmapInfoHeader() const { return infoHeader_; }

    GenericCircularQueueElement* Clone() const override;
    void Clear() override {}
    // Frees the buffer; sizes, stamp and info header become 0. True.
    bool Release() override;
    bool AllocateLike(GenericCircularQueueElement* target) const override;
    // Takes the source's header and pixels, sizes and times, growing the
    // buffer when needed. False for no source or one of another kind.
    bool CopyFrom(const GenericCircularQueueElement* source) override;
    bool CopyTo(GenericCircularQueueElement* target) const override;

private:
    void WriteHeader(uint32_t pixelBytes);

    std::unique_ptr<uint8_t[]> buffer_;
    uint32_t bufferSize_ = 0;
    uint32_t pixelCapacity_ = 0;
    uint32_t pixelLength_ = 0;
    uint64_t timeStamp_ = 0;
    double epochTime_ = 0.0;
    BITMAPINFOHEADER infoHeader_;
};
