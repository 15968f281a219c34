#pragma once
#include "CommonLibrary/audioVideo/Image.h"

// The bytes of one encoded picture as a video file holds them ("JPEG" for
// HXV frames). Serialized form, u32 little-endian: width, height, bufferSize,
// bytesUsed, dataLength, N, E, then the format name (N bytes with NUL), the
// encoding (E bytes with NUL) and bytesUsed picture bytes. Reading refuses N
// or E above 1024, bytesUsed or dataLength above 5 MiB, bytesUsed above
// dataLength and anything that does not fit the input.
class CompressedImage : public Image {
public:
    static constexpr uint32_t kHeaderSize = 28;
    static constexpr uint32_t kMaxNameBytes = 1024;
    static constexpr uint32_t kMaxPictureBytes = 0x500000;

    CompressedImage(uint32_t width, uint32_t height, uint32_t dataLength, const char* encoding);
    CompressedImage(const CompressedImage& other) = default;

    std::string getEncoding() const { return encoding_; }
    uint32_t getDataLength() const { return dataLength_; }

    // bufferSize becomes dataLength.
    bool allocateBuffer() override;
    uint32_t getSerializedSize() const override;
    uint32_t getSerializedHeaderSize() const override { return kHeaderSize; }
    bool serializeTo(uint8_t* out, uint32_t capacity, uint32_t* written) const override;
    Image* clone() const override;
    bool deserializeFrom(const uint8_t* in, uint32_t length, uint32_t* consumed) override;

    // Reads bufferSize bytes from the stream into the buffer; bytesUsed
    // becomes bufferSize on success. The caller tests the stream.
    friend std::istream& operator>>(std::istream& in, CompressedImage& image);

private:
    uint32_t dataLength_ = 0;
    std::string encoding_;
};
