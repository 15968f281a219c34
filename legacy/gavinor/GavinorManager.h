#pragma once
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "legacy/gavinor/AudioFileDB.h"
#include "legacy/gavinor/VideoFiles.h"
#include "platform/messages/message.h"

class chxEncryptedFileData;

// The playback manager: turns the channel files of a location into chunks
// that hold the same stretch of time from every channel. The caller adds
// recordings roots as data sources, positions the manager at a location and
// an epoch second, then pulls chunks: N consecutive blocks of S bytes, block
// k the next S bytes of channel k's file from the current offset (the files'
// own bytes), zero-filled where a channel's file ends or is missing. It also
// answers day queries, enciphers a time range of a location's files, and reads
// the older video files.
//
// The data sources are guarded by a lock; position, chunk and query state
// are not: one thread at a time uses a manager. Every failure is a return
// value. A position change is announced by kPositionMessage (wParam the user
// data, lParam 0) posted to the owner's message target.
class cGavinorManager {
public:
    static constexpr uint32_t kPositionMessage = 900;

    explicit cGavinorManager(plat::msg::TargetId owner);
    ~cGavinorManager();
    cGavinorManager(const cGavinorManager&) = delete;
    cGavinorManager& operator=(const cGavinorManager&) = delete;

    // Sources.
    bool AddDataSource(const std::string& root, int unused = 0);
    void RemoveDataSource(int index);
    void RemoveAllDataSources();
    int GetDataSourceCount();
    CAudioFileDB* GetDataSource(int index);
    // The first source whose day of time has files of location; null when none.
    CAudioFileDB* SelectDataSource(long time, const std::string& location);

    // Position.
    bool SetPosition(const std::string& location, long time, long* fileStartTime, unsigned int* milliseconds);
    bool SetPosition(const std::string& location, long time);
    bool GetCurrentPositionInfo(long* fileStartTime, unsigned int* milliseconds, std::string* location,
                                long* secondsIntoFile);
    // -1 when the current format type is 0 or below.
    long GetCurrentTimeOffset();
    long GetCurrentOffset() const { return currentOffset_; }
    long GetCurrentFileTS() const { return currentFileStart_; }
    int GetCurrentFileType() const { return formatType_; }
    int GetFormatType() const { return formatType_; }
    int GetChannelCount() const { return channelCount_; }
    int GetChunkSize() const;
    std::string GetCurrentRootPath() const { return rootPath_; }
    void SetChunkSizeMultiplier(int n) { multiplier_ = n > 0 ? n : 1; }
    void SetUserData(uint32_t value) { userData_ = value; }
    // milliseconds / 1000 x the current bytes per second, truncated.
    long CalculateAudioSize(unsigned int milliseconds) const;
    // 49, 66 and 307: wave files with a header. Every other index is
    // positioned like MP3 data (144-byte frames).
    static bool IsWAVFormat(int formatTypeIndex);

    // Chunks: the bytes read (0 when the buffer is too small for every
    // channel, or at the end of the current files, after which the next
    // call reads the next file).
    int CopyNextChunk(uint8_t* buffer, int length);
    int CopyNextChunk(uint8_t* buffer, int length, int perChannelSize);
    int CopyNextChunkSet(uint8_t* buffer, int length);

    // Day queries over the source selected for time and location.
    long GetSessionStartTime(long time, const std::string& location);
    long GetSessionEndTime(long time, const std::string& location);
    long GetNextFileTime(long time, const std::string& location);
    std::string GetSessionTimes(long time, const std::string& location);
    void PopulateEncryptedFileInfosList(long time, const std::string& location,
                                        std::vector<std::unique_ptr<chxEncryptedFileData>>& list);
    std::string SerializeEncryptedFileInfos(long time, const std::string& location);
    // Enciphers start..end (both included) of every channel file of the
    // location's channel 000 files that meet the range, each under the key of
    // password and its file's start time, into new files with ".dat"
    // records; the channel files are only read. False when no file meets
    // the range or a channel's file could not be enciphered; *failedChannel
    // then names that channel (-1 when no file met the range).
    bool EncryptRecordData(long start, long end, std::string password, const std::string& location,
                           int* failedChannel = nullptr);
    void AssociateEncryptionPassword(const std::string& password, long time) {}

    // Video of the older .hxv layout in channel 000's day folder of root.
    static bool FindVideoFile(const std::string& root, const struct tm& time, const std::string& unused,
                              std::string* path, long* startTime);
    static bool FindNextVideoFile(const std::string& root, const struct tm& time, const std::string& unused,
                                  std::string* path, long* startTime);
    // Makes path the current video file with its first frame header as the
    // current one; false (and nothing current) when the file has no whole
    // first frame.
    bool SelectVideoFile(const std::string& path);
    const sFrameInfo* GetCurrentFrameInfo() const { return &frame_; }
    // The current frame's data into buffer: its length, 0 when the buffer is
    // shorter or nothing can be read, -1 when a read returns nothing.
    int CopyCurrentVideoFrame(uint8_t* buffer, int length);
    // 1 when the next frame header became the current one, 0 otherwise.
    int MoveFrameToNextHeader();
    bool CopySetPositionSystemTime(double* out) const;
    bool CopySetPositionVideoTime(double* out) const;
    bool SetVideoPosition(const std::string& location, long time, unsigned int unused) { return false; }
    bool NextVideoFile() { return false; }
    long GetNextVideoDeltaMS() { return 0; }
    long GetVideoSessionStartTime(long time, const std::string& location) { return 0; }
    long GetVideoSessionEndTime(long time, const std::string& location) { return 0; }

protected:
    int SerializeChunks(CAudioFileDB* source, const std::string& location, long time, int perChannelSize,
                        long offset, int channelCount, int bufferLength, uint8_t* buffer);
    int ReadChunk(const std::string& path, long offset, uint8_t* destination, int length);
    void NotifyPlayInfoUpdated();

private:
    bool PositionAt(const std::string& location, long time, long preferredStart, long* fileStartTime,
                    unsigned int* milliseconds);
    int CopyChunks(uint8_t* buffer, int length, int perChannelSize, int64_t needed);

    std::string videoPath_;
    sFrameInfo frame_{};
    int32_t bytesPerSecond_ = 0;
    uint32_t userData_ = 0;
    CAudioFileDB* current_ = nullptr;
    std::recursive_mutex lock_;
    std::vector<std::unique_ptr<CAudioFileDB>> sources_;
    plat::msg::TargetId owner_;
    int32_t multiplier_ = 1;
    int32_t formatType_ = 0;
    int32_t channelCount_ = 0;
    long currentOffset_ = 0;
    long currentFileStart_ = 0;
    int32_t chunkSize_ = 0;
    std::string location_;
    long positionTime_ = 0;
    unsigned int fileMilliseconds_ = 0;
    std::string rootPath_;
    double systemTimePosition_ = 0;
    double videoTimePosition_ = 0;
};
