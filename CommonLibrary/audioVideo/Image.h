#pragma once
#include <cstdint>
#include <string>

// A picture the media library moves around: encoded bytes (CompressedImage)
// or decoded 24-bit pixels (RgbImage). The image owns its buffer (C heap).
// A copy gets a buffer of its own; a failed copy allocation leaves it empty.
class Image {
public:
    Image(std::string formatName, uint32_t width, uint32_t height);
    Image(const Image& other);
    Image& operator=(const Image&) = delete;
    virtual ~Image();

    // Allocates the buffer (the size each kind defines); false when the
    // allocation failed. bytesUsed is not changed.
    virtual bool allocateBuffer() = 0;
    // Zero-fills the whole buffer.
    virtual void clearBuffer();
    virtual uint32_t getSerializedSize() const = 0;
    virtual uint32_t getSerializedHeaderSize() const = 0;
    // Writes the serialized form into out; false (nothing written) when it
    // does not fit capacity or the kind has no serialized form.
    virtual bool serializeTo(uint8_t* out, uint32_t capacity, uint32_t* written) const = 0;
    // A new image of the same kind and content, owned by the caller; null
    // when memory ran out.
    virtual Image* clone() const = 0;
    // Reads the serialized form from at most length bytes; false for input
    // outside the form (the image is then to be discarded).
    virtual bool deserializeFrom(const uint8_t* in, uint32_t length, uint32_t* consumed) = 0;

    std::string getFormatName() const { return formatName_; }
    uint32_t getWidth() const { return width_; }
    uint32_t getHeight() const { return height_; }
    uint32_t getBufferSize() const { return bufferSize_; }
    uint32_t getBytesUsed() const { return bytesUsed_; }
    uint8_t* getData() { return data_; }
    const uint8_t* getData() const { return data_; }
    // Ignored when n exceeds the buffer size.
    void setBytesUsed(uint32_t n);

protected:
    // Frees any old buffer and allocates size bytes; bufferSize becomes size
    // (0 after a failure).
    bool replaceBuffer(uint32_t size);

    std::string formatName_;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    uint32_t bufferSize_ = 0;
    uint32_t bytesUsed_ = 0;
    uint8_t* data_ = nullptr;
};
