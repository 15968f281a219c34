#pragma once
#include <map>
#include <string>
#include <vector>

// Runs /usr/bin/ffprobe on a file and returns its "flat" output as key=value
// pairs (streams.stream.0.codec_type="video" ...). Empty when ffprobe is
// missing or fails; why then says so.
std::map<std::string, std::string> RunFfprobe(const std::string& mediaPath,
                                              const std::vector<std::string>& extraArgs,
                                              std::string* why);
bool FfprobeAvailable();
// Runs program (an absolute path) with arguments; its standard output into
// output. False, with why, when it cannot start, fails or writes errors.
bool RunProgramForOutput(const std::string& program, const std::vector<std::string>& arguments, std::string* output,
                         std::string* why);
