#pragma once
#include <string>
#include <vector>

// Recordings roots for the playback manager's tests.
namespace gavinor_test {

// "location~hex start~0~channel~type.ext", as the recorder names channel files.
std::string ChannelFileName(const std::string& location, long start, int channel, int type, const std::string& ext);
// root/NNN/<local day of time>, made when missing.
std::string MakeDayFolder(const std::string& root, int channel, long time);
// Writes bytes as that channel file in root/NNN/<local day of start>/ and
// returns its path.
std::string WriteChannelFile(const std::string& root, int channel, const std::string& location, long start,
                             int type, const std::string& ext, const std::string& bytes);
// A GSM 6.10 WAV file of seconds of a tone made by sox; its bytes.
std::string SoxGsmWav(const std::string& folder, double seconds, int frequency);
// The files below folder (recursively) whose names end in tail, sorted.
std::vector<std::string> FilesEndingIn(const std::string& folder, const std::string& tail);
// Bytes [offset, offset + count) of a file, cut at its end.
std::string FileBytes(const std::string& path, long offset, long count);

// A day recorded by the engine in a separate process (tamberlo-record):
// location "Court", two channels, two recordings one after the other (the
// first of 12 s, the second of 3 s). Made once per test program.
struct EngineDay {
    std::string root;                  // the job's Recordings folder
    std::vector<std::string> channel0; // channel 000's MP3 files, in time order
    std::vector<std::string> channel1;
    long firstStart = 0, secondStart = 0;
};
const EngineDay& RecordedEngineDay();

}  // namespace gavinor_test
