#include "CommonLibrary/audioVideo/AudioDecoder.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "CommonLibrary/WallClockTime.h"

AudioDecoder::AudioDecoder(AudioCompressor* codec, float chunkSeconds) : codec_(codec), chunkSeconds_(chunkSeconds) {}

AudioDecoder::~AudioDecoder() = default;

bool AudioDecoder::fileNameIsInDecodeList(const std::string& path) {
    plat::MutexLock lock(mutex_);
    return paths_.count(path) != 0;
}

bool AudioDecoder::addFileToDecodeList(CompressedAudioFile* file) {
    std::unique_ptr<CompressedAudioFile> owned(file);
    if (!owned) return false;
    plat::MutexLock lock(mutex_);
    if (!paths_.insert(owned->getPath()).second) return false;
    // After every file that starts no later: files of one start keep the
    // order they were added in. A day's files mostly come in start order, so
    // the place is nearly always the end, and a day of many thousands of
    // files opens without sorting its list again for each.
    auto place = files_.end();
    if (!files_.empty() && CompressedAudioFile::compareStartTimes(owned.get(), files_.back().get())) {
        place = std::upper_bound(files_.begin(), files_.end(), owned, [](const auto& a, const auto& b) {
            return CompressedAudioFile::compareStartTimes(a.get(), b.get());
        });
    }
    const size_t at = static_cast<size_t>(place - files_.begin());
    const bool hadCurrent = !atEnd();
    files_.insert(place, std::move(owned));
    // The current file stays current; the first file added becomes current.
    if (!hadCurrent) {
        current_ = 0;
    } else if (at <= current_) {
        ++current_;
    }
    return true;
}

EncodedAudioChunk* AudioDecoder::getNextEncodedChunk(bool* endOfData, TransactionId* id) {
    plat::MutexLock lock(mutex_);
    bool endOfFile = false;
    if (atEnd()) {
        if (endOfData) *endOfData = true;
        return nullptr;
    }
    EncodedAudioChunk* chunk = nullptr;
    bool moved = false;
    for (;;) {
        chunk = nullptr;
        endOfFile = false;
        const bool ok = files_[current_]->getNextEncodedChunk(&chunk, &endOfFile, chunkSeconds_);
        if (chunk && id) chunk->copyTransactionId(id);
        if (ok) break;
        if (current_ + 1 >= files_.size()) break;
        // The file read to its end is closed: a day of many files never
        // holds a descriptor for each.
        files_[current_]->closeFile();
        ++current_;
        moved = true;
        float actual = 0.0f;
        files_[current_]->setPositionByTimeOffsetFromStart(0.0f, 1.0f, &actual);
    }
    // The data ends with the last file only: a file that hands out its last
    // frames with its end-of-file flag still has successors to read.
    if (endOfData) *endOfData = endOfFile && !(moved && chunk) && current_ + 1 >= files_.size();
    return chunk;
}

DecodedAudioChunk* AudioDecoder::getNextDecodedChunk(bool* endOfData) {
    plat::MutexLock lock(mutex_);
    bool ended = false;
    DecodedAudioChunk* out = nullptr;
    if (!codec_) {
        if (endOfData) *endOfData = true;
        return nullptr;
    }
    int status;
    do {
        std::unique_ptr<EncodedAudioChunk> chunk(getNextEncodedChunk(&ended, nullptr));
        if (chunk) codec_->feedEncodedChunk(chunk.get());
        if (primedCount_ < static_cast<unsigned>(codec_->getTypeCode())) {
            ++primedCount_;
            // Kept for the drain below: a recording shorter than the codec's
            // start-up ends while it is primed, and is heard all the same.
            if (chunk) lastSampleCount_ = chunk->getSampleCountPerChannel();
            status = AudioCompressor::kNeedMoreInput;
        } else {
            lastSampleCount_ = chunk ? chunk->getSampleCountPerChannel() : lastSampleCount_;
            status = lastSampleCount_ > 0 ? codec_->getNextDecodedChunk(static_cast<int>(lastSampleCount_), &out)
                                          : AudioCompressor::kNeedMoreInput;
        }
    } while (status == AudioCompressor::kNeedMoreInput && !ended);
    if (!out && ended && lastSampleCount_ > 0) {
        // The data has ended: take what the codec still holds, chunk by chunk.
        codec_->endOfInput();
        codec_->getNextDecodedChunk(static_cast<int>(lastSampleCount_), &out);
    }
    if (endOfData) *endOfData = ended && !out;
    return out;
}

bool AudioDecoder::setPositionByWallClockTime(double epochSeconds, float mode) {
    plat::MutexLock lock(mutex_);
    double previousEnd = 0.0;
    bool result = false;
    for (size_t i = 0; i < files_.size(); ++i) {
        CompressedAudioFile* file = files_[i].get();
        const double start = file->getStartTime();
        const double end = start + static_cast<double>(file->getDuration());
        double t = epochSeconds;
        if (mode == kMoveForwardIntoNextFile && t > previousEnd && t < start) t = start;
        if (start <= t && t <= end) {
            double actual = 0.0;
            result = file->setPositionByEpochTime(t, 1.0f, &actual);
            if (codec_) codec_->closeDecoder();
            primedCount_ = 0;
            if (result) {
                current_ = i;
                return true;
            }
        }
        previousEnd = end;
    }
    return result;
}

bool AudioDecoder::slaveToAnotherDecoder(AudioDecoder* master) {
    if (!master || master == this) return false;
    CompressedAudioFile* masterFile = master->getCurrentFile();
    return masterFile && followReadPoint(masterFile->getReadPoint());
}

