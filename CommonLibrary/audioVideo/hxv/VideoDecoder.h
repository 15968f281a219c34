#pragma once
#include <functional>
#include <list>
#include <string>
#include <unordered_set>

#include "CommonLibrary/audioVideo/CompressedVideoFile.h"
#include "platform/sync/mutex.h"

// The video files of a session in start-time order, read one after the
// other as if they were one stream. Owns every file added. Every operation
// takes the decoder's recursive lock, so the feeder, the refresh thread and
// the sealing worker may call it from their own threads.
class VideoDecoder {
public:
    // Present wall-clock time in UTC epoch seconds.
    using Clock = std::function<double()>;

    VideoDecoder();
    explicit VideoDecoder(Clock clock);
    virtual ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // Takes ownership. A file whose path is listed already is deleted at
    // once; otherwise it goes before the first file starting at or after
    // it. The first file added becomes the current one.
    void addFileToDecodeList(CompressedVideoFile* file);
    bool fileNameIsInDecodeList(const std::string& path);
    // The next frame (owned by the caller), moving on to the next file at a
    // file's end; null with *endOfData true after the last file. The last
    // file stays current, so frames it gains later and files added after it
    // are read by later calls (a session still being recorded).
    VideoSegmentFrame* getNextFrame(bool* endOfData, bool compressed);
    // Positions the first file that contains the time; false (reading goes
    // on where it was) when none does.
    bool setPositionByWallClockTime(double epochTime, float tolerance);
    // Appends the files that meet the range (still owned by the decoder).
    bool getAllFilesInTimeRange(double start, double end, std::list<CompressedVideoFile*>* out, bool containedOnly);
    // Re-reads the files that started less than windowSeconds ago (they may
    // still grow), then closes all but the current file.
    bool refreshAllFileInformation(double windowSeconds);
    void removeAllFilesFromDecodeList();
    bool closeAllFilesExceptCurrent();
    int getFileCount();

private:
    bool moveToNextFile();

    std::list<CompressedVideoFile*> files;
    std::unordered_set<std::string> paths;  // of files
    std::list<CompressedVideoFile*>::iterator current;
    plat::Mutex mutex;
    Clock clock;
};
