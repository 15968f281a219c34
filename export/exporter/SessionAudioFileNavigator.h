#pragma once
#include <cstdint>
#include <string>
#include <vector>

class ChannelBufferCollection;

// One time segment of every channel of a recorded session, read in
// lock-step without decoding: given channel 0's MP3 segment file, it learns
// the frame format from that file's first frame header, opens the same
// segment's file in every channel folder (root/NNN/YYYYMMDD, the name
// differing only in its folder-index field), positions all of them at a
// wall-clock time on a whole-frame boundary, and then fills one equal block
// per channel per call, each stamped with the wall-clock time of its first
// byte.
//
// It relies on what the recorder writes: bare constant-bit-rate MPEG audio
// Layer III frames with no tag before the first, the same format in every
// channel. Anything else in the first four bytes of channel 0's file is
// refused. No lock: one export worker uses a navigator.
class SessionAudioFileNavigator {
public:
    // The most channels one navigator opens.
    static constexpr int32_t kMaximumChannels = 1000;
    // Each channel is read this many bytes ahead, so that a step's small
    // block costs no system call.
    static constexpr int64_t kReadAheadBytes = 64 * 1024;

    SessionAudioFileNavigator() = default;
    ~SessionAudioFileNavigator() { Reset(); }
    SessionAudioFileNavigator(const SessionAudioFileNavigator&) = delete;
    SessionAudioFileNavigator& operator=(const SessionAudioFileNavigator&) = delete;

    // Opens the segment of channel 0's file path. False, with the reason in
    // GetErrorText, when that file cannot be read, its first four bytes are
    // not a Layer III header the recorder writes, the path is not a
    // recording path, or a channel's file of the segment cannot be opened
    // ("channel N sealed or missing", N from 0). Handles opened before a
    // failure stay until Reset.
    bool OpenAndParseFirstHeader(std::string path);
    // Moves every channel to the last whole frame at or before time. False
    // (nothing moved) for a time before the segment's start or at or past
    // its start plus the whole seconds channel 0's file holds now.
    bool SetPositionByTime(double time);
    // Reads one block per channel into the buffer of that channel index
    // (up to the buffer's size) and advances all channels by the same
    // count. endReached tells that channel 0's end was met or a channel
    // gave fewer bytes than asked (the collection's filled count is then
    // the bytes read). True when any bytes were read.
    bool ReadDataAndProceed(ChannelBufferCollection& collection, bool& endReached);
    // The path of the segment's file for channel n.
    std::string BuildChannelFilePath(int32_t channel) const;
    // Closes every handle and forgets the segment.
    void Reset();

    const std::string& GetErrorText() const { return errorText_; }
    const std::string& GetCurrentFilePath() const { return currentFilePath_; }
    const std::string& GetRecordingsRoot() const { return recordingsRoot_; }
    int32_t GetChannelCount() const { return channelCount_; }
    uint32_t GetFrameLength() const { return frameLength_; }
    int32_t GetSamplesPerFrame() const { return samplesPerFrame_; }
    int32_t GetBitRateKbps() const { return bitRateKbps_; }
    int32_t GetSampleRate() const { return sampleRate_; }
    double GetFrameDuration() const { return frameDuration_; }
    int32_t GetBytesPerSecond() const { return bitRateKbps_ * 1000 / 8; }
    double GetSegmentStartTime() const { return segmentStartTime_; }
    int64_t GetBytePosition() const { return bytePosition_; }
    int64_t GetFileSize() const { return fileSize_; }

private:
    bool Fail(std::string reason);
    // The channels of the session day: up to the highest channel folder
    // that holds the day's MP3 or sealed files.
    int32_t CountChannelsOfTheDay() const;
    // Why channel's file could not be opened: a sealed placeholder of the
    // segment lies there, or nothing does.
    std::string MissingChannelReason(int32_t channel) const;

    std::string currentFilePath_;
    std::string recordingsRoot_;
    std::string prefix_;
    int32_t year_ = 0;
    int32_t month_ = 0;
    int32_t day_ = 0;
    int32_t utcOffset_ = 0;
    int32_t streamCode_ = 0;
    int64_t bytePosition_ = 0;
    int64_t channel0Size_ = 0;  // channel 0's size when last asked
    double frameDuration_ = 0.0;
    double segmentStartTime_ = 0.0;
    int64_t fileSize_ = 0;
    uint32_t frameLength_ = 0;
    int32_t samplesPerFrame_ = 0;
    int32_t bitRateKbps_ = 0;
    int32_t sampleRate_ = 0;
    bool withMilliseconds_ = false;
    // Up to count bytes of channel at offset into out, through its read-ahead.
    int64_t ReadChannel(int32_t channel, uint8_t* out, int64_t count, int64_t offset);
    struct ReadAhead {
        std::vector<uint8_t> bytes;
        int64_t at = 0;      // file offset of bytes[0]
        int64_t filled = 0;  // bytes valid from there
    };

    std::vector<int> handles_;  // one per channel, -1 when not open
    std::vector<ReadAhead> readAhead_;
    int32_t channelCount_ = 0;
    std::string errorText_;
};
