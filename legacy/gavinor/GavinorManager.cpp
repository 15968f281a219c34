/*
 * Turns a location and an epoch second into a byte offset shared by the channel files, then reads
 * equal blocks from those files at that offset. PositionAt picks the data source, counts the
 * channels and derives offset and chunk size. CopyChunks passes these to SerializeChunks, which
 * reads one block per channel through ReadChunk, and then advances the offset. Positioning has to
 * succeed before chunks can be copied: until then the channel count is 0 and the copy calls return
 * 0. When the current files give no more bytes, CopyChunks repositions on the next file by itself.
 */
#include "legacy/gavinor/GavinorManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "CommonLibrary/EncryptionFile.h"
#include "common/CUniqueFile.h"
#include "legacy/gavinor/ChannelFiles.h"
#include "legacy/gavinor/FormatTable.h"
#include "platform/messages/message_target.h"

namespace {

// MP3 data are positioned on 144-byte frames.
constexpr long kMp3FrameBytes = 144;
// Bounds the counting loop in PositionAt, which otherwise ends at the first channel without a
// file.
constexpr int kMaxChannels = 10000;

// The channel file of channel beside channel 0's file.
std::string ChannelPath(const std::string& root, const CUniqueFile& file, int channel) {
    // The day folder comes from the file's own start time, not from the time asked for, which may
    // be later than that start.
    return gavinor_files::ChannelDayFolder(root, channel, file.GetTime()) +
           gavinor_files::ChannelFileNameFor(file, channel);
}

}  // namespace

cGavinorManager::cGavinorManager(plat::msg::TargetId owner) : owner_(owner) {}

cGavinorManager::~cGavinorManager() { RemoveAllDataSources(); }

bool cGavinorManager::AddDataSource(const std::string& root, int /*unused*/) {
    std::lock_guard lock(lock_);
    // The root is not examined here, and adding the same root twice gives two sources. The order
    // of adding is the order of search in SelectDataSource.
    sources_.push_back(std::make_unique<CAudioFileDB>(root));
    return true;
}

void cGavinorManager::RemoveDataSource(int index) {
    std::lock_guard lock(lock_);
    if (index < 0 || index >= static_cast<int>(sources_.size())) return;
    // current_ is a plain pointer to an object that sources_ owns, so it is cleared before the
    // erase destroys that object. Chunk calls then return 0 until a new position is set. Sources
    // behind the erased one move down by one index.
    if (current_ == sources_[index].get()) current_ = nullptr;
    sources_.erase(sources_.begin() + index);
}

void cGavinorManager::RemoveAllDataSources() {
    // RemoveDataSource takes the same lock again on this thread, which is why the mutex is
    // recursive; a plain one would deadlock here.
    std::lock_guard lock(lock_);
    while (!sources_.empty()) RemoveDataSource(0);
}

int cGavinorManager::GetDataSourceCount() {
    std::lock_guard lock(lock_);
    return static_cast<int>(sources_.size());
}

// The manager keeps ownership. The lock covers just the lookup, so the pointer must not be used
// after its source has been removed.
CAudioFileDB* cGavinorManager::GetDataSource(int index) {
    std::lock_guard lock(lock_);
    if (index < 0 || index >= static_cast<int>(sources_.size())) return nullptr;
    return sources_[index].get();
}

CAudioFileDB* cGavinorManager::SelectDataSource(long time, const std::string& location) {
    std::lock_guard lock(lock_);
    // The first source in order of adding wins, even when a later one also has files for that day.
    // A session start below 1 counts as having none.
    for (const auto& source : sources_)
        if (source->GetSessionStartTime(time, location) >= 1) return source.get();
    return nullptr;
}

bool cGavinorManager::IsWAVFormat(int formatTypeIndex) {
    return formatTypeIndex == 49 || formatTypeIndex == 66 || formatTypeIndex == 307;
}

bool cGavinorManager::SetPosition(const std::string& location, long time, long* fileStartTime,
                                  unsigned int* milliseconds) {
    return PositionAt(location, time, -1, fileStartTime, milliseconds);
}

