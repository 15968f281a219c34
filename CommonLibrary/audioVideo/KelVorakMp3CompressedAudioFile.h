#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "CommonLibrary/audioVideo/CompressedAudioFile.h"
#include "CommonLibrary/audioVideo/MpegAudioFile.h"

// Saved read position of a channel MP3 file with its time-stamp state.
class KelVorakMp3MediaFileCheckpoint : public MediaFileCheckpoint {
public:
    float timeOffset = 0.0f;
    // The exact byte of the read position, restored in preference to the
    // time offset (a float offset of a long file can round to the frame before).
    uint32_t byteOffset = 0;
    uint32_t stampFrameOffset = 0;
    double lastStampTime = -1.0;
    bool applyEmbeddedTimeStamps = true;
};

// One channel MP3 file of a session:
//   <prefix>~<hex start s>~<utc hours>~<folder index>~<channel>[_seg][~<ms>].mp3
// Start time and identity come from the file name (a name that does not parse
// starts at time 0); the audio is read in chunks of whole frames. Frames the
// recorder marked (private bit, single channel, no CRC) carry 'V', a
// little-endian double of epoch seconds, 'T' at their end: the time of that
// frame's first sample. Once a stamp is seen, times follow it. Splits by epoch
// time write new files named with the same pattern and the file's own
// extension (a recorder's ".mix" file splits into ".mix" parts).
// Not locked beyond its MpegAudioFile: the owning decoder serialises calls.
class KelVorakMp3CompressedAudioFile : public CompressedAudioFile {
public:
    // Opens the file, reads its first frame and closes it again (a read
    // opens it anew); neither a bad name nor a bad file stops construction.
    KelVorakMp3CompressedAudioFile(std::string path, bool applyEmbeddedTimeStamps);
    // Writing: a new channel file named buildFileName(folder, prefix,
    // startTime, 0, folderIndex, channel), numbered by NumberedFileName
    // (ExportFileNames.h) when number is above 1: the path getPath gives. It
    // is written as that path + ".part" (created, or emptied when it exists)
    // and takes its name only when commitWrittenFile succeeds, so a reader
    // never sees a file half written under the name. Construction does not
    // fail: a file that could not be created shows at the first write.
    KelVorakMp3CompressedAudioFile(const std::string& folder, const std::string& prefix, double startTime,
                                   unsigned folderIndex, int channel, int number = 1);
    ~KelVorakMp3CompressedAudioFile() override;

    // folder + "/" + the channel file name for these fields (milliseconds
    // always written, no segment), with extension (no dot).
    static std::string buildFileName(const std::string& folder, const std::string& prefix, double epochTime,
                                     int utcOffset, unsigned folderIndex, int channel,
                                     const std::string& extension = "mp3");
    // Reads the file-name part of path only; false (nothing but possibly the
    // prefix written) unless the name has its four fields and an extension.
    static bool parseFileName(const std::string& path, std::string* prefix, double* startTime, int* utcOffset,
                              int* folderIndex, int* channel);
    // Searches one frame (length bytes) for a time stamp; false when the
    // header does not allow one or none is there.
    static bool findTimeStamp(const uint8_t* frame, unsigned length, double* stamp);
    // A stamp further than this from the time the file's name and the
    // frame's place give lies: it is logged and not followed.
    static constexpr double kMaxStampDeviationSeconds = 86400.0;

    // Appends the chunk's used bytes to a file made by the writing
    // constructor; false when the file is not open or the write failed (the
    // file then ends at its last whole chunk). The chunk stays the caller's.
    bool writeEncodedChunk(EncodedAudioChunk* chunk);
    // Flushes the written file to disk, gives it its name and flushes the
    // folder. It never replaces a file: when one took the name while this one
    // was written, it takes the next free number. Where it went in
    // *committedPath. False on any failure; the ".part" file is then removed.
    bool commitWrittenFile(std::string* committedPath = nullptr);
    // Removes the ".part" file of a write that is given up.
    void discardWrittenFile();
    bool isOpenForWriting() const { return mpeg_.isOpenForWriting(); }
    // The file written before commitWrittenFile names it.
    std::string getPartPath() const { return getPath() + kPartSuffix; }
    static constexpr const char* kPartSuffix = ".part";

