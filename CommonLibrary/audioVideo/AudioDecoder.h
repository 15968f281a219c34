#pragma once
#include <list>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "CommonLibrary/audioVideo/AudioCompressor.h"
#include "CommonLibrary/audioVideo/CompressedAudioFile.h"
#include "CommonLibrary/audioVideo/TimeBlock.h"
#include "platform/sync/mutex.h"

// Plays one audio channel of a session: its files (readable MP3 files and
// sealed placeholders) in start-time order, read chunk by chunk across file
// ends, fed through the codec into decoded PCM chunks. Positions by wall-clock
// time, follows another channel's decoder by byte position, reports the time
// blocks its files cover, and saves and restores its position.
// Owns its files and its codec. One recursive lock serialises every operation
// that reads or changes the list or the position.
class AudioDecoder {
public:
    // The checkpoint of a decoder: the current file's path and that file's own
    // checkpoint (owned).
    class AudioDecoderMediaFileCheckpoint : public MediaFileCheckpoint {
    public:
        AudioDecoderMediaFileCheckpoint(std::string path, MediaFileCheckpoint* checkpoint)
            : filePath(std::move(path)), fileCheckpoint(checkpoint) {}
        std::string filePath;
        std::unique_ptr<MediaFileCheckpoint> fileCheckpoint;
    };

    // Positioning mode of setPositionByWallClockTime: a time before a file (in
    // a gap or before the first) moves forward to that file's start.
    static constexpr float kMoveForwardIntoNextFile = -1.0f;

    // Takes ownership of codec (null makes a decoder that decodes nothing).
    AudioDecoder(AudioCompressor* codec, float chunkSeconds);
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    // Takes ownership in every case; a second file of a listed path is
    // deleted and the result is false.
    bool addFileToDecodeList(CompressedAudioFile* file);
    bool fileNameIsInDecodeList(const std::string& path);
    // The next compressed chunk (owned by the caller), stepping over files
    // that give none (sealed ones among them) to the start of the next.
    // *endOfData when the last file has ended.
    EncodedAudioChunk* getNextEncodedChunk(bool* endOfData, TransactionId* id);
    // The next decoded chunk (owned by the caller), or null at the end of the
    // data or when decoding failed. At the end of the data the codec's last
    // samples are handed out first; *endOfData is set once nothing is left.
    DecodedAudioChunk* getNextDecodedChunk(bool* endOfData);
    // Positions the file that holds epochSeconds; with kMoveForwardIntoNextFile
    // a time before a file moves to its start. False when no file holds it
    // (the current file then stays).
    bool setPositionByWallClockTime(double epochSeconds, float mode);
    // Makes the own file that starts within 1 s of master's current file
    // current, at master's byte position.
    bool slaveToAnotherDecoder(AudioDecoder* master);
    // The same for a read point taken from another channel's current file.
    bool followReadPoint(const CompressedAudioFile::ReadPoint& point);
    // Appends the blocks the files cover (merged: neighbours at most
    // maxGapSeconds apart with the same sealed state); the count appended.
    // A sealed file of no length (its header unread) covers nothing.
    int getAvailableTimeBlocks(std::list<TimeBlock>* blocks, bool merge, float maxGapSeconds);
    double totalPlayTimeIs();
    // Appends the files (still the decoder's) that meet [start, end].
    void getAllFilesInTimeRange(double start, double end, std::list<CompressedAudioFile*>* out, bool containedOnly);
    // Re-reads the length of every file that started less than windowSeconds
    // ago, then closes every file but the current one.
    bool refreshAllFileInformation(double windowSeconds);
    bool closeAllFilesExceptCurrent();
    virtual MediaFileCheckpoint* generateCheckpoint();
    // Returns to the checkpoint's file and position; the codec starts again.
    virtual bool restoreCheckpoint(MediaFileCheckpoint* checkpoint);

    // Takes out of the list every readable file whose time is mostly (more
    // than half its length) within an earlier file's: a second copy of a
    // recording, which reading on would give again. The paths taken out, in
    // list order; the position goes back to the first file.
    std::vector<std::string> dropRepeatedRecordings();
    // The current file (still the decoder's), null when there is none.
    CompressedAudioFile* getCurrentFile();
    size_t getFileCount();
    // The length asked of each compressed chunk.
    float getChunkSeconds() const { return chunkSeconds_; }

private:
    bool atEnd() const { return current_ >= files_.size(); }

    std::vector<std::unique_ptr<CompressedAudioFile>> files_;
    std::unordered_set<std::string> paths_;  // of files_
    size_t current_ = 0;
    plat::Mutex mutex_;
    std::unique_ptr<AudioCompressor> codec_;
    const float chunkSeconds_;
    unsigned primedCount_ = 0;
    unsigned lastSampleCount_ = 0;
};
