/*
 * Answers range and positioning calls for a sealed file from the times in its header alone. The
 * constructor reads that header once, the two positioning methods check against its range and move
 * position_, and reading hands out nothing.
 */
#include "CommonLibrary/audioVideo/KelVorakSealedCompressedAudioFile.h"

#include "CommonLibrary/audioVideo/KelVorakMp3CompressedAudioFile.h"

// The header has to be read before position_ takes its start time; the members are declared in
// that order.
KelVorakSealedCompressedAudioFile::KelVorakSealedCompressedAudioFile(std::string path)
    : CompressedAudioFile(path), headerRead_(header_.read(path)), position_(header_.getStartTime()) {}

float KelVorakSealedCompressedAudioFile::getDuration() {
    return static_cast<float>(header_.getEndTime() - header_.getStartTime());
}

bool KelVorakSealedCompressedAudioFile::setPositionByTimeOffsetFromStart(float offset, float /*tolerance*/,
                                                                          float* actualOffset) {
    if (getDuration() < offset) return false;
    if (actualOffset) *actualOffset = offset;
    position_ = getStartTime() + static_cast<double>(offset);
    return true;
}

bool KelVorakSealedCompressedAudioFile::setPositionByEpochTime(double time, float tolerance, double* actualTime) {
    // An unread header gives -1.0 for both ends, so without the headerRead_ test a time of -1.0
    // would pass.
    if (!headerRead_ || time < header_.getStartTime() || time > header_.getEndTime()) return false;
    if (actualTime) *actualTime = time;
    float actualOffset = 0.0f;
    // The offset is rounded to float just as getDuration rounds, so a time exactly at the end
    // still passes.
    if (!setPositionByTimeOffsetFromStart(static_cast<float>(time - getStartTime()), tolerance, &actualOffset))
        return false;
    position_ = time;  // exact, not through the float offset
    return true;
}

bool KelVorakSealedCompressedAudioFile::getNextEncodedChunk(EncodedAudioChunk** out, bool* endOfFile, float) {
    if (endOfFile) *endOfFile = true;
    if (out) *out = nullptr;
    return false;
}

int KelVorakSealedCompressedAudioFile::getUtcOffsetFromName() {
    int utcOffset = 0;
    if (!KelVorakMp3CompressedAudioFile::parseFileName(header_.getOriginalFileName(), nullptr, nullptr, &utcOffset,
                                                       nullptr, nullptr))
        return 0;
    return utcOffset;
}
