#pragma once
#include <string>
#include <vector>

// One recorded hour for the sealing benchmarks: eight channels written by
// the recorder's engine and a 2 fps video, made on first use and kept in the
// temporary folder for later runs.
namespace sealingbench {

constexpr double kStart = 1713780000.0;  // 2024-04-22
constexpr int kChannels = 8;
// The day's length: an hour, or three minutes in a small run (see
// bench/BenchFigures.h), each kept in a folder of its own.
double DaySeconds();

// The folder that holds the day's root "job" (with Recordings below it).
std::string BenchFolder();
std::string Recordings();
// The day's files (the video first); empty when they could not be written.
std::vector<std::string> DayFiles();
// Runs a program found on PATH; true when it exits with 0.
bool Run(const std::vector<std::string>& argv);

}  // namespace sealingbench