bool AudioDecoder::followReadPoint(const CompressedAudioFile::ReadPoint& point) {
    plat::MutexLock lock(mutex_);
    for (size_t i = 0; i < files_.size(); ++i) {
        if (std::fabs(files_[i]->getStartTime() - point.startTime) < 1.0) {
            current_ = i;
            return files_[i]->syncPositionTo(point);
        }
    }
    return false;
}

int AudioDecoder::getAvailableTimeBlocks(std::list<TimeBlock>* blocks, bool merge, float maxGapSeconds) {
    plat::MutexLock lock(mutex_);
    if (!blocks) return 0;
    int appended = 0;
    // A sealed file whose header cannot be read covers no time (it stays in
    // the list, so that the sealer can say it is left sealed).
    const auto coversNoTime = [](CompressedAudioFile* file) {
        return !file->isDecodable() && !(file->getDuration() > 0.0f);
    };
    if (!merge) {
        for (const auto& file : files_) {
            if (coversNoTime(file.get())) continue;
            const double start = file->getStartTime();
            blocks->push_back({start, start + static_cast<double>(file->getDuration()), false});
            ++appended;
        }
        return appended;
    }
    TimeBlock open;
    bool any = false;
    for (const auto& file : files_) {
        if (coversNoTime(file.get())) continue;
        const double start = file->getStartTime();
        const double end = start + static_cast<double>(file->getDuration());
        const bool sealed = !file->isDecodable();
        if (!any) {
            open = {start, end, sealed};
            any = true;
            continue;
        }
        if (std::fabs(start - open.end) > maxGapSeconds || sealed != open.sealed) {
            blocks->push_back(open);
            ++appended;
            open.start = start;
        }
        open.end = end;
        open.sealed = sealed;
    }
    if (any) {
        blocks->push_back(open);
        ++appended;
    }
    return appended;
}

double AudioDecoder::totalPlayTimeIs() {
    plat::MutexLock lock(mutex_);
    double total = 0.0;
    for (const auto& file : files_) total += static_cast<double>(file->getDuration());
    return total;
}

void AudioDecoder::getAllFilesInTimeRange(double start, double end, std::list<CompressedAudioFile*>* out,
                                          bool containedOnly) {
    plat::MutexLock lock(mutex_);
    if (!out) return;
    for (const auto& file : files_)
        if (file->overlapsTimeRange(start, end, containedOnly)) out->push_back(file.get());
}

bool AudioDecoder::refreshAllFileInformation(double windowSeconds) {
    plat::MutexLock lock(mutex_);
    const double now = WallClockTime().ToDouble();
    bool result = true;
    for (const auto& file : files_)
        if (windowSeconds > now - file->getStartTime()) result = file->openForReading() && result;
    return closeAllFilesExceptCurrent() && result;
}

bool AudioDecoder::closeAllFilesExceptCurrent() {
    plat::MutexLock lock(mutex_);
    bool result = true;
    for (size_t i = 0; i < files_.size(); ++i)
        if (i != current_) result = files_[i]->closeFile() && result;
    return result;
}

MediaFileCheckpoint* AudioDecoder::generateCheckpoint() {
    plat::MutexLock lock(mutex_);
    if (atEnd()) return nullptr;
    CompressedAudioFile* file = files_[current_].get();
    MediaFileCheckpoint* fileCheckpoint = file->generateCheckpoint();
    if (!fileCheckpoint) return nullptr;
    auto* checkpoint = new (std::nothrow) AudioDecoderMediaFileCheckpoint(file->getPath(), fileCheckpoint);
    if (!checkpoint) delete fileCheckpoint;
    return checkpoint;
}

bool AudioDecoder::restoreCheckpoint(MediaFileCheckpoint* checkpoint) {
    auto* saved = dynamic_cast<AudioDecoderMediaFileCheckpoint*>(checkpoint);
    if (!saved || saved->filePath.empty() || !saved->fileCheckpoint) return false;
    plat::MutexLock lock(mutex_);
    bool result = false;
    for (size_t i = 0; i < files_.size(); ++i) {
        if (files_[i]->getPath() != saved->filePath) continue;
        result = files_[i]->restoreCheckpoint(saved->fileCheckpoint.get());
        if (result) current_ = i;
    }
    // The codec holds input of the old position: start it again, as positioning does.
    if (result) {
        if (codec_) codec_->closeDecoder();
        primedCount_ = 0;
    }
    return result;
}

std::vector<std::string> AudioDecoder::dropRepeatedRecordings() {
    plat::MutexLock lock(mutex_);
    std::vector<std::string> dropped;
    std::vector<std::unique_ptr<CompressedAudioFile>> kept;
    // The latest end among the readable files kept so far; the list is in
    // start order, so a repeat overlaps the files before it.
    double keptEnd = -INFINITY;
    for (auto& file : files_) {
        const double start = file->getStartTime();
        const double length = static_cast<double>(file->getDuration());
        const double end = start + length;
        const bool readable = file->isDecodable() && length > 0.0;
        if (readable && std::min(end, keptEnd) - start > length / 2) {
            dropped.push_back(file->getPath());
            continue;
        }
        if (readable) keptEnd = std::max(keptEnd, end);
        kept.push_back(std::move(file));
    }
    files_ = std::move(kept);
    for (const std::string& path : dropped) paths_.erase(path);
    current_ = 0;
    if (!dropped.empty() && codec_) codec_->closeDecoder();
    primedCount_ = 0;
    return dropped;
}

CompressedAudioFile* AudioDecoder::getCurrentFile() {
    plat::MutexLock lock(mutex_);
    return atEnd() ? nullptr : files_[current_].get();
}

size_t AudioDecoder::getFileCount() {
    plat::MutexLock lock(mutex_);
    return files_.size();
}
