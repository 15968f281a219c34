#include "recorder/engine/video/HxvVideoFileWriter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "CommonLibrary/WallClockTime.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"

namespace {
constexpr int32_t kVideoStreamCode = 1;
constexpr int32_t kVideoFolderIndex = 0;
}  // namespace

HxvVideoFileWriter::~HxvVideoFileWriter() { Close(); }

bool HxvVideoFileWriter::Open(const std::string& rootFolder, const HxvFileHeaderInfo* header,
                              const std::string& namePrefix, double startTime) {
    Close();
    lastError_.clear();
    if (!header) {
        lastError_ = "no header values";
        return false;
    }
    startTime_ = startTime;
    header_ = header;
    // Created exclusively, as the channel files are: when another recorder
    // of the job took the name in the same millisecond, the time in the name
    // moves on by 1 ms; a file is never written over.
    std::unique_ptr<MediaFileNameBuilder> builder;
    std::string path;
    for (int attempt = 0; attempt < kNameAttempts && fd_ < 0; ++attempt) {
        builder = std::make_unique<MediaFileNameBuilder>();
        // The recorder writes offset 0 into its names; the day folder follows
        // the machine's offset.
        if (!builder->Set(namePrefix, rootFolder, "hxv", kVideoStreamCode, kVideoFolderIndex,
                          WallClockTime(startTime + attempt * 0.001, 0), 0)) {
            lastError_ = plat::Format("'%s' cannot stand in a file name", namePrefix.c_str());
            startTime_ = 0.0;
            return false;
        }
        path = builder->BuildFullPath();
        if (!plat::fs::CreateDirectories(builder->BuildFolder())) {
            lastError_ = plat::Format("cannot create the folder '%s'", builder->BuildFolder().c_str());
            startTime_ = 0.0;
            return false;
        }
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) {
        lastError_ = plat::Format("cannot create '%s': %s", path.c_str(), std::strerror(errno));
        startTime_ = 0.0;
        return false;
    }
    path_ = path;
    // Marked before its first byte: the file is being written until Close.
    mark_.Take(path_);
    nameBuilder_ = std::move(builder);
    // The header's start time is the name's, to the millisecond.
    HxvFileHeaderInfo written = *header;
    written.startTime = startTime;
    const std::vector<uint8_t> text = written.ToText();
    HxvFileHeaderInfo::FindFrameRateDigits(text, &rateDigitsPosition_, &rateDigits_);
    const uint8_t zero[5] = {0, 0, 0, 0, 0};
    // The text, one zero byte, then a 32-bit 0.
    if (!plat::fs::AppendWhole(fd_, &bytesWritten_, {{text.data(), text.size()}, {zero, 5}})) {
        const std::string why = plat::Format("write to '%s' failed: %s", path_.c_str(), std::strerror(errno));
        Close();
        lastError_ = why;
        return false;
    }
    return true;
}

bool HxvVideoFileWriter::FrameFits(uint32_t length) const {
    return nextFrameOffset_ + HxvFrameHeaderRecord::kSize + length <= maximumOffset_;
}

bool HxvVideoFileWriter::WriteFrame(uint32_t counterStampLow, uint32_t counterStampHigh,
                                    double epochTime, uint32_t headerChecksum,
                                    uint32_t dataChecksum, const uint8_t* data, uint32_t length) {
    if (!IsOpen()) {
        lastError_ = "no video file is open";
        return false;
    }
    if (length > 0 && !data) {
        lastError_ = "no frame data";
        return false;
    }
    if (!FrameFits(length)) {
        lastError_ = plat::Format("'%s' is full: its frame offsets would pass 32 bits", path_.c_str());
        return false;
    }
    HxvFrameHeaderRecord record;
    record.epochTime = epochTime;
    record.counterStamp = (static_cast<uint64_t>(counterStampHigh) << 32) | counterStampLow;
    record.frameNumber = frameNumber_;
    record.offsetToThisFrame = static_cast<uint32_t>(nextFrameOffset_);
    record.offsetToNextFrame =
        static_cast<uint32_t>(nextFrameOffset_ + HxvFrameHeaderRecord::kSize + length);
    record.offsetToPriorFrame = static_cast<uint32_t>(lastFrameOffset_);
    record.dataLength = length;
    record.headerChecksum = headerChecksum;
    record.dataChecksum = dataChecksum;
    record.Serialize(scratch_, sizeof(scratch_));

    // A half-written frame would break the chain of offsets for every frame
    // after it: the frame reaches the file whole or not at all.
    const uint64_t position = bytesWritten_;
    if (!plat::fs::AppendWhole(fd_, &bytesWritten_, {{scratch_, sizeof(scratch_)}, {data, length}})) {
        lastError_ = plat::Format("write to '%s' failed: %s", path_.c_str(), std::strerror(errno));
        return false;
    }
    lastRecord_ = record;
    lastRecordPosition_ = position;
    haveLastRecord_ = true;
    if (frameNumber_ == 0) firstFrameTime_ = epochTime;
    ++frameNumber_;
    lastFrameTime_ = epochTime;
    lastFrameOffset_ = nextFrameOffset_;
    nextFrameOffset_ += HxvFrameHeaderRecord::kSize + length;
    return true;
}

