#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Test helpers for wave files made by sox and the ffmpeg command.
namespace gavinor_test {

// Runs a program by absolute path; its exit code, or a negative number when
// it could not be started or did not end within two minutes.
int Run(const std::string& program, const std::vector<std::string>& arguments);
// The data chunk of a RIFF/WAVE file's bytes (empty when there is none) and
// its offset in the file.
std::string WavData(const std::string& bytes, size_t* offset = nullptr);
// Little-endian 16-bit samples of raw bytes.
std::vector<int16_t> Samples(const std::string& bytes);
// The bytes of a file as sox decodes it into 16-bit signed raw samples.
std::string SoxDecode(const std::string& path, const std::string& rawPath);
// Writes path: a G.723.1 wave file (6.3 kbit/s, 8000 Hz mono, one 24-byte
// frame per block) of seconds of the signal expression gives (an aevalsrc
// expression in t), encoded by the ffmpeg command. False when ffmpeg failed.
bool FfmpegG7231Wav(const std::string& path, double seconds, const std::string& expression);
// The bytes of a file as the ffmpeg command decodes it into 16-bit signed
// raw samples.
std::string FfmpegDecode(const std::string& path, const std::string& rawPath);

}  // namespace gavinor_test
