/*
 * Holds the time-range test and the defaults that concrete audio files build on, deriving them
 * from the virtual start time, duration and read point.
 */
#include "CommonLibrary/audioVideo/CompressedAudioFile.h"

bool MediaTimeRangeOverlaps(double fileStart, double fileEnd, double start, double end, bool containedOnly) {
    if (containedOnly) return start <= fileStart && fileEnd <= end;
    const auto inside = [&](double t) { return start <= t && t <= end; };
    // The last test catches a file that covers the whole range: for a file from 10 to 20 and a
    // range from 12 to 15, neither file bound lies inside.
    return inside(fileEnd) || inside(fileStart) || (fileStart <= start && end <= fileEnd);
}

double CompressedAudioFile::getEndTime() { return getStartTime() + static_cast<double>(getDuration()); }

bool CompressedAudioFile::overlapsTimeRange(double start, double end, bool containedOnly) {
    const double fileStart = getStartTime();
    return MediaTimeRangeOverlaps(fileStart, fileStart + static_cast<double>(getDuration()), start, end,
                                  containedOnly);
}

bool CompressedAudioFile::compareStartTimes(CompressedAudioFile* a, CompressedAudioFile* b) {
    // Strict comparison, as std::sort requires; equal starts count as unordered.
    return a->getStartTime() < b->getStartTime();
}

CompressedAudioFile::ReadPoint CompressedAudioFile::getReadPoint() {
    ReadPoint point;
    point.startTime = getStartTime();
    point.decodable = isDecodable();
    return point;
}

bool CompressedAudioFile::syncPositionWith(CompressedAudioFile* other) {
    return other && other != this && syncPositionTo(other->getReadPoint());
}
