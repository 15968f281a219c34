/*
 * Derives a video file's end time, and whether it overlaps a time range, from the start and
 * duration that the concrete file kind reports.
 */
#include "CommonLibrary/audioVideo/CompressedVideoFile.h"

#include "CommonLibrary/audioVideo/CompressedAudioFile.h"

double CompressedVideoFile::getEndTime() { return getStartTime() + static_cast<double>(getDuration()); }

bool CompressedVideoFile::overlapsTimeRange(double start, double end, bool containedOnly) {
    const double fileStart = getStartTime();
    return MediaTimeRangeOverlaps(fileStart, fileStart + static_cast<double>(getDuration()), start, end,
                                  containedOnly);
}
