#pragma once
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/MediaWriteCallback.h"
#include "CommonLibrary/audioVideo/hxv/HxvFileHeader.h"
#include "CommonLibrary/audioVideo/hxv/HxvFrameHeader.h"
#include "CommonLibrary/audioVideo/hxv/VideoSegmentNavigator.h"
#include "platform/sync/mutex.h"

// Frame-by-frame access to one video file: reads its text header and its
// first and final frame headers, keeps a current position (the stream stands
// at the current frame's header), finds the frame for a wall-clock time by
// one estimated jump and a few steps, and hands out frames with their
// compressed pictures. The same class writes video files frame by frame and
// splits a file at a time into two parts, to disk or through a callback.
//
// Everything the file declares is bounded before use: frame data is read
// only up to min(kMaximumFrameDataBytes, bytes left in the file), and a
// candidate frame found by scanning for the marker counts only when its
// header checks and its own offset matches where it was found.
//
// Reading and positioning take the navigator's recursive lock, so readers on
// several threads are serialised; a navigator that writes is used by one
// thread.
class HxvNavigatorAndFormatter : public VideoSegmentNavigator {
public:
    static constexpr uint32_t kMaximumFrameDataBytes = 16u * 1024 * 1024;
    static constexpr uint32_t kFinalFrameWindowBytes = 102400;
    static constexpr uint32_t kJumpWindowBytes = 51200;
    // A target nearer than this is walked to frame by frame; a farther one is
    // jumped to (one frame header read when the estimate lands on a frame).
    static constexpr float kJumpThresholdSeconds = 10.0f;

    HxvNavigatorAndFormatter();
    ~HxvNavigatorAndFormatter() override;
    HxvNavigatorAndFormatter(const HxvNavigatorAndFormatter&) = delete;
    HxvNavigatorAndFormatter& operator=(const HxvNavigatorAndFormatter&) = delete;

    // Takes the path and closes the stream; with withHeaders, opens the file,
    // reads all headers and stands at the first frame.
    void setFilePath(const std::string& path, bool withHeaders);
    std::string getFilePath();
    bool closeFile();
    bool isOpen();
    bool readHeaders();
    // Reads the headers again when the file's size changed (or always with
    // force): a file still being written grows under its reader. The
    // position is kept.
    bool reloadHeadersIfFileChanged(bool force);
    bool getFinalFrameHeader(HxvFrameHeader& out);
    int64_t getCounterFrequency();
    bool isFileHeaderValid();
    bool isFirstFrameHeaderValid();
    bool isFinalFrameHeaderValid();
    const HxvFileHeader& getFileHeader() const { return fileHeader; }
    std::string getLastErrorText();

    // Navigation. Positioning fails without a usable file; a time before the
    // first or after the final frame is refused without moving.
    bool setCurrentFrameByWallClockTime(double epochTime, float endTolerance) override;
    bool setCurrentFrameByTimeOffsetFromStart(double seconds, float endTolerance) override;
    // Not supported: false, nothing moves.
    bool setCurrentFrameByTimeOffsetFromCurrent(double seconds, float endTolerance) override;
    // Walks the frame chain to the frame with that number; false (position
    // kept) when there is none.
    bool setCurrentFrameByFrameNumber(uint32_t frameNumber) override;
    // The current frame without moving.
    bool getCurrentFrame(VideoSegmentFrame** out) override;
    // The current frame (compressed picture); the position moves to the next.
    // After a failed read it keeps failing until the navigator is positioned.
    bool getCurrentFrameAndAdvance(VideoSegmentFrame** out, bool* endOfFile) override;
    // 0.0 when no readable frame header stands at the position.
    double getCurrentEpochTime() override;
    float getCurrentTimeOffset() override;
    // The first frame's time (not the header's Start_Time).
    // The first frame's time, and the time from it to the final frame's; 0
    // when a header they need was not read valid (its values are not times).
    double getStartTime() override;
    float getDuration() override;

    bool setCurrentFrameByWallClockTimeSmartSearch(double epochTime, float endTolerance, float jumpThreshold);
    bool setCurrentFrameByWallClockTimeLinearSearch(double epochTime, float endTolerance);
    bool stepToNextFrame();
    bool stepToPriorFrame();
    // Index of the first marker in buffer whose header checksum bytes (also
    // inside the buffer) are zero.
    bool findFrameStartMarker(const uint8_t* buffer, uint32_t length, uint32_t* index);

