#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/CompressedVideoFile.h"
#include "recorder/engine/video/HxvVideoFileWriter.h"

// Video files for the tests, written by the recorder's own writer.
struct RecordedVideo {
    std::string path;
    std::vector<double> times;
    std::vector<std::vector<uint8_t>> frames;  // the JPEG bytes of each frame
};

// count frames at fps from startTime into a recordings root, the picture of
// frame i made by picture(i), its time by timeOf(i) when given. Frame i's
// counter stamp is 5e9 + i * 1e9 / fps. Fails the calling test on a write
// error.
RecordedVideo WriteRecorderVideo(const std::string& root, double startTime, double fps, int count,
                                 const std::function<std::vector<uint8_t>(int)>& picture,
                                 const std::string& prefix = "Court",
                                 const std::function<double(int)>& timeOf = {});
// Every frame of a file from its start: time and picture bytes.
std::vector<std::pair<double, std::vector<uint8_t>>> ReadFrames(CompressedVideoFile* file);

// The header values of a recorder file of width x height at 10 frames per
// second starting at startTime, and frames [from, to) of plain pictures
// at 0.1 s steps appended through writer.
HxvFileHeaderInfo LiveHeader(double startTime, int width, int height);
void AppendPlainFrames(HxvVideoFileWriter& writer, double startTime, int width, int height, int from, int to);

// A JPEG of random pixels: hard to compress, so large for its size.
std::vector<uint8_t> NoiseJpeg(int width, int height, int quality, uint32_t seed);
// A JPEG of one shade (the recorder test images).
std::vector<uint8_t> PlainJpeg(int width, int height, int shade);
