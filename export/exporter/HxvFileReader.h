#pragma once
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/hxv/HxvFileHeader.h"
#include "recorder/engine/video/HxvFrameHeaderRecord.h"

// A frame's JPEG bytes, owned by the caller and reused from frame to frame:
// the reader grows it to a frame's length when it is smaller and never
// shrinks it.
struct HxvFrameBuffer {
    std::vector<uint8_t> bytes;
    uint32_t filled = 0;
};

// The exporter's reader of one video file as the recorder writes it: the
// text header, then frames of a 48-byte header and JPEG data. It opens at
// the first frame, knows the first and last frames and the measured frame
// rate, positions at a wall-clock time by walking frame by frame or by an
// estimate from the rate, and hands out one frame after another with its
// bytes as they are in the file (nothing is decoded).
//
// The file's text header and frame-header layout are read by HxvFileHeader;
// a frame header counts when HxvFrameHeaderRecord::Parse accepts it (marker,
// a time after 2000 and before 3000, data present; checksums are not
// looked at) and its data is at most kMaximumFrameBytes long. Markers are
// searched in 1 KB blocks, a partial match carried from block to block, to
// the end of the file. No lock: one export worker uses a reader.
class HxvFileReader {
public:
    static constexpr uint32_t kBlockBytes = 1024;
    static constexpr uint32_t kMaximumFrameBytes = 16u * 1024 * 1024;
    static constexpr uint64_t kSegmentTimesWindow = 100000;

    HxvFileReader() = default;
    ~HxvFileReader() { Close(); }
    HxvFileReader(const HxvFileReader&) = delete;
    HxvFileReader& operator=(const HxvFileReader&) = delete;

    // Opens path (replacing any open file) and stands at its first frame.
    // False, and closed, when the file cannot be opened, its text header is
    // not a recorder header, or it holds no valid frame. Out: the header's
    // start time and the first frame's time.
    bool Open(const std::string& path, double* fileStartTime, double* firstFrameTime);
    // Back to the first frame, whose header becomes the current one.
    bool Rewind();
    // The header at the position, which does not move.
    bool PeekFrameHeader(HxvFrameHeaderRecord* header);
    // The frame at the position (header and data) into buffer; the position
    // moves to the next frame. False, nothing moved, at the end of the file
    // or for a frame whose data does not fit in the file or the size limit.
    bool ReadFrame(HxvFrameHeaderRecord* header, HxvFrameBuffer* buffer);
    // From the position on, walks to the last frame at or before time and
    // stands there; a time before that frame stands at the first frame
    // reached. False, position undefined, for a time after the last frame.
    // Out: the time of the frame stood at.
    bool SeekLinear(double time, double* frameTime);
    // Jumps by the measured rate and the mean frame size, at most 5 probes:
    // a probe up to 1 s before time is taken as it stands; further away the
    // walk of SeekLinear finishes (from the first frame when the probe
    // lands within 5 s after time). A file whose last frame is numbered 0
    // is walked. Its result is the result of the walk when one runs.
    bool SeekEstimated(double time, double* frameTime);
    void Close();

    bool IsOpen() const { return file_.is_open(); }
    const std::string& GetPath() const { return path_; }
    const HxvFileHeader& GetFileHeader() const { return fileHeader_; }
    const HxvFrameHeaderRecord& GetCurrentFrameHeader() const { return current_; }
    const HxvFrameHeaderRecord& GetFirstFrameHeader() const { return first_; }
    const HxvFrameHeaderRecord& GetLastFrameHeader() const { return last_; }
    uint32_t GetFrameCount() const { return frameCount_; }
    int32_t GetMeasuredFrameRate() const { return measuredFrameRate_; }
    uint64_t GetFileSize() const { return fileSize_; }
    // File position of the first frame's header.
    uint64_t GetDataStart() const { return dataStart_; }

private:
    // The frame header at position when valid, else false.
    bool HeaderAt(uint64_t position, HxvFrameHeaderRecord* header);
    // The frame after the one at position: at its end when a header stands
    // there, else found by the marker search.
    bool NextFrameAfter(uint64_t position, const HxvFrameHeaderRecord& at, uint64_t* next,
                        HxvFrameHeaderRecord* header);
    // SeekLinear from position.
    bool WalkFrom(uint64_t position, double time, double* frameTime);
    bool StandAt(uint64_t position);
    // The header read ahead with the frame before, when it stands at position.
    bool HeaderReadAhead(uint64_t position, HxvFrameHeaderRecord* header) const;
    // count bytes at position into out, and the bytes after them into the
    // read-ahead header; the bytes read.
    uint64_t ReadWithNextHeader(uint64_t position, uint8_t* out, uint64_t count);
    uint64_t FirstFramePosition() const { return dataStart_ + first_.offsetToThisFrame; }
    uint64_t PositionOf(const HxvFrameHeaderRecord& header) const { return dataStart_ + header.offsetToThisFrame; }
    uint64_t RefreshFileSize();

    std::ifstream file_;
    // The same file for the frames' data: each frame's data and the header
    // after it are read in one call.
    int frameFd_ = -1;
    uint8_t nextHeader_[HxvFrameHeaderRecord::kSize] = {};
    uint64_t nextHeaderAt_ = UINT64_MAX;  // file position of nextHeader_, or none
    std::string path_;
    HxvFileHeader fileHeader_;
    HxvFrameHeaderRecord current_;
    HxvFrameHeaderRecord first_;
    HxvFrameHeaderRecord last_;
    uint64_t dataStart_ = 0;
    uint64_t lastPosition_ = 0;
    uint64_t position_ = 0;
    uint64_t fileSize_ = 0;
    uint32_t frameCount_ = 0;
    int32_t measuredFrameRate_ = 0;
};

// From the stream's position, the next frame header: the marker searched in
// 1 KB blocks to the end of a file of fileSize bytes, each marker's header
// checked; markers whose header does not check are passed over. The stream
// then stands after the header; bytesAdvanced counts from the search's
// start to the header's end.
bool FindNextFrameHeader(std::istream& file, uint64_t fileSize, HxvFrameHeaderRecord* header,
                         uint64_t* bytesAdvanced);
// The file's last frame header, searched backwards from the end in windows
// that start at window bytes (the media library's final-frame scan).
// position, when given, receives its file position.
bool FindLastFrameHeader(std::istream& file, const HxvFileHeader& layout, uint64_t fileSize,
                         HxvFrameHeaderRecord* header, uint64_t window, uint64_t* position = nullptr);
// The first and last frame headers of a video file and its size, for the
// folder scan. False when the file cannot be read or has no text header;
// headers not found stay empty (times 0).
bool ReadHxvSegmentTimes(const std::string& path, uint64_t* fileSize, HxvFrameHeaderRecord* first,
                         HxvFrameHeaderRecord* last);