bool cGavinorManager::SetPosition(const std::string& location, long time) {
    return PositionAt(location, time, -1, nullptr, nullptr);
}

// preferredStart goes through to the file lookup: the public calls give -1, CopyChunks gives the
// start of the file it moves to.
bool cGavinorManager::PositionAt(const std::string& location, long time, long preferredStart, long* fileStartTime,
                                 unsigned int* milliseconds) {
    if (time <= 0) return false;
    current_ = SelectDataSource(time, location);
    if (current_ == nullptr) return false;
    location_ = location;
    positionTime_ = time;
    rootPath_ = current_->GetRootPath();
    channelCount_ = 0;
    // Channels are counted upward from 0 and the first one without a file ends the count. With
    // files for channels 0, 1 and 3 the count is 2, and channel 3 is not played.
    while (channelCount_ < kMaxChannels) {
        std::unique_ptr<CUniqueFile> file(current_->FindFileForTime(time, location, channelCount_, preferredStart));
        if (!file) break;
        ++channelCount_;
    }
    // Channel 0's file stands for the whole set: its type, start time and milliseconds are applied
    // to the other channels too.
    std::unique_ptr<CUniqueFile> file(current_->FindFileForTime(time, location, 0, preferredStart));
    if (!file || channelCount_ == 0) return false;

    const int type = file->GetFileType();
    const gavinor::WaveFormatEx* format = gavinor::GetFormatFromTypeIndex(type);
    bytesPerSecond_ = static_cast<int32_t>(format->nAvgBytesPerSec);
    currentFileStart_ = file->GetTime();
    formatType_ = type;
    fileMilliseconds_ = file->GetMS();
    // Whole seconds into the file times the byte rate: 10 seconds at 2000 bytes a second give
    // 20000, before the rounding below.
    long offset = (time - currentFileStart_) * static_cast<long>(bytesPerSecond_);
    if (IsWAVFormat(type)) {
        // Whole blocks after the header: the data chunk's place as the header
        // gives it (58 bytes plus the extra bytes in the files we write).
        int64_t dataOffset = 0, dataBytes = 0;
        const std::string path = file->GetPath() + file->GetName();
        if (!gavinor_files::ReadWaveDataChunk(path, format->wFormatTag, &dataOffset, &dataBytes))
            dataOffset = 58 + format->cbSize;
        // A block size of 0 in the format would otherwise divide by zero below.
        const long align = format->nBlockAlign > 0 ? format->nBlockAlign : 1;
        // The offset is rounded before the header is added, since blocks are counted from the
        // start of the data, not of the file. The chunk is a quarter of a second cut down to whole
        // blocks: at 1625 bytes a second and 65-byte blocks, 406 becomes 390.
        offset = offset / align * align + static_cast<long>(dataOffset);
        chunkSize_ = static_cast<int32_t>(bytesPerSecond_ / 4 / align * align);
    } else {
        // Rounded down to the start of a frame, with no header to add: 20000 becomes 138 frames,
        // or 19872.
        offset = offset / kMp3FrameBytes * kMp3FrameBytes;
        // Adding half a frame rounds the quarter second to the nearest frame count: at 4000 bytes
        // a second, 1000 becomes 7 frames or 1008 bytes, where plain division would give 6.
        chunkSize_ = static_cast<int32_t>((bytesPerSecond_ / 4 + 72) / kMp3FrameBytes * kMp3FrameBytes);
    }
    currentOffset_ = offset;

    // The reported time is where reading will start, not the time asked for or the file's start.
    // With a file start of 1000 s and 250 ms, offset 19872 at 2000 bytes a second is 9 whole
    // seconds, so the results are 1009 and 250.
    const double total = static_cast<double>(currentFileStart_) * 1000.0 + fileMilliseconds_ +
                         static_cast<double>(bytesPerSecond_ > 0 ? offset / bytesPerSecond_ : 0) * 1000.0;
    const long seconds = static_cast<long>(total / 1000.0);
    if (fileStartTime != nullptr) *fileStartTime = seconds;
    if (milliseconds != nullptr) *milliseconds = static_cast<unsigned int>(total - seconds * 1000.0);
    // Posted last, when the offset, chunk size and file start already describe the new position.
    NotifyPlayInfoUpdated();
    return true;
}

