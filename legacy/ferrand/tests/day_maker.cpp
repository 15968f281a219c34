// Records a day as the recorder's engine does: three channels, one tone each
// (440, 1000 and 1800 Hz at amplitude 10000), and prints the channel files'
// paths, one a line.
//   ferrand_day_maker <recordings root> <start epoch seconds> <seconds>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "CommonLibrary/audioVideo/tests/EngineChannelFile.h"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    mediatest::EngineRecording recording(argv[1], "Court", 3, false, 7, 440.0, {440.0, 1000.0, 1800.0});
    if (!recording.Start(std::atof(argv[2])) || !recording.Append(std::atof(argv[3])) || !recording.Stop()) return 1;
    for (const std::string& path : recording.Paths()) std::printf("%s\n", path.c_str());
    return 0;
}
