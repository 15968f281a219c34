#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace mp3test {

// A sine of frequency Hz at rate, amplitude 10000, from sample first on.
std::vector<int16_t> Tone(double frequency, int32_t rate, int64_t first, int32_t count);
// Decodes a whole MP3 stream with mpg123; rate and channels of the stream.
bool Decode(const std::string& mp3, std::vector<int16_t>* pcm, long* rate, int* channels);
// Frequency of a clean tone from its rising zero crossings.
double ToneFrequency(const std::vector<int16_t>& pcm, size_t from, size_t to, double rate);
// The median of ToneFrequency over quarter-second windows: the frequency where
// the stream runs unbroken. A sound server under load may drop or insert a few
// milliseconds, which shifts a count over the whole span but few windows.
double WindowedToneFrequency(const std::vector<int16_t>& pcm, size_t from, size_t to, double rate);

struct Stamp {
    size_t frameOffset;
    double time;
};
// Walks 144-byte frames; false (with a message) when any frame differs from
// FF F3 48 C0 / 49 C0 or the stream does not end on a frame. Collects stamps.
bool CheckFrames(const std::string& mp3, std::vector<Stamp>* stamps, std::string* message);

}  // namespace mp3test
