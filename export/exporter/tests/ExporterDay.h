#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/hxv/tests/HxvTestFiles.h"

namespace exportertest {

// 2024-04-22 12:00:00.25 UTC.
inline constexpr double kDayStart = 1713787200.25;
inline constexpr const char* kLabel = "Court";

// A picture of frame i: a JPEG of a shade, padded after its end marker.
std::vector<uint8_t> PaddedJpeg(int i, size_t padding);

// A video file of count frames at 10 fps from startTime, written by the
// recorder's writer into root, whose frame sizes put every frame header
// after the first so that its marker straddles a 1 KB boundary of the file
// (1, 2 or 3 of its bytes before it).
RecordedVideo WriteStraddlingVideo(const std::string& root, double startTime, int count,
                                   const std::string& prefix = kLabel);

// A recorded day under jobFolder/Recordings: 3 channels written by the
// engine, a recording of 6 s at kDayStart and one of 4 s at kDayStart + 20,
// and video at 10 fps over each recording (one file per recording).
struct ExporterDay {
    std::string root;  // the recordings folder
    std::vector<std::vector<std::string>> audio;  // per recording, the channel files
    std::vector<RecordedVideo> video;             // per recording
};
// Fails the calling test (with assertions) when it cannot be made.
void MakeExporterDay(const std::string& jobFolder, ExporterDay* day);

}  // namespace exportertest