    bool isValidFileName(const std::string& path) override;
    double getStartTime() override { return nameStartTime_; }
    float getDuration() override { return mpeg_.getFileDuration(); }
    // The start plus the exact duration: the float one is off by up to a
    // millisecond for a file of hours, and a range starting at a file's end
    // must start after its last frame.
    double getEndTime() override { return nameStartTime_ + mpeg_.getFileSeconds(); }
    // Refreshes size and durations of a file that may still grow.
    bool openForReading() override;
    // Reads end at the last whole frame that starts before endTime (by the
    // name's start and the frame durations), and so does the file's length:
    // for a reader that takes no more of a file than its neighbours leave
    // room for (its splits would leave out the rest). True when that cut
    // anything off.
    bool limitEndTime(double endTime);
    uint32_t getFrameSizeInBytes() override { return mpeg_.getFrameLength(); }
    float getFrameDuration() override { return mpeg_.getFrameDuration(); }
    bool setPositionByTimeOffsetFromStart(float offset, float tolerance, float* actualOffset) override;
    bool setPositionByFrameNumber(uint32_t, float, uint32_t*) override { return false; }
    // *actualTime is written in every case (the start time after a failure).
    bool setPositionByEpochTime(double time, float tolerance, double* actualTime) override;
    ReadPoint getReadPoint() override;
    // Takes a channel MP3 file's read point: its byte position, when that
    // file was open, and its time-stamp state, which this file follows from
    // then on.
    bool syncPositionTo(const ReadPoint& point) override;
    MediaFileCheckpoint* generateCheckpoint() override;
    bool restoreCheckpoint(MediaFileCheckpoint* checkpoint) override;
    double getCurrentEpochTime() override;
    float getCurrentTimeOffset() override { return mpeg_.getCurrentTimeOffset(); }
    // A chunk of round(chunkSeconds / frame duration) frames at the read
    // position; at the end of the file the whole frames that remain. A torn
    // last frame is left unread (the file may still be growing).
    bool getNextEncodedChunk(EncodedAudioChunk** out, bool* endOfFile, float chunkSeconds) override;
    // One CSV line per stamped frame: expected time, stamp, difference, |difference|.
    bool dumpTimingDataAsCsv(std::ostream* out) override;
    bool copyAndSplitAtEpochTime(double firstTime, double secondTime, const std::string& folder,
                                 CompressedAudioFile** first, CompressedAudioFile** middle, CompressedAudioFile** last,
                                 float tolerance, MediaWriteCallback callback, void* context, int mode) override;
    bool copyAndSplitAtEpochTime(double time, const std::string& folder, CompressedAudioFile** first,
                                 CompressedAudioFile** last, float tolerance, MediaWriteCallback callback,
                                 void* context, int mode) override;
    bool copyAndSplitAtOffset(double time, double* actualTime, const std::string& firstPath,
                              const std::string& secondPath, float tolerance, MediaWriteCallback callback,
                              void* context, int mode, bool positionOnly) override;
    std::string getLastErrorText() override { return errorText_.empty() ? mpeg_.getLastErrorText() : errorText_; }
    bool closeFile() override { return mpeg_.close(); }
    bool isDecodable() override { return true; }
    int getUtcOffsetFromName() override { return utcOffset_; }

    const std::string& getPrefix() const { return prefix_; }
    int getFolderIndex() const { return folderIndex_; }
    int getChannel() const { return channel_; }
    double getLastStampTime() const { return lastStampTime_; }
    uint32_t getStampFrameOffset() const { return stampFrameOffset_; }
    MpegAudioFile& getMpegFile() { return mpeg_; }

private:
    void scanChunkForTimeStamp(EncodedAudioChunk* chunk);

    MpegAudioFile mpeg_;
    std::string prefix_;
    std::string extension_ = "mp3";
    double nameStartTime_ = 0.0;
    int utcOffset_ = 0;
    int folderIndex_ = 0;
    int channel_ = 0;
    uint32_t stampFrameOffset_ = 0;
    double lastStampTime_ = -1.0;
    bool applyEmbeddedTimeStamps_;
    bool writing_ = false;
    // The written file's name before any number, and its number.
    std::string writeBaseName_;
    int writeNumber_ = 1;
    bool stampLieReported_ = false;
    std::string errorText_;
};