    // Writing. createFile truncates or creates the navigator's file (or hands
    // the header to callback) and starts the frame count; appendFrame adds a
    // frame with running offsets, the last one pointing to itself.
    bool createFile(double startTime, int64_t counterFrequency, uint32_t frameWidth, uint32_t frameHeight,
                    uint32_t targetFrameRate, const std::string& frameEncoding, MediaWriteCallback callback,
                    void* context);
    bool appendFrame(VideoSegmentFrame* frame, bool isLastFrame, MediaWriteCallback callback, void* context);
    // The same for a frame's time, stamp and picture bytes.
    bool appendFrameBytes(double epochTime, int64_t highResolutionTimeStamp, const uint8_t* data, uint32_t length,
                          bool isLastFrame, MediaWriteCallback callback, void* context);
    // Splits at the frame the search settles on for splitTime: the frames
    // before it (in file order) form the first part, it and those after it
    // the second. mode 0 writes both, 1 the first, 3 the second; a part
    // without frames makes no file. On failure getLastErrorText says why.
    bool splitAtCurrentFrame(double splitTime, const std::string& firstPartPath, const std::string& secondPartPath,
                             float endTolerance, MediaWriteCallback callback, void* context, int mode);
    // The same at one or two times (in order), in one pass over the file
    // read front to back in large blocks: part i holds the frames from the
    // split frame of time i - 1 (the first frame for part 0) to before the
    // next split frame; partPaths has one more entry than splitTimes, and
    // writes says which parts are written.
    bool splitAtFrames(const std::vector<double>& splitTimes, const std::vector<std::string>& partPaths,
                       const std::vector<bool>& writes, float endTolerance, MediaWriteCallback callback,
                       void* context);
    bool forceReopenFileForReadWrite(const std::string& path, std::fstream& stream);

    // The checks above for readers with a stream of their own (the
    // exporter's reader). The final frame of a file of fileSize bytes laid
    // out as layout says: scanned backwards from the end in windows that
    // start at firstWindowBytes and grow, taking the last marker whose header
    // checks and sits where its own offset says; position receives that
    // header's file position. The stream's position is left undefined.
    static bool findFinalFrameHeaderIn(std::istream& in, const HxvFileHeader& layout, uint64_t fileSize,
                                       uint64_t firstWindowBytes, HxvFrameHeader& out, uint64_t* position);
    // Whether the four marker bytes start at bytes (at least 4 readable).
    static bool isStartMarkerAt(const uint8_t* bytes);
    // Frames the last split sent to part 0 (before), 1 (from the first split
    // on) or 2 (from the second), whether or not the mode wrote them.
    uint32_t getLastSplitPartFrameCount(int part) const {
        return part >= 0 && part < 3 ? lastSplitPartFrames[part] : 0;
    }

private:
    bool openFileReadOnlyIfRequired(const std::string& path, std::fstream& stream);
    // Size of the open file; false when it cannot be had.
    bool currentFileSize(uint64_t* size);
    // Whether a header decoded at file position p is a frame of this file
    // whose header and data lie inside a file of fileSize bytes.
    static bool isConsistentFrameAt(const HxvFileHeader& layout, const HxvFrameHeader& header, uint64_t position,
                                    uint64_t fileSize);
    bool stepTo(bool forward);
    // Where a step from the frame at position (its header given) leads;
    // false when the step would not move that way.
    bool stepFrom(uint64_t position, const HxvFrameHeader& header, bool forward, uint64_t* target) const;
    // The frame header at a file position, read by itself (pread on a
    // descriptor of its own, nothing buffered around it); false unless it
    // decodes valid.
    bool readFrameHeaderAt(uint64_t position, HxvFrameHeader* out);
    // The first frame whose header checks at or after the byte from.
    bool findFrameAtOrAfter(uint64_t from, HxvFrameHeader* out, uint64_t* at);
    bool linearSearchFrom(uint64_t position, HxvFrameHeader here, double epochTime, float endTolerance);
    // Moves the stream to a frame's position; with its header, remembers it
    // for the next search.
    bool standAt(uint64_t position, const HxvFrameHeader* header = nullptr);
    void openHeaderReader();
    void closeHeaderReader();
    bool writeBytes(const char* data, size_t length, MediaWriteCallback callback, void* context);

    double sameTimeTolerance = 0.001;
    std::string filePath;
    std::fstream stream;
    // Frame headers are read through this descriptor of the same file.
    int headerFd = -1;
    // Where the last search left the stream, with that frame's header (the
    // header is dropped with the descriptor, when the file changes).
    static constexpr uint64_t kNowhere = UINT64_MAX;
    uint64_t standingAt = kNowhere;
    HxvFrameHeader standingHeader{&fileHeader};
    plat::Mutex mutex;
    uint32_t writeOffsetOfThisFrame = 0;
    uint32_t writeOffsetOfNextFrame = 0;
    uint32_t writeOffsetOfPriorFrame = 0;
    uint32_t recordedFileSize = 0;
    uint64_t fullFileSize = 0;
    HxvFileHeader fileHeader;
    uint32_t writtenFrameCount = 0;
    HxvFrameHeader firstFrameHeader{&fileHeader};
    HxvFrameHeader finalFrameHeader{&fileHeader};
    HxvFrameHeader currentFrameHeader{&fileHeader};
    std::string lastErrorText;
    uint32_t lastSplitPartFrames[3] = {0, 0, 0};
};
