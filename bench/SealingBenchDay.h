#pragma once
#include <string>
#include <vector>

// One recorded hour for the sealing benchmarks, as a recorder leaves it:
// eight channels, the recorder's mix and the speech-recognition copies
// written by the recorder's engine, and a 2 fps video, made on first use and
// kept in the temporary folder ($TMPDIR, else /tmp) for later runs.
namespace sealingbench {

constexpr double kStart = 1713780000.0;  // 2024-04-22
constexpr int kChannels = 8;
// The day's length: an hour, or three minutes in a small run (see
// bench/BenchFigures.h), each kept in a folder of its own.
double DaySeconds();

// The folder that holds the day's root "job" (with Recordings below it).
std::string BenchFolder();
std::string Recordings();
// The day's files the player plays (the video first, then the channels);
// empty when they could not be written.
std::vector<std::string> DayFiles();
// Every file a seal of the day touches: dayFiles (DayFiles()), the mix and
// the speech-recognition copies (the job's asr tree), as the seal lists them.
std::vector<std::string> TouchedFiles(const std::vector<std::string>& dayFiles);
// Runs a program found on PATH; true when it exits with 0.
bool Run(const std::vector<std::string>& argv);

}  // namespace sealingbench
