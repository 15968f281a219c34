#pragma once
// What a seal must leave of a range in every file the suite writes (the
// channel files, the recorder's mix, the speech-recognition copies, the
// video, and an archive of them), found by decoding the files themselves.
#include <map>
#include <string>
#include <vector>

namespace sealingtest {

// The plain files below folder that play something of [start, end]: MP3
// kinds (".mp3", ".mix", ".asr") decoded with mpg123, a sample at its time
// (from the name, less the codecs' delay) well inside the range and loud;
// video files read frame by frame, a frame inside the range. A file that
// does not decode counts too. Full paths.
std::vector<std::string> PlainFilesPlaying(const std::string& folder, double start, double end);

// Each stream below folder (a folder and kind: its MP3 bytes, file after
// file in time order, or the video frames by time) as text to compare:
// what an unseal must give back byte for byte. Sealed files are listed by
// name, so a stream still sealed differs.
std::map<std::string, std::string> Streams(const std::string& folder);

// Files below folder with a name ending in tail.
int CountFilesEndingIn(const std::string& folder, const std::string& tail);

}  // namespace sealingtest
