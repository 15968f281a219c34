/*
 * Takes an AVI file apart chunk by chunk and gathers the data chunks of its movi lists by id.
 * ReadAviChunks loads the whole file, checks the RIFF header and hands it to Walk, which calls
 * itself for a list and adds what it finds to the same result. The first chunk that does not fit
 * stops the walk, with the reason in why.
 */
#include "export/exporter/tests/AviChunks.h"

#include "CommonLibrary/ByteOrder.h"
#include "tools/testsupport/temp_dir.h"

namespace exportertest {

std::string AviChunks::Joined(const std::string& id) const {
    std::string all;
    const auto it = byId.find(id);
    if (it != byId.end())
        for (const std::string& chunk : it->second) all += chunk;
    return all;
}

namespace {

// Walks the chunks of [begin, end); lists are entered, movi data collected.
bool Walk(const std::string& file, size_t begin, size_t end, bool inMovi, AviChunks* out, std::string* why) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
    size_t at = begin;
    while (at + 8 <= end) {
        const std::string id = file.substr(at, 4);
        const uint32_t size = ReadUInt32LE(bytes, static_cast<int>(at + 4));
        if (at + 8 + size > end) {
            *why = "chunk " + id + " passes the end of its list";
            return false;
        }
        if (id == "RIFF" || id == "LIST") {
            if (size < 4) {
                *why = "short list";
                return false;
            }
            const std::string type = file.substr(at + 8, 4);
            // The 12 bytes skipped are id, size and list type; the size counts the type but not
            // the id and size fields.
            if (!Walk(file, at + 12, at + 8 + size, type == "movi", out, why)) return false;
        } else if (inMovi && id.size() == 4 && id[0] >= '0' && id[0] <= '9' && id.substr(2) != "ix") {
            out->byId[id].push_back(file.substr(at + 8, size));
        }
        // Chunks start at even offsets: one of 5 bytes has a pad byte and advances by 14.
        at += 8 + size + (size & 1);
    }
    return true;
}

}  // namespace

bool ReadAviChunks(const std::string& path, AviChunks* out, std::string* why) {
    const std::string file = testsupport::ReadWholeFile(path);
    if (file.size() < 12 || file.compare(0, 4, "RIFF") != 0 || file.compare(8, 4, "AVI ") != 0) {
        *why = "not a RIFF AVI file";
        return false;
    }
    return Walk(file, 0, file.size(), false, out, why);
}

}  // namespace exportertest