bool HxvVideoFileWriter::WriteAt(uint64_t position, const uint8_t* bytes, size_t length, const char* what) {
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pwrite(fd_, bytes + done, length - done, static_cast<off_t>(position + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            lastError_ = plat::Format("%s of '%s' failed: %s", what, path_.c_str(),
                                      n < 0 ? std::strerror(errno) : "nothing written");
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

void HxvVideoFileWriter::EndChainAtLastFrame() {
    if (!haveLastRecord_) return;
    HxvFrameHeaderRecord last = lastRecord_;
    last.offsetToNextFrame = last.offsetToThisFrame;
    uint8_t bytes[HxvFrameHeaderRecord::kSize];
    if (!last.Serialize(bytes, sizeof bytes)) return;
    // On failure the file still reads to its end: its last frame points past it.
    WriteAt(lastRecordPosition_, bytes, sizeof bytes, "ending at its last frame");
}

int32_t HxvVideoFileWriter::GetHeldFrameRate() const {
    if (frameNumber_ < 2 || !(lastFrameTime_ > firstFrameTime_)) return 0;
    const double rate = (frameNumber_ - 1) / (lastFrameTime_ - firstFrameTime_);
    // Below one frame a second the file still holds some: 1.
    return rate >= INT32_MAX ? INT32_MAX : std::max<int32_t>(1, static_cast<int32_t>(std::lround(rate)));
}

void HxvVideoFileWriter::StateHeldFrameRate() {
    const int32_t held = GetHeldFrameRate();
    if (held <= 0 || !header_ || held == header_->frameRate || rateDigits_ == 0) return;
    const std::string digits = plat::Format("%0*d", static_cast<int>(rateDigits_), held);
    // A rate with more digits than the header has room for stays as asked.
    if (digits.size() != rateDigits_) return;
    // On failure the header keeps the rate asked for; the file reads alike.
    WriteAt(rateDigitsPosition_, reinterpret_cast<const uint8_t*>(digits.data()), digits.size(), "stating the rate");
}

void HxvVideoFileWriter::Close() {
    if (fd_ >= 0) {
        EndChainAtLastFrame();
        StateHeldFrameRate();
        // A closed segment is part of the record: make sure it is on disk.
        if (::fdatasync(fd_) != 0)
            lastError_ = plat::Format("flushing '%s' failed: %s", path_.c_str(), std::strerror(errno));
        if (::close(fd_) != 0)
            lastError_ = plat::Format("closing '%s' failed: %s", path_.c_str(), std::strerror(errno));
        fd_ = -1;
    }
    mark_.Release();
    nameBuilder_.reset();
    header_ = nullptr;
    bytesWritten_ = 0;
    frameNumber_ = 0;
    nextFrameOffset_ = 0;
    lastFrameOffset_ = 0;
    haveLastRecord_ = false;
    lastRecordPosition_ = 0;
    startTime_ = 0.0;
    firstFrameTime_ = 0.0;
    lastFrameTime_ = 0.0;
    rateDigitsPosition_ = 0;
    rateDigits_ = 0;
}