bool cGavinorManager::GetCurrentPositionInfo(long* fileStartTime, unsigned int* milliseconds,
                                             std::string* location, long* secondsIntoFile) {
    // Before the first positioning the location is empty, so the call fails and leaves the out
    // values untouched.
    if (location_.empty() || currentFileStart_ < 1 || formatType_ < 0) return false;
    if (fileStartTime != nullptr) *fileStartTime = currentFileStart_;
    if (milliseconds != nullptr) *milliseconds = fileMilliseconds_;
    if (location != nullptr) *location = location_;
    if (secondsIntoFile != nullptr)
        *secondsIntoFile = bytesPerSecond_ > 0 ? currentOffset_ / bytesPerSecond_ : 0;
    return true;
}

// Gives an absolute epoch second, not a distance: file start 1000 and offset 19872 at 2000 bytes a
// second return 1009.
long cGavinorManager::GetCurrentTimeOffset() {
    if (formatType_ <= 0) return -1;
    const long bytesPerSecond = gavinor::GetBytesPerSecondFromTypeIndex(formatType_);
    return (bytesPerSecond > 0 ? currentOffset_ / bytesPerSecond : 0) + currentFileStart_;
}

long cGavinorManager::CalculateAudioSize(unsigned int milliseconds) const {
    if (bytesPerSecond_ <= 0 || milliseconds == 0) return 0;
    // Unlike the chunk size, this is not cut to blocks or frames: 250 ms at 2000 bytes a second
    // give 500, which is no multiple of 144.
    return static_cast<long>(static_cast<float>(milliseconds) / 1000.0f * static_cast<float>(bytesPerSecond_));
}

int cGavinorManager::GetChunkSize() const {
    // Multiplied in 64 bits and capped, so that a large multiplier cannot overflow the int.
    return static_cast<int>(std::min<int64_t>(static_cast<int64_t>(chunkSize_) * multiplier_, INT32_MAX));
}

int cGavinorManager::CopyNextChunk(uint8_t* buffer, int length) {
    const int size = GetChunkSize();
    return CopyChunks(buffer, length, size, static_cast<int64_t>(channelCount_) * size);
}

int cGavinorManager::CopyNextChunk(uint8_t* buffer, int length, int perChannelSize) {
    return CopyChunks(buffer, length, perChannelSize, static_cast<int64_t>(channelCount_) * perChannelSize);
}

// Shares the whole buffer out among the channels instead of using the chunk size, which serves as
// the minimum here, without the multiplier. Two channels, a chunk of 432 and a buffer of 2000 need
// 864 bytes, and each channel gets a block of 1000.
int cGavinorManager::CopyNextChunkSet(uint8_t* buffer, int length) {
    if (channelCount_ < 1) return 0;
    return CopyChunks(buffer, length, length / channelCount_, static_cast<int64_t>(channelCount_) * chunkSize_);
}

int cGavinorManager::CopyChunks(uint8_t* buffer, int length, int perChannelSize, int64_t needed) {
    // Refusals come before the clearing, so a buffer that is too small is left as it was and the
    // position does not move.
    if (channelCount_ < 1 || buffer == nullptr || perChannelSize < 1 || length < needed ||
        static_cast<int64_t>(perChannelSize) * channelCount_ > length)
        return 0;
    // Cleared up front, so that whatever the reads do not fill is zero, including space behind the
    // last block.
    std::memset(buffer, 0, static_cast<size_t>(length));
    const int read = SerializeChunks(current_, location_, positionTime_, perChannelSize, currentOffset_,
                                     channelCount_, length, buffer);
    if (read > 0) {
        // Advances by the full block even after a short read, which keeps the channels at the same
        // point in time. With 300 bytes left and blocks of 432, this call returns the 300 per
        // channel and the next one starts past the end, reads 0 and moves on.
        currentOffset_ += perChannelSize;
        return read;
    }
    // The current files are exhausted: move to the file of the day that
    // starts next after the current one (also when it starts at the very
    // second the current one ends); the caller asks again.
    if (current_ != nullptr) {
        const long next = CAudioFileDB::FindNextFileTime(currentFileStart_, location_, 0, current_->GetRootPath());
        // The read still returns 0 after a successful move. A caller can tell the two cases apart
        // by the current file start, which changes on a move and stays when no next file exists.
        if (next > 0) PositionAt(location_, next, next, nullptr, nullptr);
    }
    return read;
}

