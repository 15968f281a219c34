#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/fs/writing_lock.h"
#include "recorder/engine/MediaFileNameBuilder.h"
#include "recorder/engine/video/HxvFileHeaderInfo.h"
#include "recorder/engine/video/HxvFrameHeaderRecord.h"

// Writes one video file at a time: the filled header text, a zero byte, a
// 32-bit 0, then frames of a 48-byte header and JPEG bytes. Frame offsets
// count from the first frame header. The file is named by the media file
// name rules (folder 000, stream code 1, extension "hxv") from its start time.
//
// The header's frame rate is the one asked for while the file is written;
// at the close it becomes the rate the file holds (its frames over the time
// they span, rounded) when that differs, written over the digits in place
// (zero-padded, so the header keeps its length and the frames their place).
//
// While a file is open it carries the writing mark (plat::fs::WritingLock),
// so a seal never cuts a video still being recorded.
//
// One thread does all the opening, writing and closing; no lock is taken.
class HxvVideoFileWriter {
public:
    // Names tried, 1 ms apart, before a create is given up.
    static constexpr int kNameAttempts = 1000;
    // Frame offsets are 32-bit: a frame whose next-frame offset would pass
    // this is refused, so the caller starts a new file first.
    static constexpr uint64_t kMaximumOffset = UINT32_MAX;

    HxvVideoFileWriter() = default;
    ~HxvVideoFileWriter();
    HxvVideoFileWriter(const HxvVideoFileWriter&) = delete;
    HxvVideoFileWriter& operator=(const HxvVideoFileWriter&) = delete;

    // Closes any open file, creates the new one (and its folders), replacing
    // a file of that name, and writes the header. header is the caller's and
    // must outlive the open file. False (closed) when the name is not valid,
    // the file cannot be created or the header cannot be written whole.
    bool Open(const std::string& rootFolder, const HxvFileHeaderInfo* header,
              const std::string& namePrefix, double startTime);
    // Appends one frame. False, with the file cut back to where the frame
    // began and nothing counted, when a write fails, nothing is open, or the
    // frame would carry an offset past kMaximumOffset.
    bool WriteFrame(uint32_t counterStampLow, uint32_t counterStampHigh, double epochTime,
                    uint32_t headerChecksum, uint32_t dataChecksum, const uint8_t* data,
                    uint32_t length);
    // Whether a frame of length bytes still fits the 32-bit offsets.
    bool FrameFits(uint32_t length) const;
    // The rate the open file holds so far: frames a second from its first
    // frame to its last, rounded (at least 1); 0 before two frames span any
    // time.
    int32_t GetHeldFrameRate() const;
    // The rate the header states now (the one asked for until the close).
    int32_t GetHeaderFrameRate() const { return header_ ? header_->frameRate : 0; }
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    const std::string& GetPath() const { return path_; }
    double GetStartTime() const { return startTime_; }
    double GetLastFrameTime() const { return lastFrameTime_; }
    uint32_t GetFrameCount() const { return frameNumber_; }
    uint64_t GetBytesWritten() const { return bytesWritten_; }
    // Why the last operation failed.
    const std::string& GetLastError() const { return lastError_; }

    // Lowers the offset limit (tests of the renewal near the limit).
    void SetMaximumOffsetForTesting(uint64_t limit) { maximumOffset_ = limit; }

private:
    int fd_ = -1;
    plat::fs::WritingLock mark_;
    std::string path_;
    const HxvFileHeaderInfo* header_ = nullptr;
    std::unique_ptr<MediaFileNameBuilder> nameBuilder_;
    double startTime_ = 0.0;
    double firstFrameTime_ = 0.0;
    double lastFrameTime_ = 0.0;
    uint32_t frameNumber_ = 0;
    uint64_t nextFrameOffset_ = 0;
    uint64_t lastFrameOffset_ = 0;
    uint64_t bytesWritten_ = 0;
    uint64_t maximumOffset_ = kMaximumOffset;
    std::string lastError_;
    uint8_t scratch_[HxvFrameHeaderRecord::kSize] = {};
    // The last frame's header and where it stands in the file: at the close
    // its next-frame offset is pointed at the frame itself, as the format
    // ends a file (until then it points where the next frame will go, so a
    // file cut off by a crash still reads to its last whole frame).
    HxvFrameHeaderRecord lastRecord_;
    uint64_t lastRecordPosition_ = 0;
    bool haveLastRecord_ = false;
    void EndChainAtLastFrame();
    // Where the header's rate digits stand in the file, and how many.
    uint64_t rateDigitsPosition_ = 0;
    size_t rateDigits_ = 0;
    void StateHeldFrameRate();
    bool WriteAt(uint64_t position, const uint8_t* bytes, size_t length, const char* what);
};
