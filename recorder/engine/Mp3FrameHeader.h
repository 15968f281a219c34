#pragma once
#include <cstdint>

// What one MPEG audio Layer III frame header says (MPEG-1, 2 and 2.5).
struct Mp3FrameInfo {
    int32_t sampleRate = 0;
    int32_t bitRateKbps = 0;
    int32_t samplesPerFrame = 0;
    bool padding = false;
    bool privateBit = false;
    int32_t frameBytes = 0;  // the whole frame, header and padding included
};

// Reads the 4-byte header at data; false when it is not a valid Layer III
// header (no sync, reserved version, free-format or bad bit rate, bad rate).
bool ParseMp3FrameHeader(const uint8_t* data, int32_t available, Mp3FrameInfo* info);

// Walks the frames from data[0] and returns the offset of the last frame that
// ends within count bytes, or -1 when data does not start with a whole frame.
// Frame lengths come from each header, so padded frames are handled. frames
// (when given) receives the number of whole frames walked.
int32_t FindLastWholeFrame(const uint8_t* data, int32_t count, int32_t* frames = nullptr);
