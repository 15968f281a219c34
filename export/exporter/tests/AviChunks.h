#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace exportertest {

// The data chunks of an AVI file's movi lists (every RIFF part), by chunk
// id ("00dc", "01wb" ...), in file order; read here with no help from the
// writer, so a test sees what a player would.
struct AviChunks {
    std::map<std::string, std::vector<std::string>> byId;
    // All chunks of one id joined.
    std::string Joined(const std::string& id) const;
};
// False when the file is not a RIFF AVI file or a chunk passes the file's end.
bool ReadAviChunks(const std::string& path, AviChunks* out, std::string* why);

}  // namespace exportertest
