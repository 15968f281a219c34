/*
 * Opens one recorded audio segment for the channels of a session and reads them side by side as
 * undecoded MP3 bytes. The open checks the first frame header, takes folder, date and name parts
 * from the path, and builds the other channels' paths from them. One byte position, shared by the
 * channels, stands for time through a constant bit rate: SetPositionByTime places it, and
 * ReadDataAndProceed fills one buffer per channel from there and moves it on. Both need an open
 * segment, and calls refused through Fail leave their reason in errorText_.
 */
#include "export/exporter/SessionAudioFileNavigator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "CommonLibrary/RecordingFileNames.h"
#include "CommonLibrary/SessionFolders.h"
#include "CommonLibrary/audioVideo/SealedMediaHeader.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "recorder/engine/ChannelBufferCollection.h"
#include "recorder/engine/Mp3FrameHeader.h"

namespace {

constexpr const char* kSealedExtension = "sealedAudio";

// Gives -1 for a handle that is not open as well as for a failed query, so callers can tell both
// from an empty file.
int64_t SizeOf(int fd) {
    struct stat st {};
    return fd >= 0 && ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// Reads up to count bytes at offset, retrying short reads; the count read.
int64_t ReadFully(int fd, uint8_t* out, int64_t count, int64_t offset) {
    int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, out + done, static_cast<size_t>(count - done), static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

}  // namespace

bool SessionAudioFileNavigator::Fail(std::string reason) {
    errorText_ = std::move(reason);
    return false;
}

// Leaves errorText_ alone. With channel0Size_ back at 0, the first read of the next segment asks
// for the size afresh.
void SessionAudioFileNavigator::Reset() {
    for (int fd : handles_)
        if (fd >= 0) ::close(fd);
    handles_.clear();
    readAhead_.clear();
    currentFilePath_.clear();
    recordingsRoot_.clear();
    prefix_.clear();
    year_ = month_ = day_ = utcOffset_ = streamCode_ = 0;
    bytePosition_ = 0;
    channel0Size_ = 0;
    frameDuration_ = 0.0;
    segmentStartTime_ = 0.0;
    fileSize_ = 0;
    frameLength_ = 0;
    samplesPerFrame_ = bitRateKbps_ = sampleRate_ = 0;
    withMilliseconds_ = false;
    channelCount_ = 0;
}

// Works from the fields the open has taken from the given path, so it is of use only after they
// are set; withMilliseconds_ has to match the recorder's naming or the built name finds no file.
std::string SessionAudioFileNavigator::BuildChannelFilePath(int32_t channel) const {
    return BuildChannelDayFolder(recordingsRoot_, year_, month_, day_, channel) + plat::path::kSeparator +
           BuildMediaFileName(prefix_, segmentStartTime_, utcOffset_, channel, streamCode_, 0, "mp3",
                              withMilliseconds_);
}

std::string SessionAudioFileNavigator::MissingChannelReason(int32_t channel) const {
    const std::string path = BuildChannelFilePath(channel);
    const std::string sealed = plat::path::ReplaceExtension(path, std::string(".") + kSealedExtension);
    SealedMediaHeader header;
    if (plat::fs::IsRegularFile(sealed) && header.read(sealed))
        return plat::Format("channel %d sealed or missing: the segment is sealed (%s)", channel,
                            plat::path::FileName(sealed).c_str());
    return plat::Format("channel %d sealed or missing: no file %s", channel, path.c_str());
}

// With day files in folders 000, 001 and 003 but not in 002, the first count stops at 2, folder
// 003 raises it to 4, and the open then fails at channel 2.
int32_t SessionAudioFileNavigator::CountChannelsOfTheDay() const {
    int32_t count = std::max(1, CountSessionChannels(recordingsRoot_, year_, month_, day_, prefix_, kMaximumChannels));
    // A folder without the day's files in the middle would end the count
    // early and silently drop the channels after it: those count too, so
    // the open fails at the missing one.
    std::vector<std::string> folders;
    EnumerateSubfolders(folders, recordingsRoot_);
    for (const std::string& folder : folders) {
        const std::string name = plat::path::FileName(folder);
        // Only names of exactly three digits pass, so the stoi below can neither throw nor
        // overflow.
        if (name.size() != 3 || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const int32_t channel = std::stoi(name);
        if (channel < count || channel >= kMaximumChannels) continue;
        std::vector<std::string> files;
        if (FindChannelDayFilesByExtension(files, recordingsRoot_, prefix_, year_, month_, day_, "mp3", channel) ||
            FindChannelDayFilesByExtension(files, recordingsRoot_, prefix_, year_, month_, day_, kSealedExtension,
                                           channel))
            count = channel + 1;
    }
    return count;
}

// The frame header and the path are checked before Reset, so a file refused for either leaves the
// segment opened earlier in place. A missing channel is found only later, when the old segment is
// already gone.
bool SessionAudioFileNavigator::OpenAndParseFirstHeader(std::string path) {
    errorText_.clear();
    path = plat::path::ToNative(path);
    uint8_t word[4] = {};
    {
        const int fd = plat::fs::OpenRegularFileForReading(path);
        if (fd < 0) return Fail("cannot open " + path + ": " + std::strerror(errno));
        const int64_t got = ReadFully(fd, word, 4, 0);
        ::close(fd);
        if (got < 4) return Fail("fewer than 4 bytes in " + path);
    }
    // Only the recorder's frames are taken: Layer III, a known bit rate and
    // sample rate, and the first four bytes a frame header.
    Mp3FrameInfo info;
    if (!ParseMp3FrameHeader(word, 4, &info) || info.sampleRate <= 0 || info.bitRateKbps <= 0)
        return Fail("not an MPEG audio Layer III frame header at the start of " + path);

    std::string rootFolder, fileName, extension, prefix, recordingsFolder;
    int year = 0, month = 0, day = 0, folderIndex = 0, streamCode = 0, utcOffset = 0;
    double startTime = 0.0;
    bool hasMilliseconds = false;
    if (!ParseRecordingFilePath(path, rootFolder, fileName, extension, year, month, day, prefix, folderIndex,
                                recordingsFolder, streamCode, utcOffset, startTime, hasMilliseconds) ||
        prefix.empty() || year < 1)
        return Fail("not a recording file path: " + path);

    Reset();
    recordingsRoot_ = recordingsFolder;
    prefix_ = prefix;
    year_ = year;
    month_ = month;
    day_ = day;
    utcOffset_ = utcOffset;
    streamCode_ = streamCode;
    segmentStartTime_ = startTime;
    // The recorder writes a milliseconds field even when it is 0, which the
    // name reader does not report.
    withMilliseconds_ = hasMilliseconds ||
                        BuildMediaFileName(prefix, startTime, utcOffset, folderIndex, streamCode, 0, extension, true) ==
                            fileName;
    samplesPerFrame_ = info.samplesPerFrame;
    bitRateKbps_ = info.bitRateKbps;
    sampleRate_ = info.sampleRate;
    // The length without the optional padding byte, the same whether or not the first frame
    // happens to be padded: 128 kbit/s at 44100 Hz gives 417, from a frame of 417 or 418 bytes.
    frameLength_ = static_cast<uint32_t>(info.frameBytes - (info.padding ? 1 : 0));
    frameDuration_ = static_cast<float>(1.0f / static_cast<float>(sampleRate_)) * static_cast<float>(samplesPerFrame_);
    bytePosition_ = 0;
    uint64_t size = 0;
    fileSize_ = plat::fs::FileSize(path, &size) ? static_cast<int64_t>(size) : 0;
    // Has to follow the assignments above, because the count and the paths built after it read the
    // root, prefix and date from the members.
    channelCount_ = CountChannelsOfTheDay();
    currentFilePath_ = BuildChannelFilePath(0);

    // Filled with -1 first, so that Reset closes only what was really opened when the loop stops
    // at a missing channel.
    handles_.assign(static_cast<size_t>(channelCount_), -1);
    readAhead_.assign(static_cast<size_t>(channelCount_), ReadAhead{});
    for (int32_t channel = 0; channel < channelCount_; ++channel) {
        const std::string channelPath = channel == 0 ? path : BuildChannelFilePath(channel);
        const int fd = plat::fs::OpenRegularFileForReading(channelPath);
        if (fd < 0) return Fail(MissingChannelReason(channel));
        handles_[static_cast<size_t>(channel)] = fd;
    }
    return true;
}

bool SessionAudioFileNavigator::SetPositionByTime(double time) {
    if (handles_.empty() || handles_[0] < 0 || frameLength_ == 0) return Fail("no segment is open");
    const int64_t size = SizeOf(handles_[0]);
    if (size < 0) return Fail("cannot read the size of " + currentFilePath_);
    if (!(time >= segmentStartTime_)) return Fail("time before the segment's start");
    const int64_t bytesPerSecond = static_cast<int64_t>(bitRateKbps_ * 1000 * 0.125);
    // Only full seconds count as covered: 168000 bytes at 16000 a second are 10.5 s, yet a time
    // 10.2 s after the start is refused.
    const int64_t wholeSeconds = size / bytesPerSecond;
    if (!(segmentStartTime_ + static_cast<double>(wholeSeconds) > time)) return Fail("time past the segment's end");
    const auto intoSegment = static_cast<int64_t>((time - segmentStartTime_) * static_cast<double>(bytesPerSecond));
    // Rounded down to a multiple of the frame length: 2.5 s at 16000 bytes a second is 40000, and
    // with frames of 384 bytes the position becomes 104 * 384 = 39936.
    bytePosition_ = intoSegment / frameLength_ * frameLength_;
    return true;
}

int64_t SessionAudioFileNavigator::ReadChannel(int32_t channel, uint8_t* out, int64_t count, int64_t offset) {
    ReadAhead& ahead = readAhead_[static_cast<size_t>(channel)];
    // What the read-ahead does not hold is read again from the file, which
    // may have grown since (a recording still being written).
    if (offset < ahead.at || offset + count > ahead.at + ahead.filled) {
        // A request larger than the read-ahead goes straight to the file and leaves the held bytes
        // as they are.
        if (count > kReadAheadBytes) return ReadFully(handles_[static_cast<size_t>(channel)], out, count, offset);
        ahead.bytes.resize(static_cast<size_t>(kReadAheadBytes));
        ahead.at = offset;
        ahead.filled = ReadFully(handles_[static_cast<size_t>(channel)], ahead.bytes.data(), kReadAheadBytes, offset);
    }
    // Held bytes may end before the request does: with 100 left and 200 wanted, 100 are given. At
    // or past the end the result is 0.
    const int64_t available = std::max<int64_t>(0, std::min(count, ahead.at + ahead.filled - offset));
    if (available > 0) std::memcpy(out, ahead.bytes.data() + (offset - ahead.at), static_cast<size_t>(available));
    return available;
}

// A true result can come with endReached set, when the last block is shorter than the buffers; its
// bytes still have to be used. At the plain end the result is false without an error text.
bool SessionAudioFileNavigator::ReadDataAndProceed(ChannelBufferCollection& collection, bool& endReached) {
    if (handles_.empty() || handles_[0] < 0) return Fail("no segment is open");
    if (collection.GetCount() < channelCount_) return Fail("fewer buffers than channels");
    // Channel 0's size is asked again only when the position reaches the
    // size last seen: a file still being written may have grown since.
    if (bytePosition_ >= channel0Size_) channel0Size_ = SizeOf(handles_[0]);
    if (channel0Size_ <= 0 || bytePosition_ >= channel0Size_) {
        endReached = true;
        return false;
    }
    endReached = false;
    const double bytesPerSecond = static_cast<double>(bitRateKbps_) * 1000.0 * 0.125;
    // The time of the block's first byte: position 39936 at 16000 bytes a second lies 2.496 s
    // after the segment's start.
    const double blockStart = static_cast<double>(bytePosition_) / bytesPerSecond + segmentStartTime_;
    // Every channel moves by the same count: the fewest bytes any channel gave.
    int64_t advance = -1;
    for (int32_t channel = 0; channel < channelCount_; ++channel) {
        SimpleBuffer* buffer = collection.GetBufferForChannel(channel);
        // A channel without a buffer is passed over and does not hold back the others.
        if (!buffer || !buffer->GetData()) continue;
        const int64_t wanted = buffer->GetBufferSizeInBytes();
        const int64_t got =
            ReadChannel(channel, reinterpret_cast<uint8_t*>(buffer->GetData()), wanted, bytePosition_);
        if (got < wanted) endReached = true;
        if (got > 0) buffer->SetStartTime(blockStart);
        // If the channels give 4096, 4096 and 3000 bytes, all advance by 3000. The surplus of the
        // first two is read again by the next call, which keeps the channels at the same time.
        advance = advance < 0 ? got : std::min(advance, got);
    }
    // Either no channel had a buffer (-1) or one had no bytes at this position (0). The position
    // stays, and the collection is marked empty even if other channels did deliver data.
    if (advance <= 0) {
        endReached = true;
        collection.SetFilledBytes(0);
        return false;
    }
    collection.SetFilledBytes(static_cast<int32_t>(advance));
    bytePosition_ += advance;
    return true;
}
