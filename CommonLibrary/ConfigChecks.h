#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

class IAmLoggable;

// Checks of the values read from a configuration file or message. A value
// that would make the recorder fail later (a rate of 0 divides by zero, a port
// of 0 cannot be bound, a location with "/" leaves its folder) is replaced by
// its fallback where it is read, and a line for the log is added to notes.
namespace configchecks {

// *value outside lo..hi becomes fallback.
void CheckRange(const char* record, const char* field, int32_t* value, int32_t lo, int32_t hi,
                int32_t fallback, std::vector<std::string>* notes);
// *value not among allowed becomes fallback.
void CheckOneOf(const char* record, const char* field, int32_t* value,
                std::span<const int32_t> allowed, int32_t fallback,
                std::vector<std::string>* notes);
// A text that is not empty and not a safe name component becomes fallback.
void CheckName(const char* record, const char* field, std::string* value,
               const std::string& fallback, std::vector<std::string>* notes);

constexpr int32_t kMaxPort = 65535;
constexpr int32_t kMaxSamplingRate = 768000;
// The sampling rates an MPEG audio file can declare (MPEG-1, 2 and 2.5).
inline constexpr int32_t kMpegSamplingRates[] = {8000,  11025, 12000, 16000, 22050,
                                                 24000, 32000, 44100, 48000};

// Writes each note as a diagnostic line to logger, or to standard error
// without one.
void LogNotes(IAmLoggable* logger, const std::vector<std::string>& notes);

}  // namespace configchecks
