/*
 * Walks the frame chain from the first byte after the zero word and checks that each header states
 * its own position. A wrong marker or offset is an error, while an incomplete last frame ends the
 * walk and is reported in trailingBytes.
 */
#include "recorder/engine/video/tests/HxvTestReader.h"

#include "tools/testsupport/temp_dir.h"

bool ReadHxvTestFile(const std::string& path, HxvTestFile* out, std::string* why) {
    const std::string bytes = testsupport::ReadWholeFile(path);
    const size_t nul = bytes.find('\0');
    if (nul == std::string::npos || nul + 5 > bytes.size()) {
        *why = "no header end";
        return false;
    }
    out->headerText = bytes.substr(0, nul);
    const auto* u = reinterpret_cast<const uint8_t*>(bytes.data());
    out->zeroWord = u[nul + 1] | u[nul + 2] << 8 | u[nul + 3] << 16 | static_cast<uint32_t>(u[nul + 4]) << 24;
    const size_t base = nul + 5;
    size_t pos = base;
    while (pos + HxvFrameHeaderRecord::kSize <= bytes.size()) {
        HxvTestFile::Frame f;
        if (!f.header.Parse(u + pos, bytes.size() - pos)) {
            *why = "bad marker at " + std::to_string(pos);
            return false;
        }
        // Offsets count from the first frame, not from the file's start: after a 48-byte header
        // and 1000 data bytes the second frame must state 1048.
        if (f.header.offsetToThisFrame != pos - base) {
            *why = "offset mismatch at " + std::to_string(pos);
            return false;
        }
        const size_t dataAt = pos + HxvFrameHeaderRecord::kSize;
        if (dataAt + f.header.dataLength > bytes.size()) break;
        f.rawHeader.assign(u + pos, u + dataAt);
        f.data.assign(u + dataAt, u + dataAt + f.header.dataLength);
        out->frames.push_back(std::move(f));
        pos = dataAt + out->frames.back().header.dataLength;
    }
    out->trailingBytes = bytes.size() - pos;
    return true;
}