int cGavinorManager::SerializeChunks(CAudioFileDB* source, const std::string& location, long time,
                                     int perChannelSize, long offset, int channelCount, int bufferLength,
                                     uint8_t* buffer) {
    if (source == nullptr || buffer == nullptr || perChannelSize < 1) return 0;
    int total = 0;
    for (int k = 0; k < channelCount && static_cast<int64_t>(k + 1) * perChannelSize <= bufferLength; ++k) {
        // Each pass looks up channel 0's file and derives channel k's path from it, so the blocks
        // come from files of one set.
        std::unique_ptr<CUniqueFile> file(source->FindFileForTime(time, location, 0, currentFileStart_));
        if (!file) break;
        const int read = ReadChunk(ChannelPath(source->GetRootPath(), *file, k), offset,
                                   buffer + static_cast<size_t>(k) * perChannelSize, perChannelSize);
        // A channel that yields nothing ends the loop, and the blocks from it onward stay zero.
        // When that is channel 0, the total is 0 and CopyChunks takes the files as finished.
        if (read <= 0) break;
        total += read;
    }
    return total;
}

int cGavinorManager::ReadChunk(const std::string& path, long offset, uint8_t* destination, int length) {
    if (offset < 0 || length < 1 || destination == nullptr) return 0;
    const int fd = gavinor_files::OpenRegularFile(path);
    if (fd < 0) return 0;
    size_t done = 0;
    // The result is the count in done, not ReadAt's return value, so the short piece at the end of
    // a file is still delivered.
    gavinor_files::ReadAt(fd, offset, destination, static_cast<size_t>(length), &done);
    ::close(fd);
    return static_cast<int>(done);
}

void cGavinorManager::NotifyPlayInfoUpdated() { plat::msg::PostMessage(owner_, kPositionMessage, userData_, 0); }

// This and the following queries choose a source afresh from their arguments and leave current_
// and the play position alone. With no matching source they give 0, an empty string or an
// untouched list.
long cGavinorManager::GetSessionStartTime(long time, const std::string& location) {
    CAudioFileDB* source = SelectDataSource(time, location);
    return source == nullptr ? 0 : source->GetSessionStartTime(time, location);
}

long cGavinorManager::GetSessionEndTime(long time, const std::string& location) {
    CAudioFileDB* source = SelectDataSource(time, location);
    return source == nullptr ? 0 : source->GetSessionEndTime(time, location);
}

long cGavinorManager::GetNextFileTime(long time, const std::string& location) {
    CAudioFileDB* source = SelectDataSource(time, location);
    return source == nullptr ? 0 : CAudioFileDB::FindNextFileTime(time, location, 0, source->GetRootPath());
}

std::string cGavinorManager::GetSessionTimes(long time, const std::string& location) {
    CAudioFileDB* source = SelectDataSource(time, location);
    return source == nullptr ? std::string() : source->GetSessionTimesText(time, location);
}

void cGavinorManager::PopulateEncryptedFileInfosList(long time, const std::string& location,
                                                     std::vector<std::unique_ptr<chxEncryptedFileData>>& list) {
    CAudioFileDB* source = SelectDataSource(time, location);
    if (source != nullptr) source->PopulateEncryptedFileInfos(time, location, list);
}

std::string cGavinorManager::SerializeEncryptedFileInfos(long time, const std::string& location) {
    CAudioFileDB* source = SelectDataSource(time, location);
    return source == nullptr ? std::string() : source->SerializeEncryptedFileInfos(time, location);
}
