#pragma once
#include <cstdint>
#include <string>

namespace mediatest {

// A channel MP3 file written by the recorder's engine itself: its encoder
// thread (with wall-clock stamps) feeding its channel file writer, pushed as
// fast as the encoder takes the blocks. Blocks of 0.1 s of a 440 Hz tone,
// timed from startTime. Returns the path of the channel file, or "" on failure.
std::string MakeEngineChannelFile(const std::string& recordingsRoot, const std::string& prefix, double startTime,
                                  double seconds, int32_t lameQuality);

}  // namespace mediatest
