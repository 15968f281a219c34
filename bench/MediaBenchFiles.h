#pragma once
#include <string>

namespace mediabench {

// A channel file of the given length written by the recorder's engine, made
// on first use and kept in the temporary folder for later runs; "" when the
// engine could not write it.
std::string ChannelFile(double hours);
// The start time the files are named with.
constexpr double kStart = 1713809130.25;

}  // namespace mediabench
