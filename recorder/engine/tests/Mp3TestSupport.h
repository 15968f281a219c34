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

// A stamp by frame number, for streams of any rate (padded frames included).
struct FrameStamp {
    int64_t frame;
    double time;
};
// Walks the frames of mp3 by their headers and collects the stamped ones;
// frameSamples gets the samples per frame. False when the stream does not
// walk as whole frames to its end.
bool FindStamps(const std::string& mp3, std::vector<FrameStamp>* stamps, int32_t* frameSamples);

// A short click that finds its place unambiguously: a Hann-windowed sweep
// from 300 Hz to 3 kHz over 20 ms, peak amplitude 20000.
std::vector<int16_t> Click(int32_t rate);
// The offset in [from, to) where pattern best matches pcm (cross-correlation),
// or -1 when the range does not fit.
int64_t FindPattern(const std::vector<int16_t>& pcm, const std::vector<int16_t>& pattern, int64_t from, int64_t to);

}  // namespace mp3test
