#pragma once
#include "CommonLibrary/audioVideo/Image.h"

// Decoded pixels, 3 bytes each in the image's channel order, rows top to
// bottom of exactly rowStride bytes. The order is the video files' (blue,
// green, red) unless the codec that filled the image set another; whoever
// paints or encodes the pixels reads it from here. The buffer size is known
// at construction; it has no serialized form.
class RgbImage : public Image {
public:
    enum class ChannelOrder { BlueGreenRed, RedGreenBlue };

    RgbImage(uint32_t width, uint32_t height);
    RgbImage(const RgbImage& other) = default;

    uint32_t getBytesPerPixel() const { return bytesPerPixel_; }
    uint32_t getRowStride() const { return rowStride_; }
    ChannelOrder getChannelOrder() const { return channelOrder_; }
    void setChannelOrder(ChannelOrder order) { channelOrder_ = order; }

    bool allocateBuffer() override;
    uint32_t getSerializedSize() const override { return 0; }
    uint32_t getSerializedHeaderSize() const override { return 0; }
    bool serializeTo(uint8_t*, uint32_t, uint32_t*) const override { return false; }
    Image* clone() const override;
    bool deserializeFrom(const uint8_t*, uint32_t, uint32_t*) override { return false; }

private:
    uint32_t bytesPerPixel_ = 3;
    uint32_t rowStride_ = 0;
    ChannelOrder channelOrder_ = ChannelOrder::BlueGreenRed;
};
