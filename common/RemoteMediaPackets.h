#pragma once
#include <cstdint>
#include <vector>

// Value packets of one audio buffer, one video buffer, or one of each, with
// the numbers that describe them, carried as given. Each owns copies of its
// buffers; copies and assignments copy the bytes, so no buffer is shared or
// freed twice. Clone returns a new packet the caller owns.

class CRemoteAudioPacket {
public:
    CRemoteAudioPacket() = default;
    // Copies size bytes of data (none when data is null or size is not positive).
    CRemoteAudioPacket(long first, int second, int third, int fourth, int size, const char* data, int seventh);

    // Not deep: the numbers without the data. Deep: the numbers but seventh
    // (0) and a copy of the data.
    CRemoteAudioPacket* Clone(bool deep) const;
    // Null when the packet holds no bytes.
    const char* GetData() const { return data.empty() ? nullptr : data.data(); }

    int32_t first = -1;
    int32_t second = -1;
    int32_t seventh = 0;
    int32_t size = -1;
    int32_t third = -1;
    int32_t fourth = -1;
    std::vector<char> data;
};

class CRemoteVideoPacket {
public:
    CRemoteVideoPacket() = default;
    CRemoteVideoPacket(char kind, uint32_t size, uint32_t third, uint32_t fourth, const unsigned char* data,
                       uint32_t sixth);

    // Not deep: the kind and numbers without the data. Deep: with a copy of it.
    CRemoteVideoPacket* Clone(bool deep) const;
    const unsigned char* GetData() const { return data.empty() ? nullptr : data.data(); }

    char kind = 'J';
    uint32_t size = 0xFFFFFFFF;
    uint32_t sixth = 0xFFFFFFFF;
    uint32_t third = 0xFFFFFFFF;
    uint32_t fourth = 0xFFFFFFFF;
    std::vector<unsigned char> data;
};

class CRemoteVideoAudioPacket {
public:
    CRemoteVideoAudioPacket() = default;
    CRemoteVideoAudioPacket(char kind, uint32_t size, uint32_t third, uint32_t fourth, const unsigned char* data,
                            uint32_t sixth, long audioFirst, int audioSecond, int audioThird, int audioFourth,
                            int audioSize, const char* audioData);

    // Not deep: a default packet with only the audio numbers. Deep: every
    // field and a copy of both buffers.
    CRemoteVideoAudioPacket* Clone(bool deep) const;

    char kind = 'J';
    uint32_t size = 0xFFFFFFFF;
    uint32_t sixth = 0xFFFFFFFF;
    uint32_t third = 0xFFFFFFFF;
    uint32_t fourth = 0xFFFFFFFF;
    std::vector<unsigned char> data;
    int32_t audioFirst = -1;
    int32_t audioSecond = -1;
    int32_t audioSize = -1;
    int32_t audioThird = -1;
    int32_t audioFourth = -1;
    std::vector<char> audioData;
};
